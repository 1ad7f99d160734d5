#!/usr/bin/env python3
"""Time against size: each shape of input that once took quadratic time,
made at size n and 2n and run through the command that reads it (import,
build, check, play, export, a key script). A command
linear in its input takes about twice as long for twice the input; the
check fails when the time grows clearly faster (by more than --limit, 3 by
default: a quadratic one grows 4 times).

usage: doubling.py BUILD_DIR [--only SHAPE,...] [--limit X] [--rounds N]

n is doubled from a small start until one run takes --floor seconds (0.3),
so that start-up is small beside the work; each figure is the best of
--rounds runs (3), n and 2n taken in turn so that a change of load touches
both. Prints a Markdown table, with the peak memory of the run at 2n and
its ratio to that input's size, and exits 1 when a shape grows too fast
(measured again with three times the rounds first, so that a burst of
load on a shared machine does not fail it, then, where the shape allows,
from 2n to 4n, so that a working set outgrowing a cache once does not).

A shape is a name, the command (its arguments after `folio`, with {in} for
the input and {out} for a result), the file name the input needs, a
function of n giving its text, and optionally the largest n that the
format takes (pages, windows). Add the shapes of any reader here.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time


def info(body_nodes):
    """An Info manual of the given (name, body) nodes, with its tag table."""
    out = "This is m.info, made for a benchmark.\n"
    table = "\x1f\nTag Table:\n"
    names = [n for n, _ in body_nodes]
    for i, (name, body) in enumerate(body_nodes):
        pos = len(out.encode())
        nxt = f",  Next: {names[i + 1]}" if i + 1 < len(names) else ""
        out += f"\x1f\nFile: m.info,  Node: {name}{nxt},  Up: (dir)\n\n{body}"
        table += f"Node: {name}\x7f{pos}\n"
    return out + table + "\x1f\nEnd Tag Table\n"


def info_anchors(n):
    """One node of n lines and a tag-table anchor on every line."""
    head = "This is m.info.\n"
    node = "\x1f\nFile: m.info,  Node: Top,  Up: (dir)\n\n"
    start = len(head) + len(node)
    lines = [f"line {i} of the node\n" for i in range(n)]
    table = f"\x1f\nTag Table:\nNode: Top\x7f{len(head)}\n"
    pos = start
    for i, l in enumerate(lines):
        table += f"Ref: a{i}\x7f{pos}\n"
        pos += len(l)
    return head + node + "".join(lines) + table + "\x1f\nEnd Tag Table\n"


def pages_to_missing(n):
    """n pages, each with a button to a page that does not exist."""
    return "".join(f"page p{i}\n|x\nbutton at 1,1 size 1x1 page gone{i}\n" for i in range(n))


SHAPES = [
    # Info
    ("info-blank-run", "import {in} -o {out}", "m.info",
     lambda n: info([("Top", "\n" * n + "End.\n")])),
    ("info-unlabelled-note", "import {in} -o {out}", "m.info",
     lambda n: info([("Top", "*note x\n" * n)])),
    ("info-menu-without-colon", "import {in} -o {out}", "m.info",
     lambda n: info([("Top", "* Menu:\n\n" + "* x\n" * n)])),
    ("info-menu-without-period", "import {in} -o {out}", "m.info",
     lambda n: info([("Top", "* Menu:\n\n" + "* a: b\n" * n)])),
    ("info-note-without-period", "import {in} -o {out}", "m.info",
     lambda n: info([("Top", "*note a: b\n" * n)])),
    ("info-anchors-in-one-node", "import {in} -o {out}", "m.info", info_anchors),
    ("info-long-line", "import {in} -o {out}", "m.info",
     lambda n: info([("Top", "word " * n + "\n")])),
    ("info-long-wide-line", "import {in} -o {out}", "m.info",
     lambda n: info([("Top", " x" + "x" * n + "\n")])),
    ("info-many-nodes", "import {in} -o {out}", "m.info",
      lambda n: info([(f"N{i}", "Text.\n") for i in range(n)]), 60000),
    # The source compiler, on what import writes
    ("source-long-page", "build {in} -o {out}", "s.txt",
     lambda n: "page a\n" + "|x\n" * n),
    # Markdown
    ("md-repeated-headings", "import {in} -o {out}", "m.md",
     lambda n: "# x\n\n" * n, 60000),
    ("md-repeated-subheadings", "import {in} -o {out}", "m.md",
     lambda n: "### x\n\ntext\n\n" * n),
    ("md-blank-run", "import {in} -o {out}", "m.md",
     lambda n: "text\n" + "\n" * n + "end\n"),
    ("md-nested-list", "import {in} -o {out}", "m.md",
     lambda n: "- " * n + "x\n"),
    ("md-deep-then-lazy-lines", "import {in} -o {out}", "m.md",
     lambda n: "- " * 90 + "x\n" + "x\n" * n),
    ("md-nested-quote", "import {in} -o {out}", "m.md",
     lambda n: ">" * n + " x\n"),
    ("md-nested-emphasis", "import {in} -o {out}", "m.md",
     lambda n: "*a " * n + "x" + " b*" * n + "\n"),
    ("md-long-line", "import {in} -o {out}", "m.md",
     lambda n: "word " * n + "\n"),
    # A line wider than the page goes on in rows that keep together.
    ("md-long-code-line", "import {in} -o {out}", "m.md",
     lambda n: "```\n x" + "x" * n + "\n```\n"),
    ("md-long-table", "import {in} -o {out}", "m.md",
     lambda n: "| a | b |\n|---|---|\n" + "| x | y |\n" * n),
    ("md-wide-table", "import {in} -o {out}", "m.md",
     lambda n: "|" + " a |" * n + "\n|" + "---|" * n + "\n|" + " x |" * n + "\n"),
    ("md-missing-anchors", "import {in} -o {out}", "m.md",
     lambda n: "[a](#nowhere) " * n + "\n"),
    ("md-footnotes", "import {in} -o {out}", "m.md",
     lambda n: "".join(f"t[^{i}]\n" for i in range(n)) + "\n" + "".join(f"[^{i}]: note\n\n" for i in range(n)),
     30000),
    # Sources: build, check, play and export compile them the same way; each
    # command is here once on the shapes that reach its own passes.
    ("src-unresolved-names", "build {in} -o {out}", "s.txt", pages_to_missing, 65000),
    ("src-unresolved-names-check", "check {in}", "s.txt", pages_to_missing, 65000),
    ("src-unresolved-names-play", "play {in}", "s.txt", pages_to_missing, 65000),
    ("src-repeated-names", "build {in} -o {out}", "s.txt", lambda n: "page x\n|x\n" * n, 65000),
    ("src-unknown-settings", "build {in} -o {out}", "s.txt", lambda n: "colur white on blue\n" * n + "page p\n"),
    ("src-blank-run", "build {in} -o {out}", "s.txt", lambda n: "page p\n" + "\n" * n + "|x\n"),
    ("src-long-text-line", "build {in} -o {out}", "s.txt", lambda n: "page p\n|" + "x" * n + "\n"),
    ("src-long-statement", "build {in} -o {out}", "s.txt", lambda n: "page p\nbutton " + "at " * n + "\n"),
    ("src-repeated-marks", "build {in} -o {out}", "s.txt", lambda n: "page p\n|abc\n" + "^aaa\n" * n),
    ("src-buttons-on-one-cell", "check {in}", "s.txt",
     lambda n: "page p\n|x\n" + "button at 1,1 size 1x1 quit\n" * n, 65000),
    ("src-many-pages-export", "export --html {in} -o {out}", "s.txt",
     lambda n: "".join(f"page p{i}\n|page {i}\n" for i in range(n)), 65000),
    # Key scripts: read, then played on the built-in document.
    ("keys-long-script", "play --keys-file {in}", "k.txt", lambda n: "Down Up " * n),
    ("keys-unknown-keys", "play --keys-file {in}", "k.txt", lambda n: "Dwn " * n),
]


def run_once(folio, shape, path, work):
    command = shape[1]
    args = [a.replace("{in}", path).replace("{out}", os.path.join(work, "out")) for a in command.split()]
    # The peak from GNU time, whose own small process forks folio: a child
    # forked from this one would count the inputs held here.
    peak_file = os.path.join(work, "peak")
    start = time.perf_counter()
    r = subprocess.run(["/usr/bin/time", "-f", "%x %M", "-o", peak_file, folio] + args,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    took = time.perf_counter() - start
    with open(peak_file) as f:
        last = f.read().split()
    if r.returncode < 0 or "signal" in last:
        raise Crash(f"killed: {' '.join(last)}")
    return took, int(last[-1]) * 1024


class Crash(Exception):
    pass


def write(path, text):
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)


def start_size(folio, shape, work, floor, start_n, cap_bytes):
    """The n whose run takes `floor` seconds, or the largest the shape and cap allow."""
    _, _, file_name, make = shape[:4]
    most = shape[4] if len(shape) > 4 else None  # the largest n the format takes
    small = os.path.join(work, "a-" + file_name)
    n = start_n if most is None else min(start_n, most // 2)
    while True:
        text = make(n)
        write(small, text)
        t, _ = run_once(folio, shape, small, work)
        if t >= floor or len(text) * 4 > cap_bytes or (most is not None and 4 * n > most):
            return n
        n *= 2


def can_double(shape, n, cap_bytes):
    most = shape[4] if len(shape) > 4 else None
    return (most is None or 2 * n <= most) and len(shape[3](2 * n)) <= cap_bytes


def pair(folio, shape, work, n, rounds):
    """Best times at n and 2n, taken in turn, with the peak memory at 2n."""
    _, _, file_name, make = shape[:4]
    small, big = os.path.join(work, "a-" + file_name), os.path.join(work, "b-" + file_name)
    text, text2 = make(n), make(2 * n)
    write(small, text)
    write(big, text2)
    ts, tb, peak = [], [], 0
    for _ in range(rounds):
        ts.append(run_once(folio, shape, small, work)[0])
        t, rss = run_once(folio, shape, big, work)
        tb.append(t)
        peak = max(peak, rss)
    return n, len(text.encode()), len(text2.encode()), min(ts), min(tb), peak


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--only", default="")
    ap.add_argument("--limit", type=float, default=3.0)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--floor", type=float, default=0.3)
    ap.add_argument("--start", type=int, default=1000)
    ap.add_argument("--cap-mb", type=float, default=64)
    a = ap.parse_args()
    folio = os.path.join(a.build, "folio")
    only = set(a.only.split(",")) if a.only else None
    shapes = [s for s in SHAPES if only is None or s[0] in only]
    if only and len(shapes) != len(only):
        sys.exit(f"no shape named {', '.join(only - {s[0] for s in shapes})}")
    failed = []
    print("| shape | n | bytes | s at n | s at 2n | ratio | peak MB at 2n | peak / input at 2n |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    with tempfile.TemporaryDirectory(prefix="folio-doubling-") as work:
        for shape in shapes:
            cap = a.cap_mb * 1e6
            try:
                n = start_size(folio, shape, work, a.floor, a.start, cap)
                n, b1, b2, t1, t2, peak = pair(folio, shape, work, n, a.rounds)
                ratio = t2 / t1
                if ratio > a.limit:
                    # A shared machine's burst can double one run: a shape that
                    # grows too fast is measured again, longer, before it fails.
                    n, b1, b2, t1, t2, peak = pair(folio, shape, work, n, 3 * a.rounds)
                    ratio = t2 / t1
                if ratio > a.limit and can_double(shape, 2 * n, cap):
                    # A working set that outgrows a cache between n and 2n
                    # costs once; a growth faster than linear costs again
                    # from 2n to 4n, which is what fails.
                    n, b1, b2, t1, t2, peak = pair(folio, shape, work, 2 * n, 3 * a.rounds)
                    ratio = t2 / t1
            except Crash as e:
                failed.append(shape[0])
                print(f"| {shape[0]} | | | | | **{e}** | | |", flush=True)
                continue
            mark = "" if ratio <= a.limit else " **too fast a growth**"
            if mark:
                failed.append(shape[0])
            print(f"| {shape[0]} | {n} | {b1} | {t1:.3f} | {t2:.3f} | {ratio:.2f}{mark} | {peak / 1e6:.1f} |"
                  f" {peak / b2:.1f} |", flush=True)
    if failed:
        print(f"\ngrowing faster than linearly: {', '.join(failed)}")
        sys.exit(1)


if __name__ == "__main__":
    main()
