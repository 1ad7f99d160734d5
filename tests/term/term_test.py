#!/usr/bin/env python3
"""folio in real terminals: tmux panes of several sizes and kinds.

Each case starts folio in a tmux pane, sends keys and mouse reports as a
terminal would, and after every step waits (up to a generous deadline, never
a fixed sleep) until the pane shows what `folio play` gives for the same
script: the same characters in the same colours. Cases run in parallel, each
on a tmux server of its own.

Exit status: 0 when every case passed, 1 otherwise, 77 when tmux is missing.
"""

import argparse
import concurrent.futures
import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

from processes import alive

DEADLINE = 20.0  # seconds for the pane to show what is expected
POLL = 0.02
LINGER = 5.0     # seconds that folio may take to end once its pane has closed


class Failure(Exception):
    pass


# --- What the terminal should show ------------------------------------------

# How folio shows each attribute byte, as the fixture writer reads it from
# the terminal front end: depth ('mono', 8 or 16) -> 'blink' or 'steady'
# -> 256 styles. Loaded once the fixtures are written.
CELL_STYLES = None


def load_cell_styles(fixture_dir):
    global CELL_STYLES
    with open(os.path.join(fixture_dir, 'cell_styles.json')) as f:
        CELL_STYLES = json.load(f)


def cell_style(attr, depth, can_blink):
    """An attribute byte as the terminal shows it (depth 'mono', 8 or 16)."""
    return CELL_STYLES[str(depth)]['blink' if can_blink else 'steady'][attr]


class Cell:
    __slots__ = ('ch', 'fg', 'bg', 'bold', 'blink', 'underline', 'reverse', 'dim')

    def __init__(self, ch, fg=None, bg=None, bold=False, blink=False,
                 underline=False, reverse=False, dim=False):
        self.ch, self.fg, self.bg = ch, fg, bg
        self.bold, self.blink, self.underline = bold, blink, underline
        self.reverse, self.dim = reverse, dim

    def __repr__(self):
        flags = ''.join(c for c, on in (('B', self.bold), ('K', self.blink), ('U', self.underline),
                                        ('R', self.reverse), ('D', self.dim)) if on)
        return '%r fg=%s bg=%s %s' % (self.ch, self.fg, self.bg, flags)


def looks_same(shown, want):
    """What the eye sees: a blank's foreground does not show."""
    if shown.ch != want.ch or shown.bg != want.bg or shown.reverse != want.reverse:
        return False
    if want.ch == ' ' and not want.underline and not want.reverse:
        return True
    return (shown.fg, shown.bold, shown.blink, shown.underline, shown.dim) == \
        (want.fg, want.bold, want.blink, want.underline, want.dim)


def expected_rows(state, depth, can_blink):
    """The 25 rows of cells that folio play's state shows in a terminal."""
    rows = []
    for r in range(25):
        text = state['text'][r].replace('\u00a0', ' ')
        hexes = state['cells'][r]
        row = []
        for c in range(80):
            attr = int(hexes[4 * c + 2:4 * c + 4], 16)
            s = cell_style(attr, depth, can_blink)
            ch = ' ' if s['invisible'] else text[c]
            row.append(Cell(ch, s['fg'], s['bg'], s['bold'], s['blink'], s['underline'],
                            s['reverse'], s['dim']))
        rows.append(row)
    return rows


# --- What the pane shows ----------------------------------------------------

SGR = re.compile(r'\x1b\[([0-9;:]*)m|[\x0e\x0f]')
# The line-drawing set as tmux shows it (capture marks it with SO / SI).
ACS = dict(zip('`afghjklmnopqrstuvwxyz{|}~0', '◆▒°±░┘┐┌└┼⎺⎻─⎼⎽├┤┴┬│≤≥π≠£·█'))


