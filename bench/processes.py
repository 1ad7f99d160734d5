#!/usr/bin/env python3
"""Whole-process benchmarks of folio, each against a peer run in the same
session: opening a document, peak memory, the core's page change (from the
Google Benchmark program), the bytes written to a terminal per event and
the latency from a key to the end of its screen output.

usage: processes.py BUILD_DIR DOCUMENT_DIR [--rounds N] [--only SECTION,...]
                    [--peer FOLIO]

--peer names another folio (an earlier build) that the open, memory and
tools sections run side by side with this one, round by round.

DOCUMENT_DIR holds builtin.fol and pages-*.fol (folio_bench_documents
writes them). Prints a report in Markdown on standard output.
"""

import argparse
import fcntl
import json
import os
import pty
import re
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import termios
import time

SECTIONS = ("open", "memory", "ways", "tools", "page", "terminal", "latency")
MB = 1024 * 1024
MEASURE = None  # folio_bench_measure, set by main


def spawn(argv):
    """Runs argv to its end through folio_bench_measure; returns (wall seconds,
    process seconds, peak RSS bytes)."""
    out = subprocess.run([MEASURE] + argv, check=True, capture_output=True, text=True).stdout
    wall, cpu, rss, code = (int(x) for x in out.split())
    if code != 0:
        sys.exit(f"{' '.join(argv)}: exit status {code}")
    return wall / 1e9, cpu / 1e9, rss * 1024


def spawn_status(argv):
    """Runs argv as spawn does; returns (wall seconds, exit status), for a
    tool whose status says what it found (check: 1 for findings) or that
    may fail (a peer)."""
    out = subprocess.run([MEASURE] + argv, check=True, capture_output=True, text=True).stdout
    wall, _, _, code = (int(x) for x in out.split())
    return wall / 1e9, code


def which(name):
    for d in os.environ.get("PATH", "").split(os.pathsep):
        p = os.path.join(d, name)
        if os.access(p, os.X_OK):
            return p
    sys.exit(f"{name} not found")


def ms(s):
    return f"{s * 1000:.2f}"


def ratio(a, b):
    """a / b, or "-" when either is unknown (None) or b is 0."""
    return f"{a / b:.2f}" if a is not None and b else "-"


# --- Terminal -------------------------------------------------------------

# xterm's bytes for the keys the events use, and `folio play`'s tokens.
KEYS = {
    "Down": b"\x1b[B", "Up": b"\x1b[A", "PgDn": b"\x1b[6~", "PgUp": b"\x1b[5~",
    "Esc": b"\x1b", "F1": b"\x1bOP", "F2": b"\x1bOQ", "F5": b"\x1b[15~", "F6": b"\x1b[17~",
    "Home": b"\x1bOH", "End": b"\x1bOF", "Enter": b"\r", "x": b"x", "q": b"q",
}
PLAY_TOKENS = {"x": '"x"', "q": '"q"'}


class Terminal:
    """folio in a pseudo-terminal of 25 rows and 80 columns, read by nobody
    but us: no terminal emulator, so the bytes are exactly what folio wrote."""

    def __init__(self, argv, rows=25, cols=80):
        env = dict(os.environ, TERM="xterm-256color", LC_ALL="C.UTF-8", LANG="C.UTF-8")
        env.pop("NO_COLOR", None)
        pid, fd = pty.fork()
        if pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
                os.execve(argv[0], argv, env)
            finally:
                os._exit(127)
        self.pid, self.fd = pid, fd

    def collect(self, quiet, timeout=10.0):
        """Reads until nothing has come for `quiet` seconds; returns the bytes
        and the time of the last of them (None when none came)."""
        data = bytearray()
        last = None
        deadline = time.perf_counter() + timeout
        while True:
            if time.perf_counter() > deadline:
                break
            r, _, _ = select.select([self.fd], [], [], quiet)
            if not r:
                break
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            data += chunk
            last = time.perf_counter()
        return bytes(data), last

    def send(self, data):
        t = time.perf_counter()
        os.write(self.fd, data)
        return t

    def close(self):
        try:
            os.write(self.fd, b"q")
        except OSError:
            pass
        self.collect(0.3, timeout=3)
        for _ in range(50):
            pid, _ = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                break
            time.sleep(0.05)
        else:
            os.kill(self.pid, signal.SIGTERM)
            os.waitpid(self.pid, 0)
        os.close(self.fd)


