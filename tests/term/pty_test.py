#!/usr/bin/env python3
"""folio on a pseudo-terminal, byte for byte.

Each case runs folio with a pty as its controlling terminal and reads every
byte it writes. It checks that a document holding every byte value, shown,
searched and opened in a window, puts no control character on the terminal
but the front end's own escape sequences; that a selection move writes the
cells of its two buttons and nothing else, and an event that changes no
cell writes nothing; that each change reaches the terminal in one write(); that SIGINT, SIGTERM and SIGHUP
end folio with the terminal's modes (termios) and screen modes as they were,
and that any other signal that ends it does so only after the same;
that programs which crash, or leave the terminal raw or in another
screen mode, leave folio's terminal sane once they end; that a hang-up,
SIGHUP or SIGTERM while a program runs reaches the program and its
children, and folio ends after them; that the terminal's replies and
control strings are read as no key; that no byte from 0x80 to 0x9F
reaches the terminal in single-byte locales; and that terminals of 65,535
rows and columns are drawn in bounded memory and time. Every folio must
end within LINGER seconds of its pty closing.

Exit status: 0 when every case passed, 1 otherwise.
"""

import argparse
import fcntl
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import traceback

from processes import alive

QUIET = 0.4      # seconds without output that count as "settled"
DEADLINE = 20.0  # seconds for anything to happen
LINGER = 5.0     # seconds that folio may take to end once its pty has closed

KEYS = {
    'Enter': b'\r', 'Esc': b'\x1b', 'Down': b'\x1b[B', 'Up': b'\x1b[A', 'Home': b'\x1bOH',
    'PgUp': b'\x1b[5~', 'PgDn': b'\x1b[6~', 'F1': b'\x1bOP', 'F3': b'\x1bOR', 'F4': b'\x1bOS', 'F5': b'\x1b[15~',
}

# DEC private modes that the front end sets and must give back, and those
# that only programs set (bracketed paste, UTF-8 mouse coordinates,
# application cursor keys), with the state a terminal starts in; then the
# scroll region and the G0 character set.
MODES = {'1049': False, '1000': False, '1002': False, '1003': False, '1006': False, '25': True,
         '2004': False, '1005': False, '1': False, 'margins': 'full', 'G0': 'B'}


class Failure(Exception):
    pass


class Folio:
    """folio running on a fresh pty whose termios the test set itself."""

    def __init__(self, args, doc, env=None, cwd=None, wrapper=(), size=(25, 80)):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack('HHHH', size[0], size[1], 0, 0))
        # A terminal as a shell leaves it: canonical input, echo, signals.
        attrs = termios.tcgetattr(slave)
        attrs[0] |= termios.ICRNL | termios.IXON
        attrs[1] |= termios.OPOST | termios.ONLCR
        attrs[3] |= termios.ICANON | termios.ECHO | termios.ISIG | termios.IEXTEN
        termios.tcsetattr(slave, termios.TCSANOW, attrs)
        self.initial = termios.tcgetattr(self.master)
        full_env = {'PATH': os.environ.get('PATH', '/usr/bin:/bin'), 'HOME': os.environ.get('HOME', '/'),
                    'TERM': 'xterm-256color', 'LANG': 'C.UTF-8', 'LC_ALL': 'C.UTF-8'}
        full_env.update(env or {})

        def child_setup():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.proc = subprocess.Popen(list(wrapper) + [args.folio, doc], stdin=slave, stdout=slave, stderr=slave,
                                     env=full_env, preexec_fn=child_setup, close_fds=True, cwd=cwd)
        os.close(slave)
        self.out = bytearray()

    def read(self, timeout):
        r, _, _ = select.select([self.master], [], [], timeout)
        if not r:
            return False
        try:
            data = os.read(self.master, 65536)
        except OSError:  # EIO: every slave descriptor is closed
            return None
        if not data:
            return None
        self.out += data
        return True

    def settle(self):
        """Reads until folio has written nothing for QUIET seconds."""
        end = time.monotonic() + DEADLINE
        start = len(self.out)
        while time.monotonic() < end:
            got = self.read(QUIET)
            if got is None or (got is False and len(self.out) > start):
                return
            if got is False and self.proc.poll() is not None:
                return
        raise Failure('folio kept writing, or wrote nothing, for %ss' % DEADLINE)

    def send(self, *keys):
        for k in keys:
            os.write(self.master, KEYS.get(k, k.encode('utf-8') if isinstance(k, str) else k))
            self.settle()

    def resize(self, rows, cols):
        """As a terminal window changes size: folio gets SIGWINCH."""
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack('HHHH', rows, cols, 0, 0))

    def peak_memory_mb(self):
        with open('/proc/%d/status' % self.proc.pid) as f:
            for line in f:
                if line.startswith('VmHWM:'):
                    return int(line.split()[1]) // 1024
        return 0

    def attrs(self):
        return termios.tcgetattr(self.master)

    def wait_exit(self):
        end = time.monotonic() + DEADLINE
        while time.monotonic() < end:
            self.read(0.05)
            if self.proc.poll() is not None:
                while self.read(0.05):
                    pass
                return self.proc.returncode
        self.proc.kill()
        raise Failure('folio did not end')

    def hang_up(self):
        """Closes the pty, as a terminal window closes."""
        if self.master >= 0:
            os.close(self.master)
            self.master = -1

    def ends(self, what):
        """The exit status, once folio has ended, within LINGER seconds."""
        try:
            return self.proc.wait(LINGER)
        except subprocess.TimeoutExpired:
            raise Failure('%s: folio still running %ss later' % (what, LINGER))

    def close(self):
        """Hangs up; folio must then end by itself, else it is killed and
        the case fails."""
        failing = sys.exc_info()[0] is not None  # a failure that says more is on its way
        self.hang_up()
        try:
            self.proc.wait(LINGER)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            if not failing:
                raise Failure('folio still running %ss after its pty closed: killed' % LINGER)


