#!/usr/bin/env bash
# The Windows x86-64 build: cross-compiles the program and every test with
# mingw-w64, builds the libraries it needs from Debian's source packages, and
# runs the tests under Wine inside one private X server.
#
#   tools/build-windows.sh            install, build, test
#   tools/build-windows.sh --no-test  install and build only
#
# Leaves build/windows/dist (what a Windows user gets: runtime.exe, the
# run-time DLLs SDL2.dll, OpenAL32.dll, freetype.dll and lua52.dll, and the
# licence texts of every library and font in them), the test programs, the
# DLLs in the system folder of the tests' private Wine prefix
# build/windows/wine, and a pristine prefix (build/windows/wine-pristine)
# that the end-to-end tests start theirs from. The libraries are cached by
# Debian version outside the tree, under
# ${XDG_CACHE_HOME:-~/.cache}/ombrel/windows (OM_WINDOWS_CACHE overrides), so
# a second run builds only the project. OM_JOBS caps the parallel jobs of the
# whole run.
#
# Its parts, in tools/windows: fetch.sh with apt-sources (the build
# machine's packages and Debian's source packages), recipes.sh (how each
# library is built), schedule.sh (their cache folders and the parallel
# library builds), test-run.sh with wine-run and test-summary (the Wine
# prefixes and the test run), dist.sh (the user's folder).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build/windows
cache=${OM_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ombrel/windows}
jobs=${OM_JOBS:-$(nproc 2>/dev/null || echo 4)}
host=x86_64-w64-mingw32
toolchain=$root/cmake/mingw-w64-x86_64.cmake
run_tests=1
[ "${1:-}" = "--no-test" ] && run_tests=0

say() { echo "== [$SECONDS s] $*"; }
die() { echo "build-windows: $*" >&2; exit 1; }

for part in fetch recipes schedule test-run dist; do
  . "$root/tools/windows/$part.sh"
done

"$root/tools/setup.sh"
install_host_packages
mkdir -p "$cache" "$out"
private_apt
build_all_libraries

openal_standin=OFF
dlls=("${prefix_of[sdl2]}/dll/SDL2.dll" "${prefix_of[freetype]}/dll/freetype.dll"
      "${prefix_of[lua]}/dll/lua52.dll")
if try_openal; then
  dlls+=("${prefix_of[openal]}"/dll/*.dll)
else
  why=$(head -n 1 "$cache/openal-fetch.log" 2>/dev/null || true)
  say "OpenAL Soft cannot be built: ${why:-it has no source package}"
  say "the tests use a stand-in OpenAL32.dll that opens no device"
  openal_standin=ON
fi

# The Linux Release build: warning-free like the Windows one, and its
# runtime writes the packages the Windows runtime's must equal.
say "building the Linux Release build (the reference for the packages)"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOM_WERROR=ON -DOM_BUILD_TESTS=ON \
  -DOM_BUILD_BENCHMARKS=ON >"$out/release-configure.log" ||
  { cat "$out/release-configure.log"; exit 1; }
cmake --build "$root/build/release" -j "$jobs"

say "configuring the project"
# The libraries pkg-config named are found again: a rebuilt library has a
# new folder, and the cache would keep the old one's files.
cmake -S "$root" -B "$out" -G Ninja -U 'pkgcfg_lib_*' -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  "-DOM_WINDOWS_PREFIXES=$prefixes" -DCMAKE_BUILD_TYPE=Release -DOM_WERROR=ON \
  -DOM_BUILD_BENCHMARKS=OFF -DOM_OPENAL_STANDIN=$openal_standin \
  "-DCMAKE_CROSSCOMPILING_EMULATOR=$root/tools/windows/wine-run" \
  "-DOM_HOST_BUILD=$root/build/release" "-DOM_WINE_PRISTINE_PREFIX=$out/wine-pristine" \
  >"$out/configure.log" ||
  { cat "$out/configure.log"; exit 1; }
say "building the project"
cmake --build "$out" -j "$jobs"

prepare_wine_prefixes
lay_out_dist
[ $run_tests -eq 1 ] || exit 0
run_tests_under_wine