def parse_capture(text):
    """tmux capture-pane -e -N -p output to rows of cells."""
    rows = []
    st = Cell(' ')

    def apply(params):
        ps = [int(p) if p else 0 for p in re.split('[;:]', params)] if params else [0]
        i = 0
        while i < len(ps):
            p = ps[i]
            if p == 0:
                st.fg = st.bg = None
                st.bold = st.blink = st.underline = st.reverse = st.dim = False
            elif p == 1:
                st.bold = True
            elif p == 2:
                st.dim = True
            elif p == 22:
                st.bold = st.dim = False
            elif p == 4:
                st.underline = True
            elif p == 24:
                st.underline = False
            elif p == 5:
                st.blink = True
            elif p == 25:
                st.blink = False
            elif p == 7:
                st.reverse = True
            elif p == 27:
                st.reverse = False
            elif 30 <= p <= 37:
                st.fg = p - 30
            elif 90 <= p <= 97:
                st.fg = p - 90 + 8
            elif p == 39:
                st.fg = None
            elif 40 <= p <= 47:
                st.bg = p - 40
            elif 100 <= p <= 107:
                st.bg = p - 100 + 8
            elif p == 49:
                st.bg = None
            elif p in (38, 48) and i + 2 < len(ps) and ps[i + 1] == 5:
                if p == 38:
                    st.fg = ps[i + 2]
                else:
                    st.bg = ps[i + 2]
                i += 2
            i += 1

    acs = False

    def cells(chars, row):
        for ch in chars:
            if acs:
                ch = ACS.get(ch, ch)
            row.append(Cell(ch, st.fg, st.bg, st.bold, st.blink, st.underline, st.reverse, st.dim))

    for line in text.split('\n'):
        row = []
        pos = 0
        for m in SGR.finditer(line):
            cells(line[pos:m.start()], row)
            if m.group(0) == '\x0e':
                acs = True
            elif m.group(0) == '\x0f':
                acs = False
            else:
                apply(m.group(1))
            pos = m.end()
        cells(line[pos:], row)
        rows.append(row)
    return rows


class Tmux:
    """A tmux server of one case's own."""

    def __init__(self, workdir, name, folio):
        self.folio = os.path.realpath(folio)
        self.sock = os.path.join(workdir, 'tmux-' + name)
        self.conf = os.path.join(workdir, 'tmux-%s.conf' % name)
        self.bells = os.path.join(workdir, 'bells-' + name)
        with open(self.conf, 'w') as f:
            f.write('set -g default-terminal tmux-256color\n'
                    'set -g remain-on-exit on\n'
                    'set -g escape-time 0\n'
                    'set -g status off\n'
                    'set -g history-limit 0\n')

    def run(self, *args, check=True):
        r = subprocess.run(['tmux', '-S', self.sock, '-f', self.conf] + list(args),
                           capture_output=True, text=True, timeout=30)
        if check and r.returncode != 0:
            raise Failure('tmux %s: %s' % (' '.join(args), r.stderr.strip()))
        return r.stdout

    def start(self, cols, rows, command, env):
        environ = ' '.join('%s=%s' % (k, shlex.quote(v)) for k, v in env.items())
        self.run('new-session', '-d', '-s', 'case', '-x', str(cols), '-y', str(rows),
                 'env -u NO_COLOR -u TMUX %s %s' % (environ, command))
        open(self.bells, 'w').close()
        self.run('set', '-g', 'monitor-bell', 'on')
        self.run('set', '-g', 'bell-action', 'any')
        self.run('set-hook', '-g', 'alert-bell', 'run-shell "echo >> %s"' % self.bells)
        return Pane(self)

    def folio_pids(self):
        """Every folio process among the panes' descendants."""
        found = []
        try:
            todo = [int(p) for p in self.run('list-panes', '-a', '-F', '#{pane_pid}', check=False).split()]
        except (subprocess.TimeoutExpired, ValueError):
            todo = []
        while todo:
            pid = todo.pop()
            try:
                if os.path.realpath('/proc/%d/exe' % pid) == self.folio:
                    found.append(pid)
                with open('/proc/%d/task/%d/children' % (pid, pid)) as f:
                    todo += [int(p) for p in f.read().split()]
            except OSError:
                pass
        return found

    def close(self):
        """Closes every pane; each folio in them must then end by itself,
        else it is killed and the case fails."""
        pids = self.folio_pids() if os.path.exists(self.sock) else []
        self.run('kill-server', check=False)
        end = time.monotonic() + LINGER
        while any(alive(p) for p in pids) and time.monotonic() < end:
            time.sleep(POLL)
        left = [p for p in pids if alive(p)]
        for p in left:
            os.kill(p, signal.SIGKILL)
        if left:
            raise Failure('folio %s still running %ss after its pane closed: killed' % (left, LINGER))


