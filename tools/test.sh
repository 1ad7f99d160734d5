#!/usr/bin/env bash
# Builds folio and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FOLIO_BUILD:-$root/build}
"$root/tools/build.sh"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
