#!/usr/bin/env bash
# Compiles every core source as the MS-DOS build does (16-bit, freestanding,
# with the DOS build's own flags from src/dos/compile_flags.txt) and fails
# on an error or on any undefined symbol that is neither the core's own nor
# one that the DOS runtime supplies.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cxx=${CXX_FREESTANDING:-g++}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cd "$root/src"
# The sources that src/core.cmake names, its only list.
sources=$(grep -o '[a-z_]*/[a-z_0-9]*\.cpp' core.cmake)
mapfile -t flags < dos/compile_flags.txt
for src in $sources; do
  obj="$out/$(echo "$src" | tr / _).o"
  "$cxx" "${flags[@]}" -I. -c "$src" -o "$obj"
done
ld -m elf_i386 -r -o "$out/core.o" "$out"/*.o
undefined=$(nm -u "$out/core.o" | awk '{print $2}' | grep -v -x -E 'memcpy|memmove|memset|memcmp|strlen' || true)
if [ -n "$undefined" ]; then
  echo "the core needs symbols a freestanding build lacks:" >&2
  echo "$undefined" >&2
  exit 1
fi
echo "freestanding core: $(echo "$sources" | wc -w) sources compiled, no foreign symbols"
