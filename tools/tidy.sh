#!/usr/bin/env bash
# Runs clang-tidy, with the checks of .clang-tidy, over every source of the
# libraries and the program (omath, platform, engine, puppet library, runtime,
# app) as the build at BUILD_DIR compiles them. Fails on any finding.
# Usage: tools/tidy.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: tools/tidy.sh BUILD_DIR}
jobs=${OM_JOBS:-3}

tidy=$(command -v run-clang-tidy-14 || command -v run-clang-tidy || true)
[ -n "$tidy" ] || { echo "tidy: run-clang-tidy is not installed (tools/setup.sh installs it)" >&2; exit 1; }
[ -f "$build/compile_commands.json" ] || { echo "tidy: $build has no compile_commands.json" >&2; exit 1; }

# clang 14 lacks the builtin that libstdc++ 12's std::source_location needs;
# the fuzzing build's stand-in fills it in here as well. The filter only
# drops clang-tidy's counts of what it suppressed; its status is the result.
set +e
"$tidy" -p "$build" -j "$jobs" -quiet \
  -extra-arg=-include -extra-arg="$root/fuzz/source_location_shim.hpp" \
  "^$root/(omath|platform|source|ombrel)/.*\\.cpp\$" 2>&1 |
  grep -v -E '^(Suppressed [0-9]+ warnings|Use -header-filter|[0-9]+ warnings? (and [0-9]+ errors? )?generated)'
status=("${PIPESTATUS[@]}")
exit "${status[0]}"
