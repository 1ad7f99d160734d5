#!/usr/bin/env bash
# Writes cmake/hot-code.txt, the functions that common runs of the folio
# program execute (symbol names, as the linker knows them), in the order
# that the link then lays them out in (cmake/order_code.cmake): what a run
# needs sits together, and the kernel, which reads a program's code in
# 64 KB windows around each page first touched, reads in little of the
# rest.
#
#   tools/order-code.sh [BUILD_DIR]    (default build/, already built)
#
# Needs valgrind (callgrind) and a minute. The runs: start-up
# (--version), the built-in guide played with keys and shown in a terminal
# (a pty), an Info manual and a Markdown text opened and imported, a
# manual in several files imported, the manual's source built, the image
# checked and searched. The functions that the same runs execute make a
# block, its functions in order of first use (each run sampled every
# million basic blocks); the blocks start in order of first use and are
# then moved one at a time wherever the runs touch fewer 64 KB windows in
# all (the program loads at a multiple of 64 KB, so the windows fall on the
# code as on its addresses), so that the code of each run lies as much in
# one piece as the others let it. The read-only data that those functions
# name follows the same order.
#
# When to run it: after a change to the code these runs execute (a new
# reader, functions renamed or grown by kilobytes), then rebuild and
# compare the resident code (bench/README.md, "Code laid out in the order
# of use"); before a release in any case. A stale list costs only layout,
# never correctness: a name the program no longer has is skipped, and
# functions the list does not name follow the listed ones.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
folio=$build/folio
out=$root/cmake/hot-code.txt
command -v valgrind >/dev/null || { echo "order-code: needs valgrind (Debian: valgrind)" >&2; exit 1; }
command -v script >/dev/null || { echo "order-code: needs script (Debian: bsdutils)" >&2; exit 1; }
[ -x "$folio" ] || { echo "order-code: no $folio: build first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
manual=/usr/share/info/coreutils.info.gz
[ -f "$manual" ] || manual=$(ls /usr/share/info/*.info.gz | head -1)
# The Markdown of the system, as the import benchmark puts it together.
python3 - "$root/bench/import.py" "$work/text.md" <<'EOF'
import importlib.util, sys
spec = importlib.util.spec_from_file_location("bench_import", sys.argv[1])
bench = importlib.util.module_from_spec(spec)
spec.loader.exec_module(bench)
open(sys.argv[2], "wb").write(bench.markdown_text())
EOF

n=0
# run ARGS...: one sampled run of folio, in the work folder.
run() {
  n=$((n + 1))
  (cd "$work" && valgrind --tool=callgrind --demangle=no --dump-every-bb=1000000 \
    --callgrind-out-file="$work/run$n.out" "$folio" "$@" >/dev/null 2>"$work/run$n.log" </dev/null) ||
    { echo "order-code: folio $* failed under callgrind ($work/run$n.log):" >&2; tail -5 "$work/run$n.log" >&2; exit 1; }
}
# in_terminal BYTES...: the viewer in a pty on the built-in guide, each
# argument typed a second after the one before (the last should quit).
in_terminal() {
  n=$((n + 1))
  local cmd="valgrind --tool=callgrind --demangle=no --dump-every-bb=1000000"
  cmd+=" --callgrind-out-file=$work/run$n.out $folio 2>$work/run$n.log"
  (for keys in "$@"; do sleep 1; printf "$keys"; done; sleep 5) |
    TERM=xterm-256color timeout 60 script -qec "$cmd" /dev/null >/dev/null ||
    { echo "order-code: the viewer in a terminal did not quit ($work/run$n.log)" >&2; exit 1; }
}

run --version
run play --keys "Tab Tab Enter Esc PgDn PgDn PgUp Home End F2 Esc F1 Esc Down Up Enter Esc"
in_terminal '\t\t\r' '\e[6~' '\e' '\eOQ' '\e' q
run play --keys "Tab Enter PgDn Esc" "$manual"
run play --keys "Tab Enter PgDn Esc" "$work/text.md"
run import "$manual" -o "$work/manual.txt"
run import "$work/text.md" -o "$work/text.txt"
# A manual in several files.
split=$(ls /usr/share/info/*.info-1.gz 2>/dev/null | head -1)
[ -z "$split" ] || run import "${split%-1.gz}.gz" -o "$work/split.txt"
run build --strict "$work/manual.txt" -o "$work/manual.fol"
run check "$work/manual.fol"
run play --keys 'F3 "sha512sum" Enter F4 Esc' "$work/manual.fol"

python3 - "$work" "$n" "$folio" "$out" <<'EOF'
import bisect, os, random, re, subprocess, sys
work, runs, folio, out = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
line = re.compile(r"^(c?ob|c?fn)=\((\d+)\)(?: (.*))?$")
# What the program defines (so that the list names only its own
# functions), where and how large; by address too, for what callgrind names
# by its address alone. A local name may be in several files (a static
# constructor, a compiler's clone): the link places all of them together.
nm = subprocess.run(["nm", "-S", "--defined-only", folio], check=True, capture_output=True, text=True).stdout
places, named = {}, {}
for l in nm.splitlines():
    p = l.split()
    if len(p) >= 3 and p[-2] in "tTwW":
        places.setdefault(p[-1], {})[int(p[0], 16)] = int(p[1], 16) if len(p) == 4 else 0
        named.setdefault(int(p[0], 16), p[-1])
# Every function's first use and the runs that use it. The entry point is
# in every run, though callgrind does not see it run.
first, used = {"_start": 0}, {"_start": set(range(runs))}
for r in range(runs):
    base = f"run{r + 1}.out"
    # The samples in order, the last (the one without a number) at the end.
    parts = sorted((f for f in os.listdir(work) if f.startswith(base + ".")), key=lambda f: int(f.rsplit(".", 1)[1]))
    obs, fns, ob = {}, {}, None
    for part in parts + [base]:
        for l in open(os.path.join(work, part), errors="replace"):
            m = line.match(l.rstrip("\n"))
            if not m:
                continue
            kind, num, name = m.groups()
            table = obs if kind.endswith("ob") else fns
            if name:
                table[num] = name
            if kind == "ob":
                ob = obs[num]
            elif kind == "fn" and ob == folio:
                f = fns[num]
                if f.startswith("0x"):
                    f = named.get(int(f, 16), f)
                if f in places:
                    first.setdefault(f, len(first))
                    used.setdefault(f, set()).add(r)
# The functions that the same runs use make a block, in order of first use.
blocks = {}
for f in sorted(first, key=first.get):
    blocks.setdefault(frozenset(used[f]), []).append(f)
blocks = list(blocks.items())
# Each function has a section of its own, aligned to 16 bytes; two names
# of the same code (a constructor's) count once.
counted = set()
nbytes = []
for _, fs in blocks:
    nbytes.append(0)
    for f in fs:
        for at, n in places[f].items():
            if at not in counted:
                counted.add(at)
                nbytes[-1] += -(-max(n, 1) // 16) * 16


# The program is loaded at a multiple of 64 KB, so the windows fall on
# its code as they fall on the addresses: the code starts where the
# program's .text does (the list changes nothing before it).
sections = subprocess.run(["readelf", "-SW", folio], check=True, capture_output=True, text=True).stdout
text = re.search(r"\] \.text +PROGBITS +([0-9a-f]+)", sections)
# Counted there and up to 8 KB either way, so that the list stays good
# while the code and data before it grow or shrink a little.
phase = int(text.group(1), 16) % (1 << 16)
SHIFTS = range(-8192, 8193, 2048)


def windows(order, shifts=SHIFTS):
    """How many 64 KB windows the runs touch in all, the blocks in this
    order, summed over the code's possible starts."""
    total = 0
    for shift in shifts:
        touched, offset = [set() for _ in range(runs)], phase + shift
        for b in order:
            for r in blocks[b][0]:
                touched[r].update(range(offset >> 16, ((offset + nbytes[b] - 1) >> 16) + 1))
            offset += nbytes[b]
        total += sum(len(t) for t in touched)
    return total


# The blocks in order of first use, then each move of one block kept when
# the runs touch no more windows after it, from four series of moves the
# one that ends lowest: each run's code ends up as much in one piece as the
# other runs let it.
def arrange(seed):
    order = list(range(len(blocks)))
    cost = windows(order)
    rand = random.Random(seed)
    for _ in range(20000):
        i = rand.randrange(len(order))
        j = rand.randrange(len(order))
        b = order.pop(i)
        order.insert(j, b)
        c = windows(order)
        if c <= cost:
            cost = c
        else:
            order.pop(j)
            order.insert(i, b)
    return cost, order


start = windows(range(len(blocks)), [0])
cost, order = min((arrange(seed) for seed in range(4)), key=lambda co: co[0])
functions = [name for b in order for name in blocks[b][1]]

# The read-only data that these functions name, in the same order, before
# the rest of it (the tables of what the runs do not do): what the code
# reads of it then lies together too. Data reached only through a pointer
# is not seen; an object of 4 KB or more (the built-in document, the
# viewers for other systems that folio carries) is left where it is: the
# code that names it reads little of it, if anything.
rodata = re.search(r"\] \.rodata +PROGBITS +([0-9a-f]+) [0-9a-f]+ ([0-9a-f]+)", sections)
low = int(rodata.group(1), 16)
high = low + int(rodata.group(2), 16)
objects = []
for l in nm.splitlines():
    p = l.split()
    if len(p) == 4 and p[2] in "rRVu" and low <= int(p[0], 16) < high and int(p[1], 16) < 4096:
        objects.append((int(p[0], 16), int(p[1], 16), p[3]))
objects.sort()
starts = [o[0] for o in objects]
named_data = {}
code = subprocess.run(["objdump", "-d", "--no-show-raw-insn", folio], check=True, capture_output=True, text=True).stdout
current = None
for l in code.splitlines():
    m = re.match(r"^[0-9a-f]+ <(.+)>:$", l)
    if m:
        current = named_data.setdefault(m.group(1), [])
        continue
    m = re.search(r"# ([0-9a-f]+) <", l)
    if m and current is not None:
        at = int(m.group(1), 16)
        i = bisect.bisect_right(starts, at) - 1
        if i >= 0 and at < objects[i][0] + max(objects[i][1], 1):
            current.append(objects[i][2])
data, seen = [], set()
for f in functions:
    for d in named_data.get(f, []):
        if d not in seen:
            seen.add(d)
            data.append(d)
# The names of types, which dynamic_cast compares (the library's facets
# at the first use of a locale), are reached through their typeinfo: all
# of them follow (some 10 KB).
data += [o[2] for o in objects if o[2].startswith("_ZTS") and o[2] not in seen]
with open(out, "w") as f:
    f.write("".join(name + "\n" for name in functions + data))
print(f"order-code: {len(first)} functions of {len(places)} in {out}, and {len(data)} objects of "
      f"read-only data; the {runs} runs touch {windows(order, [0])} windows of 64 KB of code in all "
      f"({start} in order of first use)")
EOF