# --- Reading the bytes ---------------------------------------------------------

# The front end's own sequences: CSI with parameters, the charset
# designations and the few two-byte escapes that terminfo entries use.
SEQUENCE = re.compile(rb'\x1b(\[[\x30-\x3f]*[\x20-\x2f]*[\x40-\x7e]|[()*+][0-9A-Za-z]|[78=>M])')


def leaks(out, utf8=True):
    """Control characters outside the front end's escape sequences: C1
    controls as UTF-8 characters or, in another locale, as bytes."""
    found = []
    i = 0
    while i < len(out):
        b = out[i]
        if b == 0x1b:
            m = SEQUENCE.match(out, i)
            if not m:
                found.append((i, bytes(out[i:i + 12])))
                i += 1
                continue
            i = m.end()
            continue
        if b < 0x20 and b not in (0x0d, 0x0a, 0x08) or b == 0x7f or not utf8 and 0x80 <= b <= 0x9f:
            found.append((i, bytes(out[max(0, i - 8):i + 8])))
        i += 1
    if not utf8:
        return found
    try:
        text = out.decode('utf-8')
    except UnicodeDecodeError as e:
        found.append((e.start, bytes(out[e.start:e.start + 8])))
        text = ''
    for j, ch in enumerate(text):
        if 0x80 <= ord(ch) <= 0x9f:
            found.append((j, 'C1 control U+%04X' % ord(ch)))
    return found


