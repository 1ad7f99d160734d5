#!/usr/bin/env python3
"""folio on a pseudo-terminal, byte for byte.

Each case runs folio with a pty as its controlling terminal and reads every
byte it writes. It checks that a document holding every byte value, shown,
searched and opened in a window, puts no control character on the terminal
but the front end's own escape sequences; that SIGINT, SIGTERM and SIGHUP
end folio with the terminal's modes (termios) and screen modes as they were;
and that programs which crash, or leave the terminal raw or in another
screen mode, leave folio's terminal sane once they end.

Exit status: 0 when every case passed, 1 otherwise.
"""

import argparse
import fcntl
import os
import re
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import traceback

QUIET = 0.4      # seconds without output that count as "settled"
DEADLINE = 20.0  # seconds for anything to happen

KEYS = {
    'Enter': b'\r', 'Esc': b'\x1b', 'Down': b'\x1b[B', 'Up': b'\x1b[A',
    'F1': b'\x1bOP', 'F3': b'\x1bOR', 'F4': b'\x1bOS',
}

# DEC private modes that the front end sets and must give back, with the
# state a terminal starts in; then the scroll region and the G0 character set.
MODES = {'1049': False, '1000': False, '1002': False, '1003': False, '1006': False, '25': True,
         'margins': 'full', 'G0': 'B'}


class Failure(Exception):
    pass


class Folio:
    """folio running on a fresh pty whose termios the test set itself."""

    def __init__(self, args, doc, env=None):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack('HHHH', 25, 80, 0, 0))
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

        self.proc = subprocess.Popen([args.folio, doc], stdin=slave, stdout=slave, stderr=slave,
                                     env=full_env, preexec_fn=child_setup, close_fds=True)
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

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        os.close(self.master)


# --- Reading the bytes ---------------------------------------------------------

# The front end's own sequences: CSI with parameters, the charset
# designations and the few two-byte escapes that curses uses.
SEQUENCE = re.compile(rb'\x1b(\[[\x30-\x3f]*[\x20-\x2f]*[\x40-\x7e]|[()*+][0-9A-Za-z]|[78=>M])')


def leaks(out):
    """Control characters outside the front end's escape sequences."""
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
        if b < 0x20 and b not in (0x0d, 0x0a, 0x08) or b == 0x7f:
            found.append((i, bytes(out[max(0, i - 8):i + 8])))
        i += 1
    try:
        text = out.decode('utf-8')
    except UnicodeDecodeError as e:
        found.append((e.start, bytes(out[e.start:e.start + 8])))
        text = ''
    for j, ch in enumerate(text):
        if 0x80 <= ord(ch) <= 0x9f:
            found.append((j, 'C1 control U+%04X' % ord(ch)))
    return found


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


def check_taken(f, what):
    """folio holds the terminal: no echo, no line editing, signals kept."""
    lflag = f.attrs()[3]
    if lflag & (termios.ECHO | termios.ICANON) or not lflag & termios.ISIG:
        raise Failure('%s: terminal not in folio\'s mode (lflag %#o)' % (what, lflag))
    modes = final_modes(f.out)
    if (not modes['1049'] or modes['25'] or not modes['1006'] or modes['margins'] != 'full'
            or modes['G0'] != 'B'):
        raise Failure('%s: screen modes %s: not the alternate screen, cursor hidden, mouse on, '
                      'whole screen scrolling, ASCII set' % (what, modes))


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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--folio', required=True)
    ap.add_argument('--fixtures', required=True, help='the fixture writer')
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
