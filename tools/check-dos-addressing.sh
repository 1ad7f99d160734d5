#!/usr/bin/env bash
# Fails when compiled DOS code could reach data beyond 64 KB of its segment
# with 16-bit addressing, which wraps silently: a string instruction
# (movs, stos, lods, cmps, scas, ins, outs) without the 32-bit address
# prefix, or a memory operand with a 16-bit base or index register. The
# compiler emits 32-bit addressing for every other access; DOSBox does not
# enforce segment limits, so the suite there cannot see this.
# Usage: check-dos-addressing.sh OBJECT...  (the compiled C++ objects;
# start.S is written by hand and only touches the viewer's own segment)
set -euo pipefail
bad=0
for obj in "$@"; do
  found=$(objdump -d -m i8086 --no-show-raw-insn "$obj" |
    grep -E '\b(movs|stos|lods|cmps|scas|ins|outs)[bwl]?\b.*\(%(si|di)\)|\((%bx|%si|%di|%bp)(,|\))' || true)
  if [ -n "$found" ]; then
    echo "$obj: 16-bit addressing:" >&2
    echo "$found" | head -5 >&2
    bad=1
  fi
done
[ $bad -eq 0 ] && echo "DOS objects: $# compiled, every memory access with 32-bit addressing"
exit $bad