class Cells:
    """The cells of a 25 x 80 terminal that a run of output writes: a glyph
    put there, or an erasure that covers it. Follows the cursor through the
    sequences xterm's terminfo entry gives; any other sequence is a failure, so
    that no write can go unseen."""

    CSI = re.compile(rb'\x1b\[([\x30-\x3f]*)([\x20-\x2f]*)([\x40-\x7e])')

    def __init__(self, rows=25, cols=80):
        self.rows, self.cols = rows, cols
        self.row = self.col = 0
        self.saved = (0, 0)
        self.wrap = True
        self.last = None  # the last glyph, for REP

    def _put(self, written, n=1):
        for _ in range(n):
            if self.col >= self.cols:
                if not self.wrap:
                    self.col = self.cols - 1
                else:
                    self.row, self.col = min(self.row + 1, self.rows - 1), 0
            written.add((self.row, self.col))
            self.col += 1

    def _erase(self, written, row, first, last):
        written.update((row, c) for c in range(first, last))

    def feed(self, out):
        """The set of (row, column) that `out` writes."""
        written = set()
        i = 0
        while i < len(out):
            b = out[i]
            if b == 0x1b:
                m = self.CSI.match(out, i)
                if m:
                    self._csi(m.group(1).decode(), m.group(3).decode(), written)
                    i = m.end()
                    continue
                nxt = out[i + 1:i + 2]
                if nxt in (b'(', b')'):
                    i += 3
                elif nxt in (b'=', b'>'):
                    i += 2
                elif nxt == b'7':
                    self.saved = (self.row, self.col)
                    i += 2
                elif nxt == b'8':
                    self.row, self.col = self.saved
                    i += 2
                else:
                    raise Failure('unexpected escape %r' % bytes(out[i:i + 8]))
                continue
            if b == 0x0d:
                self.col = 0
            elif b == 0x0a:
                self.row = min(self.row + 1, self.rows - 1)
            elif b == 0x08:
                self.col = max(self.col - 1, 0)
            elif b in (0x07, 0x0e, 0x0f):
                pass
            elif b < 0x20:
                raise Failure('control byte %#x' % b)
            else:
                n = 1 if b < 0x80 else 2 if b < 0xe0 else 3 if b < 0xf0 else 4
                self.last = bytes(out[i:i + n])
                self._put(written)
                i += n
                continue
            i += 1
        return written

    def _csi(self, params, final, written):
        private = params.startswith('?')
        args = [int(a) if a else 0 for a in params.lstrip('?').split(';')] if params else []
        n = max(args[0], 1) if args else 1
        if private or final in 'mhlrt':  # colours, modes, margins, the title stack
            if private and final in 'hl' and '7' in params.lstrip('?').split(';'):
                self.wrap = final == 'h'
            if final == 'r':
                self.row = self.col = 0
            return
        if final in 'Hf':
            self.row = (args[0] if args and args[0] else 1) - 1
            self.col = (args[1] if len(args) > 1 and args[1] else 1) - 1
        elif final == 'd':
            self.row = n - 1
        elif final in 'G`':
            self.col = n - 1
        elif final == 'A':
            self.row = max(self.row - n, 0)
        elif final == 'B':
            self.row = min(self.row + n, self.rows - 1)
        elif final == 'C':
            self.col = min(self.col + n, self.cols - 1)
        elif final == 'D':
            self.col = max(self.col - n, 0)
        elif final == 'X':
            self._erase(written, self.row, self.col, min(self.col + n, self.cols))
        elif final == 'K':
            mode = args[0] if args else 0
            first, last = {0: (self.col, self.cols), 1: (0, self.col + 1), 2: (0, self.cols)}[mode]
            self._erase(written, self.row, first, last)
        elif final == 'J':
            mode = args[0] if args else 0
            rows = range(self.row, self.rows) if mode == 0 else range(0, self.rows)
            for r in rows:
                self._erase(written, r, self.col if (mode == 0 and r == self.row) else 0, self.cols)
        elif final == 'b':
            self._put(written, n)
        else:
            raise Failure('unexpected sequence CSI %s%s' % (params, final))


STATE_CHANGE = re.compile(rb'\x1b\[\?([0-9;]+)([hl])|\x1b\[([0-9]*);?([0-9]*)r|\x1b\(([0-9A-Za-z])')


def final_modes(out, rows=25):
    """Each DEC private mode, the scroll region and G0 as the bytes leave them."""
    state = dict(MODES)
    for m in STATE_CHANGE.finditer(out):
        if m.group(1) is not None:
            for mode in m.group(1).decode().split(';'):
                if mode in state:
                    state[mode] = m.group(2) == b'h'
        elif m.group(5) is not None:
            state['G0'] = m.group(5).decode()
        else:
            top, bottom = int(m.group(3) or 1), int(m.group(4) or rows)
            state['margins'] = 'full' if (top, bottom) == (1, rows) else '%d-%d' % (top, bottom)
    return state


def check_sane(f, what):
    got = f.attrs()
    if got != f.initial:
        raise Failure('%s: termios not restored: lflag %#o, want %#o; iflag %#o, want %#o'
                      % (what, got[3], f.initial[3], got[0], f.initial[0]))
    modes = final_modes(f.out)
    if modes != MODES:
        raise Failure('%s: screen modes left %s, want %s' % (what, modes, MODES))