class Pane:
    def __init__(self, tmux):
        self.tmux = tmux

    def info(self, fmt):
        return self.tmux.run('display', '-p', '-t', 'case', fmt).strip()

    def keys(self, *names):
        for n in names:
            self.tmux.run('send-keys', '-t', 'case', n)

    def literal(self, text):
        self.tmux.run('send-keys', '-t', 'case', '-l', text)

    def raw(self, data):
        self.tmux.run('send-keys', '-t', 'case', '-H', *('%02x' % b for b in data))

    def capture(self):
        return parse_capture(self.tmux.run('capture-pane', '-e', '-N', '-p', '-t', 'case'))

    def plain(self):
        return self.tmux.run('capture-pane', '-p', '-t', 'case')

    def size(self):
        w, h = self.info('#{window_width} #{window_height}').split()
        return int(h), int(w)

    def resize(self, cols, rows):
        self.tmux.run('resize-window', '-t', 'case', '-x', str(cols), '-y', str(rows))

    def bells(self):
        with open(self.tmux.bells) as f:
            return len(f.read().splitlines())

    def pid(self):
        return int(self.info('#{pane_pid}'))


def wait_for(what, test):
    """Polls test() until it returns None (all well) or the deadline passes."""
    end = time.monotonic() + DEADLINE
    while True:
        problem = test()
        if problem is None:
            return
        if time.monotonic() > end:
            raise Failure('%s: %s' % (what, problem))
        time.sleep(POLL)


# --- Running cases ----------------------------------------------------------

