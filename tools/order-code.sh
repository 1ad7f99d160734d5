#!/usr/bin/env bash
# Writes cmake/hot-code.txt, the functions of the folio program (symbol
# names, as the linker knows them) in the order in which common runs first
# execute them. The link lays the code out in that order
# (cmake/order_code.cmake): what a run needs sits together, and the kernel,
# which reads a program's code in 64 KB windows around each page first
# touched, reads in little of the rest.
#
#   tools/order-code.sh [BUILD_DIR]    (default build/, already built)
#
# Needs valgrind (callgrind) and half a minute. The runs, in this order:
# start-up (--version), the built-in guide played with keys and then shown
# in a terminal (a pty), an Info manual and a Markdown text opened and
# imported, the manual's source built, the image checked and searched.
# Each run is sampled every million basic blocks; a function takes its place at the first sample of
# the first run that executes it, so start-up's code comes first, then the
# viewer's, then import's and the compiler's.
#
# When to run it: after a change that moves much of the code these runs
# execute (a new reader, a renamed namespace, another compiler), then
# rebuild and compare the resident code (bench/README.md, "Code laid out
# in the order of use"). A stale list costs only layout, never
# correctness: a name the program no longer has is skipped, and functions
# the list does not name follow the listed ones.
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
open(sys.argv[2], "wb").write(bench.markdown_text(1 << 19))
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
run build --strict "$work/manual.txt" -o "$work/manual.fol"
run check "$work/manual.fol"
run play --keys 'F3 "sha512sum" Enter F4 Esc' "$work/manual.fol"

python3 - "$work" "$n" "$folio" "$out" <<'EOF'
import os, re, subprocess, sys
work, runs, folio, out = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
line = re.compile(r"^(c?ob|c?fn)=\((\d+)\)(?: (.*))?$")
# What the program defines, so that the list names only its own functions;
# by address too, for what callgrind names by its address alone.
nm = subprocess.run(["nm", "--defined-only", folio], check=True, capture_output=True, text=True).stdout
defined, at = set(), {}
for l in nm.splitlines():
    p = l.split()
    if len(p) == 3 and p[1] in "tTwW":
        defined.add(p[2])
        at.setdefault(int(p[0], 16), p[2])
# The entry point first: callgrind does not see it run.
order, seen = ["_start"], {"_start"}
for r in range(1, runs + 1):
    base = f"run{r}.out"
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
                    f = at.get(int(f, 16), f)
                if f in defined and f not in seen:
                    seen.add(f)
                    order.append(f)
with open(out, "w") as f:
    f.write("".join(name + "\n" for name in order))
print(f"order-code: {len(order)} functions of {len(defined)} in {out}")
EOF