def taken_problem(f):
    """What shows that folio does not hold the terminal (no echo, no line
    editing, signals kept, its screen modes), or None."""
    lflag = f.attrs()[3]
    if lflag & (termios.ECHO | termios.ICANON) or not lflag & termios.ISIG:
        return 'terminal not in folio\'s mode (lflag %#o)' % lflag
    modes = final_modes(f.out)
    if (not modes['1049'] or modes['25'] or not modes['1006'] or modes['margins'] != 'full'
            or modes['G0'] != 'B'):
        return ('screen modes %s: not the alternate screen, cursor hidden, mouse on, '
                'whole screen scrolling, ASCII set' % modes)
    if modes['2004'] or modes['1005'] or modes['1']:
        return 'screen modes %s: a program\'s modes left on' % modes
    return None


def check_taken(f, what):
    """Waits, reading what folio writes, until it holds the terminal."""
    end = time.monotonic() + DEADLINE
    while True:
        problem = taken_problem(f)
        if problem is None:
            return
        if time.monotonic() > end:
            raise Failure('%s: %s' % (what, problem))
        f.read(0.05)


# --- Cases ------------------------------------------------------------------------

CASES = {}


def case(fn):
    CASES[fn.__name__] = fn
    return fn


@case
def every_byte_shows_as_glyphs(args, fixtures):
    f = Folio(args, os.path.join(fixtures, 'bytes.fol'))
    try:
        f.settle()
        check_taken(f, 'start')
        steps = [('F3', 'PWNED', 'Enter'),  # the match on page 1, blinking
                 ('F4',),                    # and the second one
                 ('F3', 'zq\u00e9', 'Enter'), # nothing found: the message, until Esc
                 ('Esc',),
                 ('Enter',), ('Esc',),       # the window onto page 2
                 ('F1',), ('Esc',),          # the help window
                 ('Down', 'Enter')]          # quit
        for keys in steps:
            f.send(*keys)
        status = f.wait_exit()
        if status != 0:
            raise Failure('exit status %d' % status)
        bad = leaks(f.out)
        if bad:
            raise Failure('%d control bytes reached the terminal, first at %s' % (len(bad), bad[:5]))
        for word in (b'\x1b]', b'PWNED\x07', b'\x1bc', b'\x1bP'):
            if word in f.out:
                raise Failure('%r reached the terminal' % word)
        if f.out.count(b'PWNED') < 2:
            raise Failure('the document\'s text was not shown')
        check_sane(f, 'quit')
        print('every byte: %d bytes written, no control character leaked' % len(f.out))
    finally:
        f.close()


# Single-byte locales whose characters from 0x80 to 0x9F a terminal that
# reads 8-bit controls takes for C1 controls: code page 437's own, KOI8-R
# (box drawing there), CP1252 (typographic signs).
EIGHT_BIT_LOCALES = (('fr_FR', 'IBM437'), ('ru_RU', 'KOI8-R'), ('fr_FR', 'CP1252'))


@case
def no_c1_control_in_any_locale(args, fixtures):
    locales = os.path.join(fixtures, 'locales')
    os.makedirs(locales, exist_ok=True)
    for source, charmap in EIGHT_BIT_LOCALES:
        name = '%s.%s' % (source, charmap)
        # Made here: the system keeps few locales built (tools/setup.sh
        # installs their sources).
        subprocess.run(['localedef', '-c', '-i', source, '-f', charmap, os.path.join(locales, name)],
                       check=False, capture_output=True)
        if not os.path.exists(os.path.join(locales, name, 'LC_CTYPE')):
            raise Failure('localedef could not make %s' % name)
        f = Folio(args, os.path.join(fixtures, 'bytes.fol'),
                  env={'LOCPATH': locales, 'LANG': name, 'LC_ALL': name})
        try:
            f.settle()
            for keys in (('F3', 'PWNED', 'Enter'), ('Enter',), ('Esc',), ('Down', 'Enter')):
                f.send(*keys)
            status = f.wait_exit()
            if status != 0:
                raise Failure('%s: exit status %d' % (name, status))
            bad = leaks(f.out, utf8=False)
            if bad:
                raise Failure('%s: %d control bytes reached the terminal, first at %s' % (name, len(bad), bad[:5]))
            if f.out.count(b'PWNED') < 2:
                raise Failure('%s: the document\'s text was not shown' % name)
        finally:
            f.close()
    print('IBM437, KOI8-R, CP1252: no byte from 0x80 to 0x9F, no C0 control reached the terminal')


