#!/usr/bin/env bash
# Measures the MS-DOS viewer in DOSBox (see dos_bench.cpp) and prints a
# report in Markdown. FOLIO_BUILD chooses the build folder; FOLIO_PEER a
# folio whose DOS viewer is measured beside this build's.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${FOLIO_BUILD:-$root/build}
"$root/tools/build.sh" >&2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/dos/folio_bench_dos" "$build/tests/dos/FEEDER.COM" "$build/src/dos/viewer.elf" "$work" ${FOLIO_PEER:+"$FOLIO_PEER"}
