#!/usr/bin/env bash
# Builds folio and runs every test; then the same tests built with CMake's
# default generator (Unix Makefiles), the folio program built with every
# option off as a packager may build it, the tests built with
# AddressSanitizer and UndefinedBehaviorSanitizer, and a short run of every
# fuzz target (FOLIO_FUZZ_SECONDS each, 60 by default), any fault failing
# the run, and bench/doubling.py, which fails when a command's time grows
# faster than its input. FOLIO_QUICK=1 stops after the first suite.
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

echo "== the tests again, built with Unix Makefiles"
cmake -S "$root" -B "$build-make" -G "Unix Makefiles" >/dev/null
cmake --build "$build-make" -j "$(nproc)" >/dev/null
run_ctest "$build-make"
make_passed=$passed

echo "== folio with FOLIO_DOS, FOLIO_WEB, FOLIO_TESTS and FOLIO_BENCH off"
lean=$build-lean
cmake -S "$root" -B "$lean" -G Ninja -DFOLIO_DOS=OFF -DFOLIO_WEB=OFF -DFOLIO_TESTS=OFF -DFOLIO_BENCH=OFF \
  >"$lean.log" 2>&1 || { cat "$lean.log"; exit 1; }
cmake --build "$lean" -- -v >>"$lean.log" 2>&1 || { cat "$lean.log"; exit 1; }
# Neither the other systems' compilers nor the test and benchmark libraries.
if grep -n -E 'em\+\+|-m16|gtest|benchmark' "$lean/compile_commands.json" "$lean.log"; then
  echo "the build with every option off used what it must not" >&2
  exit 1
fi
guide=$("$lean/folio" play --text)
grep -q "Guide de l'utilisateur" <<<"$guide"
expect_refusal() {
  local want=$1 out status=0
  shift
  out=$("$lean/folio" "$@" 2>&1) || status=$?
  if [ "$status" != 2 ] || [ "$out" != "$want" ]; then
    printf 'folio %s: status %s, said:\n%s\nwanted status 2 and:\n%s\n' "$*" "$status" "$out" "$want" >&2
    exit 1
  fi
}
expect_refusal "folio build: this folio was built without the MS-DOS viewer; --dos is not available" \
  build "$root/docs/guide.txt" --dos -o "$lean/guide.exe"
expect_refusal "folio export: this folio was built without the web viewer; --web is not available" \
  export --web "$lean/builtin.fol" -o "$lean/guide.html"
[ ! -e "$lean/guide.exe" ] && [ ! -e "$lean/guide.html" ]
echo "built without em++, -m16, GoogleTest or Google Benchmark; build --dos and export --web refuse"

echo "== the tests again, under AddressSanitizer and UndefinedBehaviorSanitizer"
FOLIO_BUILD=$build-asan "$root/tools/build.sh" -DFOLIO_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_ctest "$build-asan"
sanitized=$passed

echo "== fuzzing"
FOLIO_FUZZ_BUILD=$build-fuzz "$root/tools/fuzz.sh" all "${FOLIO_FUZZ_SECONDS:-60}"
echo "== time against size: each hostile shape of input at n and 2n"
python3 "$root/bench/doubling.py" "$build"
echo "== tests: $normal passed, 0 failed; with Make $make_passed passed, 0 failed; under the sanitizers $sanitized passed, 0 failed; fuzzing found no fault; time grows linearly with every shape of input"