@case
def huge_terminals(args, fixtures):
    # Sizes past 16-bit counters, at the start and as a window grows; each
    # time folio draws, within bounded memory and time (a terminal without
    # back-colour erase, as screen, gets every margin cell written), and
    # goes on at an ordinary size.
    peaks = []
    for term, start in (('xterm-256color', (25, 80)), ('xterm-256color', (40000, 40000)), ('screen', (25, 80))):
        f = Folio(args, os.path.join(fixtures, 'bytes.fol'), size=start, env={'TERM': term})
        try:
            f.settle()
            for rows, cols in ((32768, 80), (25, 32768), (65535, 65535), (10000, 10000), (25, 80)):
                f.resize(rows, cols)
                f.settle()
                if f.proc.poll() is not None:
                    raise Failure('%s %dx%d: folio ended with status %d' % (term, rows, cols, f.proc.returncode))
            peak = f.peak_memory_mb()
            peaks.append(peak)
            if peak > 400:
                raise Failure('%s from %dx%d: %d MB at the peak' % (term, start[0], start[1], peak))
            check_taken(f, 'back at 25x80')
            f.send('Down', 'Enter')
            status = f.wait_exit()
            if status != 0:
                raise Failure('exit status %d' % status)
            check_sane(f, 'quit')
        finally:
            f.close()
    print('terminals of 32,768 and 65,535 rows and columns: drawn, quit as usual; peak memory %s MB'
          % ', '.join(str(p) for p in peaks))


@case
def signals_leave_the_terminal_sane(args, fixtures):
    for how in ('INT', 'TERM', 'HUP', 'Ctrl+C'):
        f = Folio(args, os.path.join(fixtures, 'bytes.fol'))
        try:
            f.settle()
            f.send('Down')
            check_taken(f, how)
            if how == 'Ctrl+C':
                os.write(f.master, b'\x03')
            else:
                f.proc.send_signal(getattr(signal, 'SIG' + how))
            status = f.wait_exit()
            if status != 0:
                raise Failure('%s: exit status %d' % (how, status))
            check_sane(f, how)
            print('SIG%s: exit status 0, terminal restored' % how if how != 'Ctrl+C'
                  else 'Ctrl+C: exit status 0, terminal restored')
        finally:
            f.close()
    # Signals that nobody sends a viewer: it still dies of them, as by
    # default, but gives the terminal back first.
    for how in ('SEGV', 'ABRT', 'USR1', 'USR2', 'ALRM', 'PIPE', 'VTALRM', 'XCPU', 'RTMIN'):
        f = Folio(args, os.path.join(fixtures, 'bytes.fol'))
        try:
            f.settle()
            check_taken(f, how)
            sig = getattr(signal, 'SIG' + how)
            f.proc.send_signal(sig)
            status = f.wait_exit()
            if status != -sig:
                raise Failure('SIG%s: exit status %d, not death by the signal' % (how, status))
            check_sane(f, how)
        finally:
            f.close()
    print('SEGV, ABRT, USR1, USR2, ALRM, PIPE, VTALRM, XCPU, RTMIN: died of the signal, terminal restored')
    # A Ctrl+C between poll and read: the input poll saw is flushed and
    # the quit signal handled before the read begins.
    env = {'LD_PRELOAD': args.flush_shim, 'ASAN_OPTIONS': 'verify_asan_link_order=0:' + os.environ.get('ASAN_OPTIONS', '')}
    f = Folio(args, os.path.join(fixtures, 'bytes.fol'), env=env)
    try:
        f.settle()
        check_taken(f, 'Ctrl+C between poll and read')
        os.write(f.master, b'x')
        status = f.wait_exit()
        if status != 0:
            raise Failure('Ctrl+C between poll and read: exit status %d' % status)
        check_sane(f, 'Ctrl+C between poll and read')
    finally:
        f.close()
    print('Ctrl+C between poll and read: exit status 0, terminal restored')