def play_cells(folio, doc_args, tokens):
    """The screen after `tokens`, as `folio play` shows it: 25 rows of cells
    (hex) and 25 rows of glyphs."""
    script = " ".join(PLAY_TOKENS.get(t, t) for t in tokens)
    argv = [folio, "play"] + (["--keys", script] if script else []) + doc_args
    out = json.loads(subprocess.run(argv, check=True, capture_output=True, text=True).stdout)
    return out["cells"], out["text"]


ESCAPE = re.compile(rb"\x1b(\[[0-?]*[ -/]*[@-~]|\][^\x07]*\x07|[()][0-9A-Za-z]|[=>78MDEH])")


def glyphs_written(out):
    """Characters written outside escape sequences: the cells a terminal
    writes a glyph into (erasures such as EL and ECH are not counted)."""
    text = ESCAPE.sub(b"", out).decode("utf-8", "replace")
    return sum(1 for ch in text if ch not in "\r\n\b\x07")


def plain_repaint_bytes(screen):
    """What repainting all 2,000 cells costs written plainly: each row placed
    with one cursor move, every glyph in UTF-8, and a colour change (fore-
    and background, about 10 bytes) wherever the attribute changes."""
    cells, text = screen
    n = 0
    attr = None
    for r in range(25):
        n += len(f"\x1b[{r + 1};1H")
        n += len(text[r].encode("utf-8"))
        for c in range(80):
            a = cells[r][4 * c + 2:4 * c + 4]
            if a != attr:
                n += 10
                attr = a
    return n


def changed_cells(before, after):
    n = 0
    for a, b in zip(before[0], after[0]):
        for i in range(0, len(a), 4):
            if a[i:i + 4] != b[i:i + 4]:
                n += 1
    return n


# The events, in the order they are typed, on page 1 of a generated document
# (three buttons: a link, the summary, a window; PgDn allowed); each one's
# output is measured on its own once the previous one's has stopped.
EVENTS = [
    ("Down", "selection move (button 1 to 2)"),
    ("Up", "selection move (back to 1)"),
    ("Enter", "page change (a link)"),
    ("Esc", "page change (Esc back)"),
    ("PgDn", "page change (PgDn)"),
    ("Esc", "page change (Esc back)"),
    ("End", "selection move (1 to 3)"),
    ("Enter", "window (the button's window)"),
    ("Esc", "window closed (Esc, redraw)"),
    ("F1", "window (help, F1)"),
    ("Esc", "help closed (Esc, redraw)"),
    ("F6", "colour key (F6)"),
    ("F5", "colour key (F5, back)"),
    ("F5", "F5 again: no cell changes"),
    ("x", "a key in no table: no cell changes"),
    ("End", "End on the last button: no cell changes"),
]

# Pairs of keys that change the page and come back, tried in this order on
# the start page of a document whose buttons are not known (the built-in).
PAGE_KEYS = [("PgDn", "PgUp"), ("PgDn", "Esc"), ("Enter", "Esc"), ("F2", "Esc"),
             ("End", "Enter", "Esc")]