class Case:
    def __init__(self, args, workdir, name):
        self.args = args
        self.name = name
        self.tmux = Tmux(workdir, name, args.folio)
        self.pane = None
        self.doc = None
        self.flags = []
        self.script = []
        self.depth = 16
        self.can_blink = True
        self.first_row = 0

    def fresh(self):
        """A new tmux server, of a name never used before, and a new script."""
        self.tmux.close()
        self.servers = getattr(self, 'servers', 0) + 1
        self.tmux = Tmux(os.path.dirname(self.tmux.sock), '%s-%d' % (self.name, self.servers), self.args.folio)
        self.script = []

    def play(self):
        cmd = [self.args.folio, 'play'] + self.flags
        if self.script:
            cmd += ['--keys', ' '.join(self.script)]
        if self.doc:
            cmd.append(self.doc)
        r = subprocess.run(cmd, capture_output=True, text=True, timeout=30)
        if r.returncode != 0:
            raise Failure('folio play %s: %s' % (' '.join(self.script), r.stderr.strip()))
        return json.loads(r.stdout)

    def start(self, cols=80, rows=25, term='tmux-256color', env=None, doc='navigation.fol', flags=(),
              shell=False):
        self.doc = os.path.join(self.args.fixture_dir, doc) if doc else None
        self.flags = list(flags)
        self.term = term
        e = {'TERM': term, 'LC_ALL': 'C.UTF-8'}
        e.update(env or {})
        folio = ' '.join(shlex.quote(a) for a in [self.args.folio] + self.flags + ([self.doc] if self.doc else []))
        self.command = folio
        if shell:
            e['PS1'] = '$ '
            cmd = 'bash --norc --noprofile -i'
        else:
            # The shell outlives a Ctrl+C that reaches the whole group.
            cmd = "sh -c %s" % shlex.quote("trap : INT; ulimit -c 0; " + folio + '; echo "EXIT=$?"; exec sleep 1000')
        self.pane = self.tmux.start(cols, rows, cmd, e)
        return self.pane

    def layout(self):
        rows, cols = self.pane.size()
        origin_row = (rows - 25) // 2 if rows >= 25 else 0
        first = 0 if rows >= 25 else self.first_row
        return origin_row, (cols - 80) // 2, first, min(rows, 25)

    def mismatch(self, state):
        want = expected_rows(state, self.depth, self.can_blink)
        shown = self.pane.capture()
        origin_row, origin_col, first, count = self.layout()
        for r in range(count):
            tr = origin_row + r
            if tr >= len(shown):
                return 'pane row %d missing' % tr
            for c in range(80):
                tc = origin_col + c
                # Cells never written since a clear are left out of the capture.
                got = shown[tr][tc] if tc < len(shown[tr]) else Cell(' ')
                w = want[first + r][c]
                if not looks_same(got, w):
                    line = ''.join(x.ch for x in shown[tr])
                    return 'screen row %d col %d shows [%r] where folio play has [%r]\n  pane: %s\n  play: %s' % (
                        first + r, c, got, w, line, state['text'][first + r])
        cur = state['cursor']
        flag = self.pane.info('#{cursor_flag}')
        if cur['visible'] and first <= cur['row'] < first + count:
            pos = self.pane.info('#{cursor_y} #{cursor_x}')
            want_pos = '%d %d' % (origin_row + cur['row'] - first, origin_col + cur['col'])
            if flag != '1' or pos != want_pos:
                return 'cursor %s at %s, want shown at %s' % (flag, pos, want_pos)
        elif flag != '0' and self.term not in ('vt100', 'xterm-mono'):  # these cannot hide it
            return 'cursor shown, want hidden'
        return None

    def step(self, *tokens, first_row=None):
        """Sends the tokens, then waits for play's screen for the script so far."""
        for t in tokens:
            self.send(t)
            self.script.append(t)
        if first_row is not None:
            self.first_row = first_row
        state = self.play()
        wait_for('after %s' % (' '.join(self.script) or 'start'), lambda: self.mismatch(state))
        return state

    def send(self, token):
        m = re.fullmatch(r'(click|right|middle|drag|move)@(\d+),(\d+)', token)
        if m:
            kind, row, col = m.group(1), int(m.group(2)), int(m.group(3))
            origin_row, origin_col, first, _ = self.layout()
            x, y = origin_col + col + 1, origin_row + row - first + 1
            press = {'click': 0, 'right': 2, 'middle': 1}
            if kind in press:
                b = press[kind]
                self.pane.raw(b'\x1b[<%d;%d;%dM\x1b[<%d;%d;%dm' % (b, x, y, b, x, y))
            else:
                self.pane.raw(b'\x1b[<%d;%d;%dM' % (32 if kind == 'drag' else 35, x, y))
            return
        if token.startswith('"'):
            self.pane.literal(json.loads(token))
            return
        names = {'Esc': 'Escape', 'PgUp': 'PPage', 'PgDn': 'NPage', 'Del': 'DC',
                 'Backspace': 'BSpace', 'Ctrl+Right': 'C-Right', 'Ctrl+Left': 'C-Left'}
        self.pane.keys(names.get(token, token))

    def folio_pid(self):
        """The folio process among the pane's descendants."""
        folio = os.path.realpath(self.args.folio)
        todo = [self.pane.pid()]
        while todo:
            pid = todo.pop()
            try:
                if os.path.realpath('/proc/%d/exe' % pid) == folio:
                    return pid
                with open('/proc/%d/task/%d/children' % (pid, pid)) as f:
                    todo += [int(p) for p in f.read().split()]
            except OSError:
                pass
        raise Failure('no folio process in the pane')

    def terminal_given_back(self):
        def test():
            got = self.pane.info('#{alternate_on} #{cursor_flag} #{mouse_any_flag} #{mouse_sgr_flag}')
            return None if got == '0 1 0 0' else 'alternate screen, cursor, mouse, sgr: %s, want 0 1 0 0' % got
        wait_for('terminal given back', test)

    def exit_status(self, status):
        wait_for('exit status', lambda: None if 'EXIT=%d' % status in self.pane.plain()
                 else 'no EXIT=%d in\n%s' % (status, self.pane.plain()))


CASES = {}


def case(fn):
    CASES[fn.__name__] = fn
    return fn


