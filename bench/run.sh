#!/usr/bin/env bash
# Builds folio and runs every benchmark, printing one report in Markdown:
# opening documents, peak memory, the core's page changes and start-up
# scans, bytes written to a terminal per event and key-to-screen latency
# (bench/processes.py), then the search's pass (bench/search).
#   bash bench/run.sh [--rounds N] [--only open,memory,page,terminal,latency]
# FOLIO_BUILD chooses the build folder (build/ by default); FOLIO_BENCH_SEARCH=0
# leaves the search out, FOLIO_BENCH_IMPORT=0 the import of an Info manual
# (bench/import.py), FOLIO_BENCH_DOS=0 the DOS viewer in DOSBox,
# FOLIO_BENCH_WEB=0 the web viewer and the static site in Chromium
# (bench/web.mjs).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FOLIO_BUILD:-$root/build}
"$root/tools/build.sh" >&2
docs=$build/bench-docs
mkdir -p "$docs"
# The same bytes on every run: builtin.fol and two generated documents.
"$build/bench/viewer/folio_bench_documents" "$docs" 10000 65535
python3 "$root/bench/processes.py" "$build" "$docs" "$@"
if [ "${FOLIO_BENCH_SEARCH:-1}" != 0 ]; then
  echo "## Search"
  echo
  echo '```'
  "$build/bench/search"
  echo '```'
fi
manual=/usr/share/info/coreutils.info.gz
if [ "${FOLIO_BENCH_IMPORT:-1}" != 0 ] && [ -e "$manual" ]; then
  echo
  python3 "$root/bench/import.py" "$build" "$manual"
fi
if [ "${FOLIO_BENCH_DOS:-1}" != 0 ]; then
  echo
  work=$(mktemp -d)
  "$build/bench/dos/folio_bench_dos" "$build/tests/dos/FEEDER.COM" "$build/src/dos/viewer.elf" "$work"
  rm -rf "$work"
fi
if [ "${FOLIO_BENCH_WEB:-1}" != 0 ]; then
  echo
  echo "## In the browser"
  echo
  FOLIO="$build/folio" node "$root/bench/web.mjs"
fi
