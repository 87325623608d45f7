#!/usr/bin/env bash
# Builds and runs every test twice: in a debug build, then in a build with
# AddressSanitizer and UndefinedBehaviorSanitizer. Warnings are errors.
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

run_suite build/debug -DCMAKE_BUILD_TYPE=Debug
run_suite build/asan -DCMAKE_BUILD_TYPE=Debug -DOM_SANITIZE=ON -DOM_BUILD_BENCHMARKS=OFF

# The music worker is the one thread besides the main one: its tests, and
# the script functions that start and stop it, run under ThreadSanitizer as well.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOM_WERROR=ON -DOM_TSAN=ON \
  -DOM_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build/tsan -j "$jobs" --target engine_audio_music_test engine_audio_sound_test \
  engine_audio_device_test runtime_scripting_api_test
ctest --test-dir build/tsan -j "$jobs" --output-on-failure --timeout 300 -L audio
ctest --test-dir build/tsan -j "$jobs" --output-on-failure --timeout 300 \
  -R '^runtime_scripting_api_test\.ScriptAudioWithAudio\.'
echo "All tests passed (debug, sanitizer and thread-sanitizer builds)."
