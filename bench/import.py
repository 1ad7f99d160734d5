#!/usr/bin/env python3
"""folio import at scale: an Info manual (coreutils' by default, the largest
on a Debian system) imported, built, opened and searched, each step timed
against a peer run in the same session; then the manual and a Markdown
text of 1 MB opened against their own readers writing the whole text out
(`info --subnodes`, `cmark-gfm --to plaintext`), run in turn, with the
peak memory against the text's size.

usage: import.py BUILD_DIR [MANUAL] [--rounds N] [--markdown FILE]

Without --markdown, the Markdown text is the Markdown files under
/usr/share/doc, in order of their paths, put together up to 1 MB.

Prints a report in Markdown on standard output.
"""

import argparse
import gzip
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

MEASURE = None


def spawn(argv):
    """(wall seconds, process seconds, peak RSS bytes) of argv run to its end."""
    out = subprocess.run([MEASURE] + argv, check=True, capture_output=True, text=True).stdout
    wall, cpu, rss, code = (int(x) for x in out.split())
    if code != 0:
        sys.exit(f"{' '.join(argv)}: exit status {code}")
    return wall / 1e9, cpu / 1e9, rss * 1024


def median_run(argv, rounds):
    runs = [spawn(argv) for _ in range(rounds)]
    return statistics.median(r[0] for r in runs), max(r[2] for r in runs)


def main():
    global MEASURE
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("manual", nargs="?", default="/usr/share/info/coreutils.info.gz")
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--markdown")
    a = ap.parse_args()
    MEASURE = os.path.join(a.build, "bench", "viewer", "folio_bench_measure")
    folio = os.path.join(a.build, "folio")
    if not os.path.exists(a.manual):
        sys.exit(f"{a.manual}: no such manual (on Debian, coreutils ships it in /usr/share/info)")
    opener = gzip.open if a.manual.endswith(".gz") else open
    with opener(a.manual, "rb") as f:
        info_bytes = len(f.read())
    work = tempfile.mkdtemp(prefix="folio-bench-import-")
    source = os.path.join(work, "manual.txt")
    image = os.path.join(work, "manual.fol")
    subprocess.run([folio, "import", a.manual, "-o", source], check=True, capture_output=True)
    subprocess.run([folio, "build", "--strict", source, "-o", image], check=True, capture_output=True)
    with open(source, encoding="utf-8") as f:
        text = f.read()
    pages = len(re.findall(r"^page ", text, re.M))
    unlinked = len(re.findall(r"^page \S+ unlinked$", text, re.M))
    buttons = len(re.findall(r"^button ", text, re.M))
    # A word the manual holds only near its end, and one it does not hold:
    # the search's pass over the whole text.
    present, absent = "sha512sum", "zzyzxq"
    assert present in text and absent not in text

    cat = "gzip" if a.manual.endswith(".gz") else "cat"
    rows = [
        ("import (Info to source)", [folio, "import", a.manual, "-o", source],
         "decompress only", [cat, "-dc", a.manual] if cat == "gzip" else ["cat", a.manual]),
        ("build (source to image)", [folio, "build", source, "-o", image],
         "wc -w over the source", ["wc", "-w", source]),
        ("build the manual directly", [folio, "build", a.manual, "-o", image],
         "decompress only", [cat, "-dc", a.manual] if cat == "gzip" else ["cat", a.manual]),
        ("open (first screen)", [folio, "play", image],
         "wc -l over the image", ["wc", "-l", image]),
        (f"search, found (`{present}`)", [folio, "play", "--keys", f'F3 "{present}" Enter', image],
         "grep -c -i -F over the source", ["grep", "-c", "-i", "-F", present, source]),
        (f"search, nowhere (`{absent}`)", [folio, "play", "--keys", f'F3 "{absent}" Enter', image],
         "grep -c -i -F over the source", ["env", "LC_ALL=C", "grep", "-c", "-i", "-F", absent, source]),
    ]
    print(f"## Importing `{os.path.basename(a.manual)}`")
    print()
    print(f"{info_bytes:,} bytes of Info text; the source is {len(text.encode()):,} bytes, the image "
          f"{os.path.getsize(image):,} bytes: {pages:,} pages ({unlinked:,} of them unlinked, for notes "
          f"and windows), {buttons:,} buttons. Median of {a.rounds} runs, the files in the page cache.")
    print()
    print("| step | folio ms | peak RSS MB | peer | peer ms | folio / peer |")
    print("|---|---:|---:|---|---:|---:|")
    for name, argv, peer_name, peer in rows:
        peer = [shutil.which(peer[0]) or peer[0]] + peer[1:]
        t, rss = median_run(argv, a.rounds)
        # grep exits 1 when it finds nothing; measure it through a shell that does not mind.
        p, _ = median_run(["/bin/sh", "-c", '"$@"; true', "sh"] + peer, a.rounds)
        print(f"| {name} | {t * 1000:.1f} | {rss / 1e6:.1f} | {peer_name} | {p * 1000:.1f} | {t / p:.2f} |")
    # The search found the word on the page that holds it.
    out = subprocess.run([folio, "play", "--text", "--keys", f'F3 "{present}" Enter', image],
                         check=True, capture_output=True, text=True).stdout
    print()
    print(f"The search for `{present}` stops on a page that shows it: {present in out}.")
    markdown = a.markdown
    if markdown is None:
        markdown = os.path.join(work, "doc.md")
        with open(markdown, "wb") as f:
            f.write(markdown_text())
    readers(folio, a.manual, markdown, max(a.rounds, 11))