# --- Cases ------------------------------------------------------------------

@case
def colour_keys_16_colours(c):
    c.start()
    c.step()
    if c.pane.info('#{alternate_on} #{mouse_any_flag} #{mouse_sgr_flag}') != '1 1 1':
        raise Failure('no alternate screen or no SGR mouse reporting')
    for keys in (['F6'], ['F6', 'F6'], ['F7'], ['F8'], ['Down'], ['Down'], ['F8'], ['F7', 'F7'], ['F5']):
        c.step(*keys)
    c.step('Up', 'Enter')        # page 2, its own colours
    # Alt+Q comes as Esc and q in one burst: the PC's Alt+Q, which no table
    # holds, not Esc (back to page 1) and then quit.
    c.pane.keys('M-q')
    c.step('F6')
    c.step('Esc')                 # Esc alone acts: back to page 1
    c.step('Down', 'Down', 'Enter')  # page 4: every glyph
    c.send('"q"')
    c.exit_status(0)
    c.terminal_given_back()


@case
def colour_keys_8_colours(c):
    c.depth = 8
    c.start(term='screen')
    c.step()
    for keys in (['F6'], ['F8'], ['Down', 'Enter'], ['F7', 'F7', 'F7']):
        c.step(*keys)


@case
def monochrome(c):
    for how in ({'flags': ['--mono']}, {'env': {'NO_COLOR': ''}}, {'term': 'xterm-mono'}):
        c.fresh()
        c.depth = 'mono'
        c.can_blink = how.get('term') != 'xterm-mono'  # xterm-mono has no blink
        c.start(term=how.get('term', 'tmux-256color'), env=how.get('env'), flags=how.get('flags', ()))
        c.flags = ['--mono']  # what play needs to give the same screen
        state = c.step()
        if state['mode'] != 7:
            raise Failure('play did not run in mode 7')
        c.step('Down')
        c.step('F6', 'F8')
        # The search match blinks, or stands out underlined without blink.
        c.step('F3', '"trésor"', 'Enter')
        c.step('Esc')


@case
def search_field_cursor(c):
    c.start()
    c.step()
    state = c.step('F3')
    if not state['cursor']['visible']:
        raise Failure('play shows no cursor in the search field')
    c.step('"trés"')
    c.pane.literal('€')  # code page 437 has no euro sign: dropped
    c.step('"o"')
    c.step('Backspace', '"és"', 'Ctrl+Left', 'Del')
    c.step('Esc')
    c.step('F3', '"trésor"', 'Enter')  # the match blinks
    c.step('Esc')


@case
def writes_only_changed_cells(c):
    c.start()
    c.step()
    out = os.path.join(os.path.dirname(c.tmux.sock), c.name + '.out')

    def written(*keys):
        done = out + '.done'
        if os.path.exists(done):
            os.remove(done)
        open(out, 'w').close()
        # cat ends when the pipe closes: only then is the file complete.
        c.tmux.run('pipe-pane', '-o', '-t', 'case', 'cat >> %s; touch %s' % (shlex.quote(out), shlex.quote(done)))
        c.step(*keys)
        c.tmux.run('pipe-pane', '-t', 'case')
        wait_for('output of %s' % ' '.join(keys), lambda: None if os.path.exists(done) else 'cat still writing')
        size = os.path.getsize(out)
        print("%s: %s wrote %d bytes" % (c.name, " ".join(keys), size))
        return size

    moved = written('Down')    # two buttons repainted
    recoloured = written('F6')  # every cell changes colour
    if recoloured < 2000:
        raise Failure('a whole new screen took only %d bytes' % recoloured)
    if moved * 8 > recoloured:
        raise Failure('moving the selection wrote %d bytes, a whole screen %d' % (moved, recoloured))