@case
def programs_leave_the_terminal_sane(args, fixtures):
    f = Folio(args, os.path.join(fixtures, 'programs.fol'), env={'SHELL': '/bin/sh'})
    try:
        f.settle()
        check_taken(f, 'start')
        # Buttons 1 to 3 in turn: a program that dies of SIGSEGV, one that
        # leaves the terminal raw and out of the alternate screen, one that
        # ends in the alternate screen with the mouse reporting.
        for what in ('crash', 'raw, main screen', 'alternate screen, mouse on'):
            start = len(f.out)
            f.send('Enter')
            if f.proc.poll() is not None:
                raise Failure('%s: folio ended with status %d' % (what, f.proc.returncode))
            check_taken(f, what)
            if b'Programmes' not in f.out[start:]:
                raise Failure('%s: the page was not drawn again' % what)
            f.send('Down')
        f.send('Enter')  # quit
        status = f.wait_exit()
        if status != 0:
            raise Failure('exit status %d' % status)
        check_sane(f, 'quit')
        print('programs: crash, raw terminal, other screen modes: folio\'s modes back each time, '
              'terminal restored at the end')
    finally:
        f.close()


def program_pids(fixtures, name):
    """The pids that a program of children.fol wrote: its shell, its child."""
    path = os.path.join(fixtures, name)
    end = time.monotonic() + DEADLINE
    while time.monotonic() < end:
        if os.path.exists(path):
            with open(path) as f:
                pids = [int(p) for p in f.read().split()]
            if len(pids) == 2:
                os.remove(path)
                return pids
        time.sleep(0.05)
    raise Failure('the program did not start (no %s)' % name)


def wait_gone(pids, what):
    end = time.monotonic() + LINGER
    while any(alive(p) for p in pids):
        if time.monotonic() > end:
            for p in pids:
                if alive(p):
                    os.kill(p, signal.SIGKILL)
            raise Failure('%s: %s still running %ss later: killed'
                          % (what, [p for p in pids if alive(p)] or pids, LINGER))
        time.sleep(0.05)


@case
def hangup_and_signals_reach_the_programs(args, fixtures):
    # folio leads its session here, as in a terminal window of its own:
    # nobody but folio tells the program that has the terminal that it
    # has gone.
    env = {'SHELL': '/bin/sh'}
    for how in ('hang-up', 'SIGHUP', 'SIGTERM'):
        f = Folio(args, os.path.join(fixtures, 'children.fol'), env=env, cwd=fixtures)
        try:
            f.settle()
            check_taken(f, how)
            os.write(f.master, b'\r')
            pids = program_pids(fixtures, 'waiting.pids')
            if how == 'hang-up':
                f.hang_up()
            else:
                f.proc.send_signal(getattr(signal, how))
            status = f.ends('%s while a program runs' % how)
            wait_gone(pids, '%s: the program and its child' % how)
            if how == 'SIGTERM':
                if status != 0:
                    raise Failure('SIGTERM: exit status %d' % status)
                f.wait_exit()
                check_sane(f, how)
        finally:
            f.close()
    # A program that ignores the hang-up is left to it; folio still ends.
    f = Folio(args, os.path.join(fixtures, 'children.fol'), env=env, cwd=fixtures)
    try:
        f.settle()
        check_taken(f, 'deaf')
        f.send('Down')
        os.write(f.master, b'\r')
        pids = program_pids(fixtures, 'deaf.pids')
        f.hang_up()
        try:
            f.ends('a program deaf to the hang-up')
        finally:
            for p in pids:
                if alive(p):
                    os.kill(p, signal.SIGKILL)
    finally:
        f.close()
    # A program that ended and left a child running: the hang-up reaches
    # the child too, as a shell's reaches its jobs.
    f = Folio(args, os.path.join(fixtures, 'children.fol'), env=env, cwd=fixtures)
    try:
        f.settle()
        f.send(b'\x1b[F')  # End: the last button
        f.send('Enter')
        pids = program_pids(fixtures, 'left.pids')
        check_taken(f, 'the program ended')
        f.hang_up()
        f.ends('hang-up after a program left a child')
        wait_gone(pids, 'hang-up: the child a program left')
    finally:
        f.close()
    # The window grows while a program has the terminal: the program hears
    # of it, and folio draws at the new size once it is back.
    f = Folio(args, os.path.join(fixtures, 'children.fol'), env=env, cwd=fixtures)
    try:
        f.settle()
        f.send(b'\x1b[F', 'Up')  # the button before the last
        os.write(f.master, b'\r')
        started = os.path.join(fixtures, 'started')
        end = time.monotonic() + DEADLINE
        while not os.path.exists(started) and time.monotonic() < end:
            f.read(0.05)
        os.remove(started)
        f.resize(30, 100)
        time.sleep(QUIET)
        start = len(f.out)
        open(os.path.join(fixtures, 'go'), 'w').close()
        f.settle()
        # Centred in 30 x 100: the screen's last row is the terminal's 27th.
        if not re.search(rb'\x1b\[27;\d+H', f.out[start:]):
            raise Failure('resized while a program ran: not drawn at the new size')
    finally:
        f.close()
    print('hang-up, SIGHUP, SIGTERM while a program runs: the program, its child and folio end; '
          'a program that ignores the hang-up is left and folio ends; a child left by a program that ended '
          'gets the hang-up; a resize meanwhile is seen')


