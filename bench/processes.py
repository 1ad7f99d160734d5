#!/usr/bin/env python3
"""Whole-process benchmarks of folio, each against a peer run in the same
session: opening a document, peak memory, the core's page change (from the
Google Benchmark program), the bytes written to a terminal per event and
the latency from a key to the end of its screen output.

usage: processes.py BUILD_DIR DOCUMENT_DIR [--rounds N] [--only SECTION,...]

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
import signal
import statistics
import struct
import subprocess
import sys
import termios
import time

SECTIONS = ("open", "memory", "page", "terminal", "latency")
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


def which(name):
    for d in os.environ.get("PATH", "").split(os.pathsep):
        p = os.path.join(d, name)
        if os.access(p, os.X_OK):
            return p
    sys.exit(f"{name} not found")


def ms(s):
    return f"{s * 1000:.2f}"


def ratio(a, b):
    return f"{a / b:.2f}" if b > 0 else "-"


class Bench:
    def __init__(self, build, docs, rounds):
        self.build = build
        self.folio = os.path.join(build, "folio")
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

    # --- Open and memory --------------------------------------------------
    def measure_open(self):
        """folio play with an empty script against wc -l and a memchr pass
        over the same bytes, interleaved round by round."""
        for name, path, arg in self.documents:
            folio = [self.folio, "play"] + ([arg] if arg else [])
            runs = {"folio": folio, "wc": [self.wc, "-l", path], "memchr": [self.memchr, path],
                    "read": [self.read, path]}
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
              "and folio's own read of the file into memory with nothing after it.\n")
        print("| document | size | folio wall ms | wc -l | memchr | read only "
              "| folio / wc -l | folio / memchr | folio / read only | folio process ms "
              "| folio / wc -l (process) |")
        print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
        for name, (path, got) in self.open_results.items():
            med = {k: (statistics.median(r[0] for r in v), statistics.median(r[1] for r in v))
                   for k, v in got.items()}
            size = os.path.getsize(path)
            print(f"| {name} | {size:,} | {ms(med['folio'][0])} | {ms(med['wc'][0])} "
                  f"| {ms(med['memchr'][0])} | {ms(med['read'][0])} "
                  f"| {ratio(med['folio'][0], med['wc'][0])} "
                  f"| {ratio(med['folio'][0], med['memchr'][0])} "
                  f"| {ratio(med['folio'][0], med['read'][0])} | {ms(med['folio'][1])} "
                  f"| {ratio(med['folio'][1], med['wc'][1])} |")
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

    # --- Page change in the core ------------------------------------------
    def report_page(self):
        out = subprocess.run([self.core, "--benchmark_format=json", "--benchmark_min_time=0.2"],
                             check=True, capture_output=True, text=True).stdout
        runs = json.loads(out)["benchmarks"]
        table = {}
        labels = []
        for r in runs:
            bench = r["name"].split("/")[0].removeprefix("BM_")
            label = r.get("label", "")
            if label not in labels:
                labels.append(label)
            table.setdefault(bench, {})[label] = r["cpu_time"] * {"ns": 1, "us": 1e3}[r["time_unit"]]
        print("## Page change: time in the core per change\n")
        print("The handler and its `finish` as the main loop runs them, over the headless platform;"
              " a run of links visits pages spread over the whole document.\n")
        print("| change | " + " | ".join(f"{l} ns" for l in labels) +
              f" | {labels[-1]} / {labels[-2]} | {labels[-1]} / {labels[0]} |")
        print("|---|" + "---:|" * (len(labels) + 2))
        for bench, t in table.items():
            cells = " | ".join(f"{t[l]:.0f}" for l in labels)
            print(f"| {bench} | {cells} | {ratio(t[labels[-1]], t[labels[-2]])} "
                  f"| {ratio(t[labels[-1]], t[labels[0]])} |")
        print()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("docs")
    ap.add_argument("--rounds", type=int, default=15)
    ap.add_argument("--only", default=",".join(SECTIONS))
    a = ap.parse_args()
    global MEASURE
    MEASURE = os.path.join(os.path.abspath(a.build), "bench/viewer/folio_bench_measure")
    b = Bench(os.path.abspath(a.build), os.path.abspath(a.docs), a.rounds)
    only = a.only.split(",")
    for s in only:
        if s not in SECTIONS:
            sys.exit(f"unknown section {s}; one of {', '.join(SECTIONS)}")
    if "open" in only:
        b.measure_open()
        b.report_open()
    if "memory" in only:
        b.report_memory()
    if "page" in only:
        b.report_page()


if __name__ == "__main__":
    main()