@case
def control_bytes_do_not_leak(c):
    c.start(doc='control.fol')
    title = c.pane.info('#{pane_title}')
    state = c.step()
    time.sleep(0.3)  # let anything that leaked reach tmux; the checks below must still pass
    c.step()
    if c.pane.bells() != 0:
        raise Failure('the document rang the bell')
    if c.pane.info('#{pane_title}') != title:
        raise Failure('the document changed the title to %r' % c.pane.info('#{pane_title}'))
    if c.pane.info('#{alternate_on} #{mouse_any_flag}') != '1 1':
        raise Failure('the document switched the alternate screen or the mouse off')
    if state['beeps'] != 0:
        raise Failure('play rang')
    c.send('Enter')  # its button quits
    c.exit_status(0)
    c.terminal_given_back()


@case
def bell(c):
    c.start()
    c.step()
    state = c.step('Down', 'Enter')  # page 3: no neighbours
    if state['page'] != 3:
        raise Failure('fixture: not on page 3')
    for n, key in ((1, 'PgDn'), (2, 'PgUp')):
        state = c.step(key)
        if state['beeps'] != n:
            raise Failure('play rang %d times, want %d' % (state['beeps'], n))
        wait_for('bell %d' % n, lambda n=n: None if c.pane.bells() == n else '%d bells' % c.pane.bells())
    # A refusal also discards what was typed ahead: PgDn and F6 in one write.
    c.pane.raw(b'\x1b[6~\x1b[17~')
    c.script += ['[PgDn', 'F6]']
    c.step('Down')
    wait_for('bell 3', lambda: None if c.pane.bells() == 3 else '%d bells' % c.pane.bells())
    c.step('Esc', 'Esc')  # back to page 1, then the empty history rings
    wait_for('bell 4', lambda: None if c.pane.bells() == 4 else '%d bells' % c.pane.bells())


@case
def mouse(c):
    c.start()
    c.step()
    c.step('click@5,10')   # selects button 2
    c.step('click@5,10')   # presses it: page 3
    c.step('right@12,40')  # back
    c.step('click@6,5')
    c.step('middle@1,1')   # summary
    c.step('click@24,78')  # the arrow: next page
    c.step('click@0,78')   # and back
    # The left button held while the mouse moves: a click each movement.
    # One step each, as reports that come while the viewer is busy are lost.
    c.step('drag@5,4')     # selects button 2
    c.step('drag@6,4')     # selects button 3
    c.step('drag@6,5')     # presses it
    c.step('move@10,10')


@case
def no_mouse(c):
    for how in ({'flags': ['--no-mouse']}, {'term': 'vt100'}):
        c.fresh()
        c.start(term=how.get('term', 'tmux-256color'), flags=how.get('flags', ()))
        c.depth = 'mono' if how.get('term') == 'vt100' else 16
        c.flags = ['--no-mouse'] + (['--mono'] if how.get('term') == 'vt100' else [])
        c.step()
        if c.pane.info('#{mouse_any_flag}') != '0':
            raise Failure('mouse reporting asked for without a mouse')
        c.step('click@5,10', 'click@5,10', 'Down')


@case
def rows_24(c):
    c.start(rows=24)
    c.step()
    # Without the mouse: Ctrl+Down and Ctrl+Up, which the viewer ignores,
    # slide the view.
    c.pane.keys('C-Down')
    c.script.append('0x9100')
    c.step(first_row=1)
    c.pane.keys('C-Up')
    c.script.append('0x8D00')
    c.step(first_row=0)
    # The wheel too; the viewer never hears of it.
    c.pane.raw(b'\x1b[<65;40;10M')
    c.step(first_row=1)
    c.pane.raw(b'\x1b[<64;40;10M')
    c.step(first_row=0)
    c.step('End')                  # button 5 on the title row
    c.step('Up', first_row=1)      # button 4 on row 24: the view slides down
    c.step('Up', first_row=0)      # button 3: the title row comes back
    c.step('move@23,40', first_row=1)  # the pointer on the last row slides the view
    c.step('click@24,78', first_row=0)  # the arrow on row 24: next page, button 1 in the top view
    c.step('Esc')                  # button 3 again
    c.step('Down', first_row=1)    # button 4
    c.step('Enter', first_row=0)   # leads to page 3
    c.step('Esc', first_row=1)     # back to button 4
    c.step('move@1,10', first_row=0)   # the pointer on the first row slides back
    c.step('F3', '"tr"')           # the search field's cursor is in view
    c.step('Esc', first_row=1)     # button 4 again
    c.send('"q"')
    c.exit_status(0)


