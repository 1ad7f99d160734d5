#!/usr/bin/env bash
# Builds folio and runs every test; then the same tests built with
# AddressSanitizer and UndefinedBehaviorSanitizer, and a short run of every
# fuzz target (FOLIO_FUZZ_SECONDS each, 60 by default), any fault failing
# the run. FOLIO_QUICK=1 stops after the first suite.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FOLIO_BUILD:-$root/build}
"$root/tools/build.sh"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
[ "${FOLIO_QUICK:-0}" = 1 ] && exit 0

echo "== the tests again, under AddressSanitizer and UndefinedBehaviorSanitizer"
FOLIO_BUILD=$build-asan "$root/tools/build.sh" -DFOLIO_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$build-asan" --output-on-failure -j "$(nproc)"

echo "== fuzzing"
FOLIO_FUZZ_BUILD=$build-fuzz "$root/tools/fuzz.sh" all "${FOLIO_FUZZ_SECONDS:-60}"
