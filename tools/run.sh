#!/usr/bin/env bash
# Builds the program and the puppet writer, packs the example game's content
# and plays it. The program is build/release/bin/runtime, the writer (which
# tools/make_example_puppets.py needs for new character colourings)
# build/release/tools/puppet_writer/om_puppet_writer.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DOM_BUILD_TESTS=OFF -DOM_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build/release --target runtime_program om_puppet_writer

game=build/game
mkdir -p "$game"
cp build/release/bin/runtime "$game/runtime"
cd "$game"
if [ -d ../../content ]; then
  ./runtime --compile ../../content
fi
exec ./runtime "$@"