@case
def built_in_guide(c):
    # With no document folio shows its guide, as folio play does.
    c.start(doc=None)
    c.step()
    c.step('F2')
    c.step('Down', 'Down', 'Enter')      # a chapter with colours of its own
    c.step('F1')
    c.step('Esc')
    c.step('F3', '"fenetre"', 'Enter')  # found on another page, blinking
    c.step('Esc')
    c.send('"q"')
    c.exit_status(0)


WATCHED = """page one
|Page one, %(tag)s
|  To page two
^  aaaaaaaaaaa
|  To page three
^  bbbbbbbbbbbbb
button a page two
button b page three

page two
|Page two, %(tag)s
|  Back
^  aaaa
button a page one

page three
|Page three, %(tag)s
|  Back
^  aaaa
|  To page two
^  bbbbbbbbbbb
button a page one
button b page two
%(tail)s"""


@case
def watch_rewritten_source(c):
    # The author's loop: a source rewritten while it is shown is shown again
    # on the same page and button; one that no longer builds keeps the view,
    # with its first error's place and message on the last row, until a
    # good save.
    src = os.path.join(os.path.dirname(c.tmux.sock), 'watched.txt')

    def save(tag, tail=''):
        # As editors save: a new file renamed over the old one.
        with open(src + '.new', 'w', encoding='utf-8') as f:
            f.write(WATCHED % {'tag': tag, 'tail': tail})
        os.replace(src + '.new', src)

    save('first')
    c.start(doc=None, flags=['--watch', src])
    c.flags, c.doc = [], src  # folio play opens the source the same way
    c.step()
    c.step('Down', 'Enter', 'Down')  # page three, its button 2
    save('second')
    good = c.step()  # shown again where it stood
    if 'second' not in good['text'][0] or good['button'] != 2:
        raise Failure('page three, button 2 of the second version: %r, button %d' % (good['text'][0], good['button']))
    save('third', 'nonsense here\n')
    row = 'watched.txt, ligne 24, colonne 1 : réglage inconnu « nonsense » ; version précédente affichée'[:80]
    cells, text = list(good['cells']), list(good['text'])
    cells[24] = ''.join('%02X4F' % b for b in row.ljust(80).encode('cp437'))
    text[24] = row.ljust(80)
    broken = dict(good, cells=cells, text=text)
    wait_for('the error row', lambda: c.mismatch(broken))
    save('fourth')
    c.step()
    c.step('Esc')  # the history of the old versions holds
    c.send('"q"')
    c.exit_status(0)


@case
def resizing(c):
    c.start()
    c.step()
    c.step('Down')
    c.pane.resize(60, 20)
    wait_for('message', lambda: None if 'Fenêtre trop petite' in c.pane.plain() else c.pane.plain())
    c.pane.keys('Down')  # waits until the screen can be seen again
    c.script.append('Down')
    c.pane.resize(100, 30)
    c.step()
    # A click in the margin, beside the arrow of row 24, is no click.
    c.pane.raw(b'\x1b[<0;96;27M\x1b[<0;96;27m')
    c.step('Down')
    c.step('click@24,78', 'Esc')  # the arrow itself is
    c.pane.resize(80, 24)
    c.step(first_row=1)  # the selected button, on row 24, stays in view
    c.pane.resize(81, 25)
    c.step('F6')
    c.pane.resize(80, 23)
    wait_for('message', lambda: None if 'Fenêtre trop petite' in c.pane.plain() else c.pane.plain())
    c.pane.resize(80, 25)
    c.step()


