#!/usr/bin/env bash
# Configures and builds folio in build/ (or $FOLIO_BUILD), everything, in
# a build folder that tools/run.sh may have configured with less.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FOLIO_BUILD:-$root/build}
"$root/tools/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DFOLIO_DOS=ON -DFOLIO_WEB=ON -DFOLIO_TESTS=ON -DFOLIO_BENCH=ON \
  "$@" >/dev/null
cmake --build "$build"