def side_by_side(argv, peer, rounds):
    """Medians of wall seconds of argv and peer run in turn, and the median
    and largest of argv's peak RSS, and the median of peer's."""
    ours, theirs, rss, peer_rss = [], [], [], []
    for _ in range(rounds):
        w, _, r = spawn(argv)
        ours.append(w)
        rss.append(r)
        w, _, r = spawn(peer)
        theirs.append(w)
        peer_rss.append(r)
    return (statistics.median(ours), statistics.median(theirs), statistics.median(rss), max(rss),
            statistics.median(peer_rss))


def uncache(path):
    """Drops a program's pages from the page cache, so that every build is
    read from its file alike: a copy made by cp otherwise comes back in
    larger pieces of cache than the file as the linker wrote it, and more
    of its code is mapped at each fault."""
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fsync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    finally:
        os.close(fd)


def markdown_text(limit=1 << 20):
    """The Markdown of /usr/share/doc, in order of paths, up to `limit` bytes."""
    parts, size = [], 0
    for root, dirs, files in sorted(os.walk("/usr/share/doc")):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(root, name)
            if not (name.endswith(".md") or name.endswith(".md.gz")) or os.path.islink(path):
                continue
            opener = gzip.open if name.endswith(".gz") else open
            with opener(path, "rb") as f:
                data = f.read()
            parts.append(data + b"\n\n")
            size += len(data) + 2
            if size >= limit:
                return b"".join(parts)[:limit].rsplit(b"\n", 1)[0] + b"\n"
    return b"".join(parts)


def readers(folio, manual, markdown, rounds):
    """Opening each text against its own reader writing it all out."""
    info = shutil.which("info")
    cmark = shutil.which("cmark-gfm")
    opener = gzip.open if manual.endswith(".gz") else open
    with opener(manual, "rb") as f:
        manual_bytes = len(f.read())
    uncache(folio)
    # Address randomisation moves a run's peak by about 0.15 MB: medians.
    idle = statistics.median(spawn([folio, "--version"])[2] for _ in range(5))
    print()
    print("## Opening against the texts' own readers")
    print()
    print(f"Each folio figure is the median of {rounds} runs, each run beside one of its peer, in turn. "
          "Open is `folio play FILE` (import, build and the first screen, in memory); its peak RSS "
          f"is given whole and less folio's own at rest ({idle / 1e6:.1f} MB, `folio --version`), "
          "against the text's size; the medians of the runs' peaks, and the largest.")
    print()
    print("| text | bytes | step | folio ms | peer | peer ms | folio / peer | peak RSS MB | (RSS - rest) / text "
          "| largest: RSS MB, (RSS - rest) / text | peer's peak RSS MB |")
    print("|---|---:|---|---:|---|---:|---:|---:|---:|---:|---:|")
    rows = []
    if info:
        dump = [info, "--subnodes", "-o", "/dev/null", "-f", manual]
        rows += [(os.path.basename(manual), manual_bytes, "open", [folio, "play", manual], "info --subnodes", dump),
                 (os.path.basename(manual), manual_bytes, "import",
                  [folio, "import", manual, "-o", "/dev/null"], "info --subnodes", dump)]
    else:
        print("(no `info` program: on Debian, the package info)")
    if cmark:
        plain = [cmark, "-e", "table", "-e", "strikethrough", "-e", "autolink", "-e", "tasklist",
                 "--to", "plaintext", markdown]
        size = os.path.getsize(markdown)
        rows += [(os.path.basename(markdown), size, "open", [folio, "play", markdown], "cmark-gfm --to plaintext",
                  plain),
                 (os.path.basename(markdown), size, "import", [folio, "import", markdown, "-o", "/dev/null"],
                  "cmark-gfm --to plaintext", plain)]
    for text, size, step, argv, peer_name, peer in rows:
        t, p, rss, most, peer_rss = side_by_side(argv, peer, rounds)
        print(f"| {text} | {size:,} | {step} | {t * 1000:.1f} | {peer_name} | {p * 1000:.1f} | {t / p:.2f} "
              f"| {rss / 1e6:.1f} | {(rss - idle) / size:.2f} | {most / 1e6:.1f}, {(most - idle) / size:.2f} "
              f"| {peer_rss / 1e6:.1f} |")


if __name__ == "__main__":
    main()