@case
def suspend_and_resume(c):
    c.start(shell=True)
    wait_for('prompt', lambda: None if '$' in c.pane.plain() else c.pane.plain())
    # What the shell showed before folio must come back whenever folio gives
    # the terminal back.
    c.pane.literal('echo shell-screen-$((6*7))')
    c.pane.keys('Enter')

    def shell_screen():
        text = c.pane.plain()
        return None if 'shell-screen-42' in text and 'Sommaire' not in text else text
    wait_for('shell screen', shell_screen)
    c.pane.literal(c.command)
    c.pane.keys('Enter')
    c.step()
    c.step('Down')
    c.pane.keys('C-z')
    c.terminal_given_back()
    wait_for('shell', lambda: None if 'Stopped' in c.pane.plain() else c.pane.plain())
    wait_for('shell screen after Ctrl+Z', shell_screen)
    c.pane.literal('fg')
    c.pane.keys('Enter')
    c.step()
    if c.pane.info('#{alternate_on} #{mouse_any_flag}') != '1 1':
        raise Failure('not taken back after fg')
    c.step('Down')
    c.send('"q"')
    c.terminal_given_back()
    wait_for('shell screen after quitting', shell_screen)
    c.pane.literal('echo "EXIT=$?"')
    c.pane.keys('Enter')
    c.exit_status(0)


@case
def signals_end_like_quit(c):
    for sig in ('TERM', 'HUP', 'INT'):
        c.fresh()
        c.start()
        c.step()
        c.step('Down')
        if sig == 'INT':
            c.pane.keys('C-c')
        else:
            os.kill(c.folio_pid(), getattr(signal, 'SIG' + sig))
        c.exit_status(0)
        c.terminal_given_back()


@case
def crash_gives_terminal_back(c):
    for sig in ('SEGV', 'ABRT'):
        c.fresh()
        c.start()
        c.step()
        os.kill(c.folio_pid(), getattr(signal, 'SIG' + sig))
        c.exit_status(128 + getattr(signal, 'SIG' + sig))  # it still dies of the signal
        c.terminal_given_back()


@case
def other_locale(c):
    c.start(env={'LC_ALL': 'C'})
    c.script = ['Down', 'Down', 'Enter']  # page 4: every glyph
    for t in c.script:
        c.send(t)
    state = c.play()

    def test():
        shown = c.pane.capture()
        for r in range(25):
            want = state['text'][r]
            got = ''.join(x.ch for x in shown[r][:80])
            for col, (g, w) in enumerate(zip(got, want)):
                if ' ' <= w <= '~' and g != w:
                    return 'row %d col %d: %r for ASCII %r' % (r, col, g, w)
                if not (' ' <= g <= '~' or '\u2500' <= g <= '\u259f' or g in '◆·°±≤≥π£'):
                    return 'row %d col %d: %r is neither ASCII nor line drawing' % (r, col, g)
        return None
    wait_for('ASCII and line drawing in the C locale', test)


# --- Main -------------------------------------------------------------------

def run_case(args, workdir, name):
    c = Case(args, workdir, name)
    start = time.monotonic()
    error = None
    try:
        CASES[name](c)
    except Failure as e:
        error = '%s (script: %s)' % (e, ' '.join(c.script))
    except Exception:
        error = traceback.format_exc()
    try:
        c.tmux.close()
    except Failure as e:
        error = '%s\n%s' % (error, e) if error else str(e)
    return name, error, time.monotonic() - start


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--folio', required=True)
    ap.add_argument('--fixtures', required=True, help='the fixture writer')
    ap.add_argument('--case', action='append', help='run only these cases')
    args = ap.parse_args()
    if shutil.which('tmux') is None:
        print('tmux is not installed: skipped (tools/setup.sh installs it)')
        return 77
    names = args.case or list(CASES)
    with tempfile.TemporaryDirectory(prefix='folio-term-') as workdir:
        args.fixture_dir = workdir
        subprocess.run([args.fixtures, workdir], check=True)
        load_cell_styles(workdir)
        failed = 0
        with concurrent.futures.ThreadPoolExecutor(max_workers=min(8, len(names))) as pool:
            for name, error, secs in pool.map(lambda n: run_case(args, workdir, n), names):
                if error is None:
                    print('ok    %-28s %.1fs' % (name, secs))
                else:
                    failed += 1
                    print('FAIL  %-28s %.1fs\n%s' % (name, secs, error))
        print('%d of %d cases failed' % (failed, len(names)) if failed else 'all %d cases passed' % len(names))
        return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
