#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for a fixed time, several at once
# where the cores allow. Fails when any target finds a crash, a leak, a hang
# or an input over its budget; what it found is left in
# build/fuzz/runs/findings/NAME/, to go into fuzz/regressions/NAME/ once mended.
#
#   tools/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]    (60 s each, every target)
#
# OM_JOBS caps the parallel jobs on a shared machine: the build's, and the
# targets run at once. OM_FUZZ_JOBS sets how many targets run at once
# (default: OM_JOBS, else three quarters of the cores, at least one).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift $(( $# > 0 ? 1 : 0 ))
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(pak puppet json dialogue image audio)
cores=$(nproc 2>/dev/null || echo 4)
limit=${OM_JOBS:-$cores}
jobs=${OM_FUZZ_JOBS:-${OM_JOBS:-$(( cores * 3 / 4 > 0 ? cores * 3 / 4 : 1 ))}}
(( jobs <= limit )) || jobs=$limit
build=build/fuzz
runs=$build/runs

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DOM_FUZZ=ON -DOM_BUILD_TESTS=OFF -DOM_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "$limit" --target "${targets[@]/#/fuzz_}"

# The budget of the regression runs (fuzz/regression_main.cpp): no single
# allocation over 1 GiB, at most 2 GiB resident; 10 s an input here, where
# the build is optimised (60 s in the slower debug and sanitizer builds).
budget=(-rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=10)
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy LP_NUM_THREADS=2
export ASAN_OPTIONS=detect_leaks=1:detect_odr_violation=0
# libFuzzer looks for leaks after single inputs, while the thread-local
# tables of the puppet library are alive: the leak check must scan them
# (clang's checker does so safely, unlike the tests' gcc one).
export LSAN_OPTIONS=suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
symbolizer=/usr/lib/llvm-14/bin/llvm-symbolizer
[ -x "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH=$symbolizer

run_target() {
  local name=$1
  local corpus=$runs/corpus/$name findings=$runs/findings/$name result
  mkdir -p "$corpus" "$findings"
  rm -f "$findings"/* "$runs/$name.status"
  local seeds=()
  mapfile -t seeds < "$build/fuzz/fuzz_$name.corpus"
  local dictionary=()
  [ -f "fuzz/$name.dict" ] && dictionary=(-dict="fuzz/$name.dict")
  # Standard output is the game's log: closed, so that only libFuzzer's report remains.
  "$build/fuzz/fuzz_$name" "${budget[@]}" "${dictionary[@]}" -max_total_time="$seconds" \
    -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$findings/" \
    "$corpus" "${seeds[@]}" > "$runs/$name.log" 2>&1 && result=0 || result=$?
  echo "$result" > "$runs/$name.status"
}

start=$SECONDS
running=0
for name in "${targets[@]}"; do
  if (( running >= jobs )); then
    wait -n
    running=$((running - 1))
  fi
  run_target "$name" &
  running=$((running + 1))
done
wait

failed=0
for name in "${targets[@]}"; do
  result=$(cat "$runs/$name.status" 2>/dev/null || echo "no status")
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$runs/$name.log" | tail -1)
  found=$(find "$runs/findings/$name" -type f | wc -l)
  if [ "$result" != 0 ] || (( found != 0 )); then
    failed=1
    echo "fuzz_$name: FAILED (exit $result, $found finding(s) in $runs/findings/$name)"
    grep -E "^(==[0-9]+==ERROR|SUMMARY|fuzz finding|.*runtime error)" "$runs/$name.log" | head -5 || true
  else
    echo "fuzz_$name: ${executions:-0} executions, nothing found"
  fi
done
echo "Fuzzing took $((SECONDS - start)) s."
exit $failed
