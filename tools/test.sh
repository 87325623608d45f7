#!/usr/bin/env bash
# Builds and runs every test twice: in a debug build (which also runs
# clang-tidy over the sources, tools/tidy.sh), then in a build with
# AddressSanitizer and UndefinedBehaviorSanitizer; then the tests that start
# threads of their own a third time, under ThreadSanitizer. Warnings are errors.
set -euo pipefail
cd "$(dirname "$0")/.."

# OM_JOBS caps the parallel jobs on a shared machine.
jobs=${OM_JOBS:-$(nproc 2>/dev/null || echo 4)}

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DOM_WERROR=ON -DOM_BUILD_BENCHMARKS=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 300
}

run_suite build/debug -DCMAKE_BUILD_TYPE=Debug -DOM_TIDY=ON
run_suite build/asan -DCMAKE_BUILD_TYPE=Debug -DOM_TIDY=OFF -DOM_SANITIZE=ON -DOM_BUILD_BENCHMARKS=OFF

# Every test program that starts a thread of its own (its source declares
# the need "threads": tests/support/needs.hpp) runs under ThreadSanitizer as well.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOM_WERROR=ON -DOM_TSAN=ON \
  -DOM_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build/tsan -j "$jobs" --target om_thread_tests
ctest --test-dir build/tsan -j "$jobs" --output-on-failure --timeout 300 -L threads
echo "All tests passed (debug, sanitizer and thread-sanitizer builds)."