class Bench:
    def __init__(self, build, docs, rounds, peer=None):
        self.build = build
        self.folio = os.path.join(build, "folio")
        self.peer = peer
        self.ways = os.path.join(build, "bench/viewer/folio_bench_open_ways")
        self.memchr = os.path.join(build, "bench/viewer/folio_bench_memchr")
        self.core = os.path.join(build, "bench/viewer/folio_bench_viewer")
        self.read = os.path.join(build, "bench/viewer/folio_bench_read")
        self.wc = which("wc")
        self.rounds = rounds
        self.documents = [("built-in", os.path.join(docs, "builtin.fol"), None)]
        sized = []
        for name in os.listdir(docs):
            m = re.fullmatch(r"pages-(\d+)\.fol", name)
            if m:
                sized.append((int(m.group(1)), os.path.join(docs, name)))
        for pages, path in sorted(sized):
            self.documents.append((f"{pages:,} pages", path, path))
        self.open_results = {}
        self.page_change_ns = {}  # document name: the core's PgDn, when measured

    # --- Open and memory --------------------------------------------------
    def measure_open(self):
        """folio play with an empty script against wc -l and a memchr pass
        over the same bytes, interleaved round by round."""
        for name, path, arg in self.documents:
            folio = [self.folio, "play"] + ([arg] if arg else [])
            runs = {"folio": folio, "wc": [self.wc, "-l", path], "memchr": [self.memchr, path],
                    "read": [self.read, path]}
            if self.peer:
                runs["peer"] = [self.peer, "play"] + ([arg] if arg else [])
            for argv in runs.values():  # warm the page cache and the loader
                spawn(argv)
            rounds = self.rounds * (4 if os.path.getsize(path) < MB else 1)
            got = {k: [] for k in runs}
            for _ in range(rounds):
                for k, argv in runs.items():
                    got[k].append(spawn(argv))
            self.open_results[name] = (path, got)

    def report_open(self):
        print("## Open: process start to first screen (`folio play`, empty script)\n")
        print("Medians over the runs. Wall: from fork to exit; process: user + system time. "
              "Peers over the same bytes: `wc -l`; a memchr pass (read in 128 KiB blocks); "
              "and folio's own reading of the file (a mapping, for a file) with nothing after it.\n")
        if self.peer:
            print(f"Peer folio, run in the same rounds: `{self.peer}`.\n")
        print("| document | size | folio wall ms | wc -l | memchr | read only "
              "| folio / wc -l | folio / memchr | folio / read only | folio process ms "
              "| folio / wc -l (process) | peer folio ms | peer / wc -l |")
        print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
        for name, (path, got) in self.open_results.items():
            med = {k: (statistics.median(r[0] for r in v), statistics.median(r[1] for r in v))
                   for k, v in got.items()}
            size = os.path.getsize(path)
            print(f"| {name} | {size:,} | {ms(med['folio'][0])} | {ms(med['wc'][0])} "
                  f"| {ms(med['memchr'][0])} | {ms(med['read'][0])} "
                  f"| {ratio(med['folio'][0], med['wc'][0])} "
                  f"| {ratio(med['folio'][0], med['memchr'][0])} "
                  f"| {ratio(med['folio'][0], med['read'][0])} | {ms(med['folio'][1])} "
                  f"| {ratio(med['folio'][1], med['wc'][1])} "
                  f"| {ms(med['peer'][0]) if 'peer' in med else '-'} "
                  f"| {ratio(med['peer'][0], med['wc'][0]) if 'peer' in med else '-'} |")
        print()

    def report_memory(self):
        if not self.open_results:
            self.measure_open()
        print("## Memory: peak resident set of `folio play` against the file\n")
        print("| document | file | folio peak RSS | RSS − file | peak / (file + 8 MB) "
              "| wc -l peak RSS |")
        print("|---|---:|---:|---:|---:|---:|")
        for name, (path, got) in self.open_results.items():
            size = os.path.getsize(path)
            rss = max(r[2] for r in got["folio"])
            wc = max(r[2] for r in got["wc"])
            print(f"| {name} | {size / MB:.2f} MB | {rss / MB:.2f} MB | {(rss - size) / MB:.2f} MB "
                  f"| {ratio(rss, size + 8 * MB)} | {wc / MB:.2f} MB |")
        print()

    def private_memory(self, folio, arg):
        """The viewer on the document in a pty, once its first screen is out:
        (private memory, the file's pages mapped, peak resident set) in
        bytes, from /proc: RssAnon, RssFile + RssShmem, VmHWM."""
        term = Terminal([folio] + ([arg] if arg else []))
        term.collect(0.3)
        fields = {}
        with open(f"/proc/{term.pid}/status") as f:
            for line in f:
                key, _, value = line.partition(":")
                if value.strip().endswith("kB"):
                    fields[key] = int(value.split()[0]) * 1024
        term.close()
        return (fields.get("RssAnon", 0), fields.get("RssFile", 0) + fields.get("RssShmem", 0),
                fields.get("VmHWM", 0))

    def report_private(self):
        print("## Memory: private memory of the viewer showing its first page\n")
        print("The real `folio` on the document in a pseudo-terminal, read from /proc once its "
              "first screen is out: private memory (RssAnon: what is the process's own, "
              "not the file's pages in the page cache), the file's pages mapped (RssFile), "
              "the peak resident set (VmHWM, both together). Two runs of each.\n")
        print("| document | file | folio private | folio file pages | folio peak "
              "| peer private | peer file pages | peer peak |")
        print("|---|---:|---:|---:|---:|---:|---:|---:|")
        for name, path, arg in self.documents:
            size = os.path.getsize(path)
            cells = []
            for folio in [self.folio] + ([self.peer] if self.peer else []):
                runs = [self.private_memory(folio, arg) for _ in range(2)]
                for i in range(3):
                    cells.append(" / ".join(f"{r[i] / MB:.2f}" for r in runs) + " MB")
            while len(cells) < 6:
                cells.append("-")
            print(f"| {name} | {size / MB:.2f} MB | " + " | ".join(cells) + " |")
        print()

    # --- Ways of opening ----------------------------------------------------
    def report_ways(self):
        """folio_bench_open_ways, each way against wc -l, round by round."""
        ways = ("copy", "map", "populate", "willneed")
        print("## Ways of opening a document, each walked and checked as folio does\n")
        print("`folio_bench_open_ways WAY FILE`: copy, read() into fresh memory (the way "
              "before the mapping); map, a read-only private mapping faulted in as it is "
              "walked; populate, the same mapping with MAP_POPULATE; willneed, the mapping "
              "with MADV_WILLNEED and MADV_SEQUENTIAL. Medians of the whole processes, "
              "interleaved with `wc -l` over the same bytes.\n")
        print("| document | wc -l ms | " + " | ".join(f"{w} ms | {w} / wc -l" for w in ways) + " |")
        print("|---|---:|" + "---:|---:|" * len(ways))
        for name, path, arg in self.documents:
            if not arg:
                continue
            runs = {"wc": [self.wc, "-l", path]}
            for w in ways:
                runs[w] = [self.ways, w, path]
            for argv in runs.values():
                spawn(argv)
            got = {k: [] for k in runs}
            for _ in range(self.rounds):
                for k, argv in runs.items():
                    got[k].append(spawn(argv)[0])
            med = {k: statistics.median(v) for k, v in got.items()}
            print(f"| {name} | {ms(med['wc'])} | " +
                  " | ".join(f"{ms(med[w])} | {ratio(med[w], med['wc'])}" for w in ways) + " |")
        print()

    # --- The tools that read whole documents --------------------------------
    def report_tools(self):
        """folio check, unbuild and export over each generated document, this
        folio and the peer in turn."""
        import tempfile
        print("## Tools that read whole documents\n")
        print("`folio check DOC`, `folio unbuild DOC -o /dev/null` and `folio export --html DOC "
              "-o DIR`, medians of whole processes, this folio and the peer in turn; `wc -l` "
              "over the same bytes for scale.\n")
        print("| document | tool | folio ms | peer ms | folio / peer | folio / wc -l |")
        print("|---|---|---:|---:|---:|---:|")
        with tempfile.TemporaryDirectory(prefix="folio-bench-") as out:
            runs = iter(range(1000000))
            for name, path, arg in self.documents:
                if not arg:
                    continue
                tools = {"check": lambda: ["check", path],
                         "unbuild": lambda: ["unbuild", path, "-o", "/dev/null"],
                         # Each export into a folder of its own.
                         "export --html": lambda: ["export", "--html", path, "-o",
                                                   os.path.join(out, str(next(runs)))]}
                rounds = max(3, self.rounds // 3)
                wc = statistics.median(spawn([self.wc, "-l", path])[0] for _ in range(rounds))
                for tool, argv in tools.items():
                    got = {"folio": [], "peer": []}
                    progs = {"folio": self.folio, "peer": self.peer}
                    for _ in range(rounds):
                        for k, prog in progs.items():
                            if prog and got[k] is not None:
                                wall, status = spawn_status([prog] + argv())
                                got[k] = got[k] + [wall] if status <= 1 else None
                                if got[k] is None:
                                    got[k + " status"] = status
                    f = statistics.median(got["folio"]) if got["folio"] else None
                    p = statistics.median(got["peer"]) if got["peer"] else None
                    pc = ms(p) if p else (f"ended by status {got['peer status']}" if "peer status" in got else "-")
                    fc = ms(f) if f else (f"ended by status {got['folio status']}" if "folio status" in got else "-")
                    print(f"| {name} | {tool} | {fc} | {pc} | {ratio(f, p)} | {ratio(f, wc)} |")
                    for d in os.listdir(out):
                        shutil.rmtree(os.path.join(out, d))
        print()

    # --- Page change in the core ------------------------------------------
    def report_page(self):
        out = subprocess.run([self.core, "--benchmark_format=json", "--benchmark_min_time=0.2"],
                             check=True, capture_output=True, text=True).stdout
        runs = json.loads(out)["benchmarks"]
        names = {"builtin": "built-in"}
        changes, scans = {}, {}
        labels = []
        for r in runs:
            bench = r["name"].split("/")[0].removeprefix("BM_")
            if r.get("error_occurred"):  # e.g. no page of the document allows PgDn
                changes.setdefault(bench, {})
                continue
            label = r.get("label", "")
            m = re.fullmatch(r"pages:(\d+)", label)
            label = names.get(label) or (f"{int(m.group(1)):,} pages" if m else label)
            ns = r["cpu_time"] * {"ns": 1, "us": 1e3, "ms": 1e6}[r["time_unit"]]
            if "bytes_per_second" in r:
                scans.setdefault(bench, {})[label] = (ns, r["bytes_per_second"])
                continue
            if label not in labels:
                labels.append(label)
            changes.setdefault(bench, {})[label] = ns
        self.page_change_ns = dict(changes.get("PageDown", {}))
        print("## Page change: time in the core per change\n")
        print("The handler and its `finish`, as the main loop runs them, over the headless "
              "platform; the pages visited are spread over the whole document. The built-in "
              "document's pages hold less text than the generated ones, whose pages are alike "
              "at every size.\n")
        print("| change | " + " | ".join(f"{l} ns" for l in labels) +
              f" | {labels[-1]} / {labels[-2]} | {labels[-1]} / {labels[0]} |")
        print("|---|" + "---:|" * (len(labels) + 2))
        for bench, t in changes.items():
            cells = " | ".join(f"{t[l]:.0f}" if l in t else "-" for l in labels)
            print(f"| {bench} | {cells} | {ratio(t.get(labels[-1]), t.get(labels[-2]))} "
                  f"| {ratio(t.get(labels[-1]), t.get(labels[0]))} |")
        print()
        if scans:
            print("## Start-up's passes over the text, in the core\n")
            print("| pass | document | ms | GB/s | time / memchr |")
            print("|---|---|---:|---:|---:|")
            peer = scans.get("MemchrLineEnds", {})
            for bench, t in scans.items():
                for label, (ns, bps) in t.items():
                    p = peer.get(label, (None, 0))[0]
                    print(f"| {bench} | {label} | {ns / 1e6:.2f} | {bps / 1e9:.2f} | {ratio(ns, p)} |")
            print()

    # --- Terminal output --------------------------------------------------
    def terminal_document(self):
        """The smallest generated document: its page 1 is known (EVENTS)."""
        sized = [d for d in self.documents if d[2]]
        if not sized:
            sys.exit("the terminal section needs a generated document (pages-N.fol)")
        return sized[0]

    def report_terminal(self):
        quiet = 0.25
        name, _, arg = self.terminal_document()
        term = Terminal([self.folio, arg])
        first, _ = term.collect(quiet)
        if not first:
            term.close()
            sys.exit("folio wrote nothing to the terminal")
        rows = []
        tokens = []
        before = play_cells(self.folio, [arg], tokens)
        for key, what in EVENTS:
            term.send(KEYS[key])
            out, _ = term.collect(quiet)
            tokens.append(key)
            after = play_cells(self.folio, [arg], tokens)
            rows.append((what, key, len(out), changed_cells(before, after), out,
                         plain_repaint_bytes(after)))
            before = after
        term.close()
        print("## Terminal output: bytes written per event\n")
        print(f"The real `folio` on page 1 of the {name} document in a pseudo-terminal of 25 × 80 "
              "(TERM=xterm-256color, UTF-8), the events typed one after another. Changed "
              "cells: those that differ before and after the event in `folio play` with the "
              "same keys (the limit). Glyphs written: the characters outside escape "
              "sequences, one per cell the terminal writes. Full repaint: all 2,000 cells "
              "of the screen after the event written plainly (a cursor move a row, the "
              "glyphs in UTF-8, a colour change of 10 bytes where the attribute changes). "
              f"folio's first screen took {len(first):,} bytes, the terminal's set-up "
              "included.\n")
        print("| event | key | bytes written | glyphs written | cells changed "
              "| bytes per changed cell | full repaint bytes | written / full repaint |")
        print("|---|---|---:|---:|---:|---:|---:|---:|")
        for what, key, n, cells, out, full in rows:
            per = f"{n / cells:.1f}" if cells else ("-" if n == 0 else "∞")
            print(f"| {what} | {key} | {n:,} | {glyphs_written(out):,} | {cells:,} | {per} "
                  f"| {full:,} | {ratio(n, full)} |")
        print()
        silent = [(what, out) for what, _, n, cells, out, _ in rows if cells == 0 and n != 0]
        for what, out in silent:
            print(f"- {what}: wrote {out[:200]!r}")
        if silent:
            print()

    # --- Key to screen ----------------------------------------------------
    def page_keys(self, arg):
        """(keys typed first, a key that changes the page, a key that comes
        back) for the document's start page, found with `folio play`; None
        when no such keys are found."""
        doc = [arg] if arg else []

        def state(tokens):
            script = " ".join(PLAY_TOKENS.get(t, t) for t in tokens)
            argv = [self.folio, "play"] + (["--keys", script] if script else []) + doc
            return json.loads(subprocess.run(argv, check=True, capture_output=True,
                                             text=True).stdout)

        start = state([])
        for setup in [()] + [("Down",) * k for k in range(1, 9)]:
            for forward, back in (("PgDn", "PgUp"), ("PgDn", "Esc"), ("Enter", "Esc"),
                                  ("F2", "Esc")):
                there = state(list(setup) + [forward])
                if there["page"] == start["page"] or there["waiting"] != "main" or there["launched"]:
                    continue
                home = state(list(setup) + [forward, back])
                again = state(list(setup) + [forward, back, forward])
                if home["page"] == start["page"] and again["page"] == there["page"]:
                    return setup, forward, back
        return None

    def report_latency(self):
        quiet = 0.2
        rounds = max(10, self.rounds * 2)
        print("## Key to screen: from a key written to the pty to the last byte of its output\n")
        print("A key that changes the page and one that comes back, in turn, on each document "
              f"({rounds} of each; PgDn and PgUp where the start page allows them, else the "
              "first link found); peer: another pty with `cat` echoing a byte back (raw "
              "mode), the floor of a round trip through a pseudo-terminal, one echo after "
              "each of folio's keys. A lone Esc waits "
              "for the bytes of a key sequence that may follow it, so its time includes that "
              "wait.\n")
        print("| document | keys | forward median ms | forward 90th pct ms | back median ms "
              "| peer (cat) median ms | forward / peer | core page change ms |")
        print("|---|---|---:|---:|---:|---:|---:|---:|")
        peer = Terminal(["/bin/sh", "-c", "stty raw -echo; exec cat"])
        peer.collect(0.3)

        def echo():
            """One round trip through the peer, taken between folio's keys
            so that both see the machine as it is at that moment."""
            t = peer.send(b"a")
            _, last = peer.collect(0.05)
            return None if last is None else last - t

        for name, path, arg in self.documents:
            keys = self.page_keys(arg)
            if keys is None:
                print(f"| {name} | no key changes the start page | | | | | | |")
                continue
            setup, forward, back = keys
            term = Terminal([self.folio] + ([arg] if arg else []))
            term.collect(0.5)
            for k in setup:
                term.send(KEYS[k])
                term.collect(quiet)
            times = {forward: [], back: []}
            peer_times = []
            for i in range(2 * rounds):
                key = forward if i % 2 == 0 else back
                t = term.send(KEYS[key])
                _, last = term.collect(quiet)
                if last is not None:
                    times[key].append(last - t)
                e = echo()
                if e is not None:
                    peer_times.append(e)
            term.close()
            peer_med = statistics.median(peer_times)
            if not times[forward]:
                print(f"| {name} | {forward} | no output | | | | | |")
                continue
            fw = sorted(times[forward])
            med = statistics.median(fw)
            p90 = fw[int(0.9 * (len(fw) - 1))]
            bk = f"{ms(statistics.median(times[back]))}" if times[back] else "-"
            core = self.page_change_ns.get(name)
            core_ms = f"{core / 1e6:.4f}" if core else "-"
            label = " ".join(setup + (forward,)) + f" / {back}"
            print(f"| {name} | {label} | {ms(med)} | {ms(p90)} | {bk} | {ms(peer_med)} "
                  f"| {ratio(med, peer_med)} | {core_ms} |")
        os.kill(peer.pid, signal.SIGTERM)
        os.waitpid(peer.pid, 0)
        os.close(peer.fd)
        print()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("docs")
    ap.add_argument("--rounds", type=int, default=15)
    ap.add_argument("--only", default=",".join(SECTIONS))
    ap.add_argument("--peer", help="another folio, measured side by side")
    a = ap.parse_args()
    global MEASURE
    MEASURE = os.path.join(os.path.abspath(a.build), "bench/viewer/folio_bench_measure")
    b = Bench(os.path.abspath(a.build), os.path.abspath(a.docs), a.rounds,
              os.path.abspath(a.peer) if a.peer else None)
    only = a.only.split(",")
    cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo")
                if l.startswith("model name")), "?")
    wc = subprocess.run([b.wc, "--version"], capture_output=True, text=True).stdout.split("\n")[0]
    print(f"Machine: {cpu}, {os.cpu_count()} CPUs, Linux {os.uname().release}; peer: {wc}.\n")
    for s in only:
        if s not in SECTIONS:
            sys.exit(f"unknown section {s}; one of {', '.join(SECTIONS)}")
    if "open" in only:
        b.measure_open()
        b.report_open()
    if "memory" in only:
        b.report_memory()
        b.report_private()
    if "ways" in only:
        b.report_ways()
    if "tools" in only:
        b.report_tools()
    if "page" in only:
        b.report_page()
    if "terminal" in only:
        b.report_terminal()
    if "latency" in only:
        b.report_latency()


if __name__ == "__main__":
    main()
