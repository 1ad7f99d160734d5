#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs them.
#   tools/fuzz.sh TARGET|all [SECONDS]   fuzz each target for SECONDS (60)
#   tools/fuzz.sh seeds                  rewrite the seed files in fuzz/corpus
# Targets run side by side, as many at once as there are processors. New
# inputs go to BUILD/corpus/TARGET, faults to BUILD/artifacts/TARGET; any
# fault fails the run. BUILD is $FOLIO_FUZZ_BUILD, else $FOLIO_BUILD-fuzz,
# else build-fuzz.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FOLIO_FUZZ_BUILD:-${FOLIO_BUILD:-$root/build}-fuzz}
what=${1:-all}
seconds=${2:-60}

"$root/tools/setup.sh"
CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DFOLIO_FUZZ=ON -DFOLIO_TESTS=OFF -DFOLIO_BENCH=OFF \
  -DFOLIO_DOS=OFF -DFOLIO_WEB=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"

targets=$(sed -n 's/^set(FOLIO_FUZZ_TARGETS \(.*\))$/\1/p' "$root/fuzz/CMakeLists.txt")
if [ "$what" = seeds ]; then
  "$build/fuzz/folio_fuzz_seeds" "$root/fuzz/corpus"
  # The source format's own example.
  awk '/^## A complete small example/ {on = 1} on && /^```$/ {if (inside) exit; inside = 1; next}
       inside {print}' "$root/docs/format.md" >"$root/fuzz/corpus/compiler/guide.txt"
  exit 0
fi
if [ "$what" != all ]; then
  case " $targets " in
    *" $what "*) targets=$what ;;
    *) echo "fuzz.sh: no target '$what' (targets: $targets)" >&2; exit 2 ;;
  esac
fi

run_one() {
  # An input of these lengths takes milliseconds: two seconds is a run gone
  # wrong (a loop, or work that grows with the square of the input), not a
  # slow machine. Time against size proper is bench/doubling.py's, which
  # the test command runs after the fuzzing. -rss_limit_mb below bounds
  # memory, the sanitizer's included.
  local t=$1 log=$build/logs/$1.log extra=(-timeout=2)
  # The built-in guide and its source, seeds, would set the input length to
  # 26 and 33 KB: shorter inputs run five (image) and fifteen (compiler)
  # times as often for the same coverage. A document at the format's limits
  # takes the tools' model seconds: a longer timeout, and the short inputs
  # run more often.
  case $t in
    image) extra+=(-max_len=8192) ;;
    compiler) extra+=(-max_len=1024) ;;
    model) extra=(-timeout=60 -entropic_scale_per_exec_time=1) ;;
    # Texts to import: long enough for the hostile seeds (nesting thousands
    # deep, a gzip bomb past the targets' 8 MB limit).
    markdown|info) extra=(-timeout=5 -max_len=16384) ;;
  esac
  mkdir -p "$build/corpus/$t" "$build/artifacts/$t"
  # The repository's corpus is read; new inputs go to the build's.
  if "$build/fuzz/fuzz_$t" "$build/corpus/$t" "$root/fuzz/corpus/$t" \
      -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$t/" "${extra[@]}" >"$log" 2>&1; then
    echo "fuzz $t: $(sed -n 's/^stat::number_of_executed_units: *//p' "$log") executions" \
      "in ${seconds}s, corpus $(ls "$build/corpus/$t" | wc -l) inputs, no fault"
  else
    echo "fuzz $t: FAULT; log $log, input in $build/artifacts/$t/" >&2
    grep -E 'ERROR|SUMMARY|check failed|runtime error|Test unit written' "$log" | head -20 >&2
    return 1
  fi
}

mkdir -p "$build/logs"
jobs_max=$(nproc)
pids=()
names=()
status=0
for t in $targets; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs_max" ]; do wait -n || status=1; done
  run_one "$t" &
  pids+=($!)
  names+=("$t")
done
for p in "${pids[@]}"; do wait "$p" || status=1; done
exit $status
