#!/usr/bin/env bash
# Configures and builds folio in build/ (or $FOLIO_BUILD).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FOLIO_BUILD:-$root/build}
"$root/tools/setup.sh"
cmake -S "$root" -B "$build" -G Ninja "$@" >/dev/null
cmake --build "$build"
