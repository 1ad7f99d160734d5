#!/usr/bin/env bash
# Builds folio and runs every test; then the same tests built with
# AddressSanitizer and UndefinedBehaviorSanitizer, and a short run of every
# fuzz target (FOLIO_FUZZ_SECONDS each, 60 by default), any fault failing
# the run. FOLIO_QUICK=1 stops after the first suite.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FOLIO_BUILD:-$root/build}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# The count of tests that one ctest run passed (it stops the script on a failure).
run_ctest() {
  ctest --test-dir "$1" --output-on-failure -j "$(nproc)" | tee "$log"
  passed=$(sed -n 's/^100% tests passed, 0 tests failed out of \([0-9]*\)$/\1/p' "$log")
}

"$root/tools/build.sh"
run_ctest "$build"
normal=$passed
if [ "${FOLIO_QUICK:-0}" = 1 ]; then
  echo "== tests: $normal passed, 0 failed"
  exit 0
fi

echo "== the tests again, under AddressSanitizer and UndefinedBehaviorSanitizer"
FOLIO_BUILD=$build-asan "$root/tools/build.sh" -DFOLIO_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_ctest "$build-asan"
sanitized=$passed

echo "== fuzzing"
FOLIO_FUZZ_BUILD=$build-fuzz "$root/tools/fuzz.sh" all "${FOLIO_FUZZ_SECONDS:-60}"
echo "== tests: $normal passed, 0 failed; under the sanitizers $sanitized passed, 0 failed; fuzzing found no fault"