@case
def replies_and_control_strings_are_no_keys(args, fixtures):
    # What a terminal sends unasked or in reply to another program: its
    # payload holds q (quit), R after a CSI (F3, the search), and the rest.
    f = Folio(args, os.path.join(fixtures, 'buttons.fol'))
    try:
        f.settle()
        check_taken(f, 'start')
        # Each group as a terminal sends it, in one write.
        for what in (b'\x1bP1$r2 q\x1b\\\x1bP>|xterm(388)\x1b\\\x1b_Gi=1;q\x1b\\',
                     b'\x1b]11;rgb:0000/0000/0000\x07\x1b^q\x1b\\\x1bXq\x1b\\',
                     b'\x90q\x9c\xc2\x9dq\x07\x9b' b'12;1R',
                     b'\x1b[12;1R\x1b[?1;2c\x1b[>0;276;0c\x1b[0n\x1b[8;25;80t'):
            start = len(f.out)
            os.write(f.master, what)
            end = time.monotonic() + 2 * QUIET
            while time.monotonic() < end and f.proc.poll() is None:
                f.read(0.05)
            if f.proc.poll() is not None:
                raise Failure('%r: folio ended' % what)
            if f.out[start:]:
                raise Failure('%r was read as keys: it wrote %r' % (what, bytes(f.out[start:start + 60])))
        start = len(f.out)
        f.send('Down')
        if not f.out[start:]:
            raise Failure('Down after the replies did nothing')
        f.proc.send_signal(signal.SIGTERM)
        if f.wait_exit() != 0:
            raise Failure('exit status %d' % f.proc.returncode)
        check_sane(f, 'SIGTERM')
        print('replies and control strings: none read as a key, the next key works')
    finally:
        f.close()


@case
def only_changed_cells_are_written(args, fixtures):
    f = Folio(args, os.path.join(fixtures, 'buttons.fol'))
    try:
        f.settle()
        cells = Cells()
        cells.feed(f.out)
        # Button 1: row 3, columns 10-21; button 2: rows 20-21, columns 40-44.
        buttons = ({(3, c) for c in range(10, 22)} |
                   {(r, c) for r in (20, 21) for c in range(40, 45)})
        for key in ('Down', 'Up'):
            start = len(f.out)
            f.send(key)
            written = cells.feed(f.out[start:])
            if written != buttons:
                raise Failure('%s wrote %d cells, not the two buttons\' %d: more %s, fewer %s'
                              % (key, len(written), len(buttons), sorted(written - buttons)[:8],
                                 sorted(buttons - written)[:8]))
        # Home on the first button, a key in no table, F5 with the colours
        # as they are: nothing changes, nothing is written. A refused PgUp
        # sounds the bell and writes no cell.
        for key, want in (('Home', b''), ('x', b''), ('F5', b''), ('PgUp', b'\x07')):
            start = len(f.out)
            os.write(f.master, KEYS.get(key, key.encode()))
            end = time.monotonic() + 2 * QUIET
            while time.monotonic() < end:
                f.read(0.05)
            if bytes(f.out[start:]) != want:
                raise Failure('%s changes no cell but wrote %r' % (key, bytes(f.out[start:start + 80])))
        print('only changed cells: a selection move writes the %d cells of its two buttons; '
              'Home, x, F5 write nothing; a refused PgUp only the bell' % len(buttons))
    finally:
        f.close()


