#!/usr/bin/env bash
# Builds what the viewer needs, the folio program with the guide compiled
# and carried in it (no tests, no benchmarks), and opens the built-in guide
# (or the arguments) in the terminal. Prints nothing when nothing changed.
# A build folder it configures itself has the MS-DOS and web viewers off,
# so that only the viewer's packages are needed; one that tools/build.sh
# configured keeps everything.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FOLIO_BUILD:-$root/build}
"$root/tools/setup.sh" viewer
# Once configured, the build runs CMake again itself when it must.
[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DFOLIO_DOS=OFF -DFOLIO_WEB=OFF \
  -DFOLIO_TESTS=OFF -DFOLIO_BENCH=OFF >/dev/null
# Ninja's lines that come when there is nothing to build, left out.
cmake --build "$build" --target folio |
  sed -e '/^ninja: no work to do\.$/d' -e '/^\[[0-9]*\/[0-9]*\] Re-checking globbed directories\.\.\.$/d' >&2
exec "$build/folio" "$@"