@case
def each_change_is_one_write(args, fixtures):
    """Every event that changes the screen reaches the terminal in a single
    write(): strace sees each event's bytes, as the pty gave them to us, in
    one call."""
    with tempfile.TemporaryDirectory(prefix='folio-strace-') as tmp:
        log = os.path.join(tmp, 'writes')
        # The leak checker stops the world with ptrace, which strace holds:
        # a sanitized folio would end with status 1 after its last write.
        f = Folio(args, os.path.join(fixtures, 'buttons.fol'), env={'ASAN_OPTIONS': 'detect_leaks=0'},
                  wrapper=('strace', '-f', '-qq', '-e', 'trace=write', '-e', 'signal=none', '-o', log, '--'))
        try:
            f.settle()
            sizes = []
            # Selection moves, a page change and back, the help window and
            # the page drawn again.
            for key in ('Down', 'Up', 'Enter', 'Esc', 'F1', 'Esc'):
                start = len(f.out)
                f.send(key)
                sizes.append(len(f.out) - start)
            os.write(f.master, b'q')
            if f.wait_exit() != 0:
                raise Failure('exit status %d' % f.proc.returncode)
        finally:
            f.close()
        with open(log) as text:
            writes = [int(m.group(2)) for m in re.finditer(r'write\((\d+),.*\) = (\d+)$', text.read(), re.M)
                      if m.group(1) == '1']
    if not writes:
        raise Failure('strace saw no write to standard output')
    if 0 in sizes:
        raise Failure('an event wrote nothing: %s' % sizes)
    n = len(sizes)
    if not any(writes[i:i + n] == sizes for i in range(len(writes) - n + 1)):
        raise Failure('the events wrote %s bytes, but not one write each: writes %s' % (sizes, writes))
    print('one write per change: %s bytes for %d events, one write() each' % (sizes, n))


@case
def a_document_cut_under_the_viewer(args, fixtures):
    # The file is mapped: what a cut takes away reads as blanks, and the
    # viewer goes on with the buttons it read at start-up.
    doc = os.path.join(fixtures, 'cut.fol')
    shutil.copyfile(os.path.join(fixtures, 'pages.fol'), doc)
    f = Folio(args, doc)
    try:
        f.settle()
        if b'Page 1, ligne 0' not in f.out:
            raise Failure('page 1 was not shown')
        os.truncate(doc, 4096)
        # Page 150, past the cut: blank; back to page 1 and on to page 2,
        # before the cut: shown (from page 1, only the page number changes
        # on each row); page 150 again, blank.
        glyphs = {}
        for step, key in enumerate(('Enter', 'Esc', 'PgDn', 'Enter')):
            start = len(f.out)
            f.send(key)
            glyphs[step] = SEQUENCE.sub(b'', bytes(f.out[start:])).replace(b'\x0f', b'').replace(b'\x0e', b'')
            if f.proc.poll() is not None:
                raise Failure('folio ended (status %d) once its file was cut' % f.proc.returncode)
        if glyphs[0].strip() or glyphs[3].strip():
            raise Failure('page 150 shown from a cut file: %r' % glyphs[0][:80])
        if b'Page1,ligne24' not in glyphs[1].replace(b' ', b'') or glyphs[2] != b'2' * 25:
            raise Failure('pages 1 and 2 not shown from what is left: %r, %r' % (glyphs[1][:80], glyphs[2][:80]))
        f.send('Down', 'Enter')  # page 150's quit button
        status = f.wait_exit()
        if status != 0:
            raise Failure('exit status %d' % status)
        check_sane(f, 'quit')
        print('cut file: pages past the cut blank, the rest shown, quit with status 0')
    finally:
        f.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--folio', required=True)
    ap.add_argument('--fixtures', required=True, help='the fixture writer')
    ap.add_argument('--flush-shim', required=True, help='the library that flushes input between poll and read')
    ap.add_argument('--case', action='append', help='run only these cases')
    args = ap.parse_args()
    failed = 0
    with tempfile.TemporaryDirectory(prefix='folio-pty-') as workdir:
        subprocess.run([args.fixtures, workdir], check=True)
        for name in args.case or list(CASES):
            start = time.monotonic()
            try:
                CASES[name](args, workdir)
                print('ok    %-36s %.1fs' % (name, time.monotonic() - start))
            except Exception as e:
                failed += 1
                detail = str(e) if isinstance(e, Failure) else traceback.format_exc()
                print('FAIL  %-36s %.1fs\n%s' % (name, time.monotonic() - start, detail))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
