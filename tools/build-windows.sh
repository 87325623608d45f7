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
# licence texts of every library in them), the test programs, the DLLs in the
# system folder of the tests' private Wine prefix build/windows/wine, and a
# pristine prefix (build/windows/wine-pristine) that the end-to-end tests
# start theirs from. The libraries are cached by Debian version outside the
# tree, under ${XDG_CACHE_HOME:-~/.cache}/ombrel/windows (OM_WINDOWS_CACHE
# overrides), so a second run builds only the project. OM_JOBS caps the
# parallel jobs of the whole run.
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

# Debian packages of the build machine

# Besides tools/setup.sh's packages: those give the Linux build, and the
# OpenGL and OpenAL headers the cross build takes its types from.
host_packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev
  wine wine64 dpkg-dev autoconf automake libtool make nasm
)

install_host_packages() {
  local missing=() package
  for package in "${host_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return
  say "installing ${missing[*]}"
  local sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get update -qq || true
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
}

# Source packages through a private apt configuration: its deb-src lines are
# the machine's own Debian sources, its lists live in the cache, and the
# system's lists are never touched. A library the machine's release lacks
# can come from another suite of the same archives, through a configuration
# of its own ($cache/apt-SUITE), so that no other library changes version.

# write_source_lines [SUITE]: the deb-src lines of the machine's Debian
# sources; with SUITE, those of its release suites with SUITE in their place.
write_source_lines() {
  python3 - "$@" <<'EOF'
import glob, sys

other_suite = sys.argv[1] if len(sys.argv) > 1 else None

def debian(uri, signed_by):
    return "debian" in uri or "debian-archive-keyring" in signed_by

lines, suites = [], []
for name in sorted(glob.glob("/etc/apt/sources.list") + glob.glob("/etc/apt/sources.list.d/*.list")):
    for line in open(name):
        words = line.split("#", 1)[0].split()
        if len(words) < 3 or words[0] != "deb":
            continue
        options = ""
        if words[1].startswith("["):
            end = next(i for i, w in enumerate(words) if w.endswith("]"))
            options, words = " ".join(words[1:end + 1]), [words[0]] + words[end + 1:]
        if debian(words[1], options):
            lines.append(" ".join(["deb-src", options] + words[1:]).replace("  ", " "))
            suites.append(words[2])
for name in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
    for stanza in open(name).read().split("\n\n"):
        fields = {}
        for line in stanza.splitlines():
            if line.startswith("#") or ":" not in line or line[0].isspace():
                continue
            key, value = line.split(":", 1)
            fields[key.strip().lower()] = value.strip()
        if "deb" not in fields.get("types", "").split() or fields.get("enabled", "yes") == "no":
            continue
        signed = fields.get("signed-by", "")
        options = f"[signed-by={signed}] " if signed else ""
        for uri in fields.get("uris", "").split():
            if not debian(uri, signed):
                continue
            for suite in fields.get("suites", "").split():
                lines.append(f"deb-src {options}{uri} {suite} {fields.get('components', '')}")
                suites.append(suite)
if other_suite:
    # A release suite names no update or security channel.
    lines = [line.replace(f" {suite} ", f" {other_suite} ", 1)
             for line, suite in zip(lines, suites) if "-" not in suite and "security" not in line]
    lines = list(dict.fromkeys(lines))
if not lines:
    sys.exit("no Debian package source in /etc/apt")
print("\n".join(lines))
EOF
}

# private_apt [SUITE]: makes the configuration current and sets apt_dir to it.
private_apt() {
  apt_dir=$cache/apt${1:+-$1}
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
  write_source_lines "$@" >"$apt_dir/sources.list.new"
  cat >"$apt_dir/apt.conf" <<EOF
Dir::Etc::SourceList "$apt_dir/sources.list";
Dir::Etc::SourceParts "$apt_dir/parts";
Dir::State::Lists "$apt_dir/lists";
Dir::Cache "$apt_dir/cache";
Dir::Cache::pkgcache "";
Dir::Cache::srcpkgcache "";
APT::Sandbox::User "root";
EOF
  # The index is fetched again when the sources change or once a day.
  if ! cmp -s "$apt_dir/sources.list.new" "$apt_dir/sources.list" ||
     [ -z "$(find "$apt_dir/lists" -maxdepth 1 -name '*Sources*' -mtime -1 -print -quit)" ]; then
    mv "$apt_dir/sources.list.new" "$apt_dir/sources.list"
    say "fetching the source package index${1:+ of $1}"
    APT_CONFIG=$apt_dir/apt.conf apt-get update -qq
  fi
  rm -f "$apt_dir/sources.list.new"
}

papt() { APT_CONFIG=$apt_dir/apt.conf "$@"; }

# The suite whose index lists this version of a source package.
source_suite() {
  papt apt-cache madison "$1" 2>/dev/null | awk -F'|' -v version="$2" '
    { gsub(/^ +| +$/, "", $2) }
    $2 == version && $3 ~ / Sources$/ { split($3, words, " "); sub("/.*", "", words[2]); print words[2]; exit }'
}

# The versions of a source package the index lists, newest first.
source_versions() {
  local versions=() version sorted=() i
  mapfile -t versions < <(papt apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' |
    sort -u)
  for version in "${versions[@]}"; do
    for ((i = ${#sorted[@]}; i > 0; i--)); do
      dpkg --compare-versions "${sorted[i - 1]}" ge "$version" && break
      sorted[i]=${sorted[i - 1]}
    done
    sorted[i]=$version
  done
  [ ${#sorted[@]} -eq 0 ] || printf '%s\n' "${sorted[@]}"
}

# The newest version of a source package whose files the mirror holds,
# fetched and unpacked: now and then the index lists a newer upload than the
# mirror has. Says so when it takes an older one.
fetchable_version() {
  local name=$1 version newest="" why="" failed
  while read -r version; do
    newest=${newest:-$version}
    if failed=$(fetch_source "$name" "$version" 2>&1); then
      [ "$version" = "$newest" ] ||
        say "$name $newest cannot be fetched (${why%%$'\n'*}), using $version" >&2
      echo "$version"
      return 0
    fi
    why+=${why:+$'\n'}$failed
  done < <(source_versions "$name")
  echo "${why:-no source package $name}" >&2
  return 1
}

# Unpacks a source package (Debian's patches applied) into
# $cache/src/NAME/VERSION/tree. Every file is checked against the hashes of
# the .dsc, which apt checked against the signed index; only an upstream
# signature file the mirror lacks may be missing.
fetch_source() {
  local name=$1 version=$2
  local dir=$cache/src/$name/$version
  [ -f "$dir/.unpacked" ] && return 0
  rm -rf "$dir"
  mkdir -p "$dir/download"
  (cd "$dir/download" && papt apt-get source --download-only -qq "$name=$version" \
    >"$dir/fetch.log" 2>&1) || true
  local dsc
  dsc=$(ls "$dir/download"/*.dsc 2>/dev/null | head -n 1)
  [ -n "$dsc" ] || { cat "$dir/fetch.log" >&2; return 1; }
  local sum file missing=0
  while read -r sum _ file; do
    if [ -f "$dir/download/$file" ]; then
      echo "$sum  $dir/download/$file" | sha256sum -c --quiet - || return 1
    elif [[ $file != *.asc ]]; then
      echo "$name: $file could not be fetched" >&2
      missing=1
    fi
  done < <(sed -n '/^Checksums-Sha256:/,/^[^ ]/{/^ /p}' "$dsc")
  [ $missing -eq 0 ] || return 1
  dpkg-source --no-check -x "$dsc" "$dir/tree" >"$dir/unpack.log" 2>&1 || {
    cat "$dir/unpack.log" >&2
    return 1
  }
  touch "$dir/.unpacked"
}

# Library recipes. Each runs in a fresh copy of the unpacked source with the
# install folder as $1; $deps holds the install folders of the libraries it
# names as dependencies. Adding a library is one recipe and one line in the
# table below.

cmake_library() {
  cmake -S . -B _build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    "-DOM_WINDOWS_PREFIXES=$deps" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$1" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "${@:2}"
  cmake --build _build -j "$recipe_jobs"
  cmake --install _build
}

autotools_library() {
  local cppflags="" ldflags="" pkgconfig="" prefix
  for prefix in ${deps//;/ }; do
    cppflags+=" -I$prefix/include"
    ldflags+=" -L$prefix/lib"
    pkgconfig+="${pkgconfig:+:}$prefix/lib/pkgconfig"
  done
  PKG_CONFIG_LIBDIR=$pkgconfig ./configure --host=$host --prefix="$1" --disable-shared \
    --enable-static CC=$host-gcc-posix CXX=$host-g++-posix "CPPFLAGS=$cppflags" \
    "LDFLAGS=$ldflags" "CFLAGS=${CFLAGS:--O2}" "${@:2}"
  make -j "$recipe_jobs"
  make install
}

recipe_zlib() {
  # Debian ships zlib for mingw and the compiler finds it on its own; its
  # pkg-config file comes here, where the cross build's pkg-config looks.
  mkdir -p "$1/lib/pkgconfig"
  cp "/usr/$host/lib/pkgconfig/zlib.pc" "$1/lib/pkgconfig/"
}

recipe_ogg() { cmake_library "$1" -DINSTALL_DOCS=OFF; }

recipe_vorbis() { cmake_library "$1"; }

recipe_flac() {
  cmake_library "$1" -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DWITH_OGG=ON -DWITH_FORTIFY_SOURCE=OFF \
    -DWITH_STACK_PROTECTOR=OFF
}

recipe_opus() {
  # The release tarball's CMake files are incomplete; mingw has no fortified libc.
  CFLAGS="-O2 -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=0" autotools_library "$1" --disable-doc \
    --disable-extra-programs
}

recipe_lame() {
  autotools_library "$1" --disable-frontend --disable-gtktest --disable-analyzer-hooks
}

recipe_mpg123() {
  autotools_library "$1" --disable-components --enable-libmpg123 --disable-modules
}

recipe_sndfile() {
  # Static FLAC, so no dllimport in its header.
  cmake_library "$1" -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DENABLE_CPACK=OFF \
    -DINSTALL_MANPAGES=OFF -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=ON \
    -DCMAKE_C_FLAGS=-DFLAC__NO_DLL
}

recipe_xmp() {
  # Builds only in its source folder. Users of the static library must not
  # expect dllimport in its header.
  autotools_library "$1"
  sed -i 's/^Cflags: \(.*\)$/Cflags: \1 -DBUILDING_STATIC/' "$1/lib/pkgconfig/libxmp.pc"
}

recipe_simdjson() { cmake_library "$1" -DSIMDJSON_DEVELOPER_MODE=OFF; }

recipe_stb() {
  # Header-only: the image module compiles the readers it uses from them.
  mkdir -p "$1/include/stb"
  cp stb_image.h stb_image_write.h "$1/include/stb/"
}

recipe_png() {
  # zlib is Debian's mingw one, found by the compiler; no png tools.
  cmake_library "$1" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
}

recipe_jpeg() {
  # Static, with its SIMD code (assembled by nasm) as Debian builds it.
  cmake_library "$1" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=ON \
    -DWITH_JAVA=OFF -DREQUIRE_SIMD=ON
}

recipe_googletest() { cmake_library "$1" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON; }

recipe_sdl2() {
  cmake_library "$1" -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TEST=OFF -DSDL2_DISABLE_SDL2MAIN=ON
  mkdir -p "$1/dll"
  cp "$1/bin/SDL2.dll" "$1/dll/"
}

recipe_freetype() {
  cmake_library "$1" -DBUILD_SHARED_LIBS=ON -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON \
    -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
  mkdir -p "$1/dll"
  cp "$1/bin/libfreetype.dll" "$1/dll/freetype.dll"
}

recipe_lua() {
  # Debian's Makefile links with libtool for Linux; the DLL is linked the way
  # Lua's own mingw target does: every source but the two programs.
  local sources=() file
  for file in src/*.c; do
    case $file in src/lua.c | src/luac.c) ;; *) sources+=("$file") ;; esac
  done
  $host-gcc-posix -O2 -Wall -DLUA_COMPAT_ALL -DLUA_BUILD_AS_DLL -shared -static-libgcc -s \
    -o lua52.dll "${sources[@]}"
  mkdir -p "$1/include/lua5.2" "$1/dll"
  cp src/lua.h src/luaconf.h src/lualib.h src/lauxlib.h src/lua.hpp "$1/include/lua5.2/"
  cp lua52.dll "$1/dll/"
}

recipe_openal() {
  # The Windows backends only (headless, only its own null and wave-file
  # ones open a device); the compiler's run-time goes into the DLL, so that
  # it imports only Windows' own.
  cmake_library "$1" -DLIBTYPE=SHARED -DALSOFT_UTILS=OFF -DALSOFT_EXAMPLES=OFF \
    -DALSOFT_TESTS=OFF -DALSOFT_NO_CONFIG_UTIL=ON -DALSOFT_INSTALL_CONFIG=OFF \
    -DALSOFT_INSTALL_HRTF_DATA=OFF -DALSOFT_INSTALL_AMBDEC_PRESETS=OFF \
    -DALSOFT_REQUIRE_WINMM=ON -DALSOFT_REQUIRE_DSOUND=ON -DALSOFT_REQUIRE_WASAPI=ON \
    -DCMAKE_SHARED_LINKER_FLAGS=-static
  mkdir -p "$1/dll"
  cp "$1"/bin/OpenAL32.dll "$1/dll/"
}

# The headers of the Linux build's OpenGL and OpenAL packages: the engine
# takes only types and function signatures from them.
recipe_khronos_headers() {
  mkdir -p "$1/include/GL" "$1/include/KHR" "$1/include/AL"
  cp /usr/include/GL/glcorearb.h "$1/include/GL/"
  cp /usr/include/KHR/khrplatform.h "$1/include/KHR/"
  cp /usr/include/AL/*.h "$1/include/AL/"
}

# name, source package ("host:PACKAGES": packages of the build machine
# instead), dependencies
libraries=(
  "zlib       host:libz-mingw-w64-dev"
  "khronos_headers host:libgl-dev,libopenal-dev"
  "ogg        libogg"
  "vorbis     libvorbis   ogg"
  "flac       flac        ogg"
  "opus       opus"
  "lame       lame"
  "mpg123     mpg123"
  "sndfile    libsndfile  ogg vorbis flac opus lame mpg123"
  "xmp        libxmp"
  "simdjson   simdjson"
  "stb        libstb"
  "png        libpng1.6   zlib"
  "jpeg       libjpeg-turbo"
  "googletest googletest"
  "sdl2       libsdl2"
  "freetype   freetype"
  "lua        lua5.2"
)

compiler_id=$( { $host-g++-posix --version 2>/dev/null || true; } | head -n 1)

declare -A prefix_of=() package_of=() version_of=() suite_of=() apt_of=() deps_of=()

# Works out a library's install folder, keyed by its version, its recipe,
# the compiler, the toolchain file and its dependencies' folders.
plan_library() {
  local name=$1 package=$2; shift 2
  local version deps_key="" dep
  case $package in
    host:*) local installed=${package#host:}
            version=$(dpkg-query -W -f='${Version}+' ${installed//,/ })
            suite_of[$name]="the build machine's packages" ;;
    *) version=$(fetchable_version "$package") || return 1
       suite_of[$name]=$(source_suite "$package" "$version") ;;
  esac
  for dep in "$@"; do deps_key+="${prefix_of[$dep]};"; done
  local key
  key=$(printf '%s\n' "$version" "$(declare -f recipe_$name)" "$compiler_id" "$deps_key" \
    "$(declare -f cmake_library autotools_library)" "$(sha256sum <"$toolchain")" |
    sha256sum | cut -c1-12)
  prefix_of[$name]=$cache/lib/$name-${version//[:~]/_}-$key
  package_of[$name]=$package
  version_of[$name]=$version
  deps_of[$name]="$*"
  apt_of[$name]=$apt_dir
}

# build_library NAME JOBS
build_library() {
  local name=$1 recipe_jobs=$2
  local dest=${prefix_of[$name]} package=${package_of[$name]} version=${version_of[$name]}
  [ -f "$dest/.built" ] && return 0
  local work=$cache/work/$name log=$cache/work/$name.log
  rm -rf "$work" "$dest"
  mkdir -p "$work"
  if [[ $package != host:* ]]; then
    apt_dir=${apt_of[$name]} fetch_source "$package" "$version" ||
      { echo "cannot fetch $package $version" >&2; return 1; }
    cp -a "$cache/src/$package/$version/tree/." "$work/"
  fi
  local dep
  deps=""
  for dep in ${deps_of[$name]}; do deps+="${deps:+;}${prefix_of[$dep]}"; done
  if ! (cd "$work" && recipe_$name "$dest") >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "build of $name failed; the whole log: $log" >&2
    return 1
  fi
  touch "$dest/.built"
  rm -rf "$work"
}

# Builds the libraries with at most $jobs compiler processes in all: each
# library whose dependencies are built starts as soon as a slot is free, with
# its share of the free slots (most of a small library's time goes to its
# configure script, on one core, so many run side by side at first).
build_libraries() {
  local -A done=() started=() name_of=() slots_of=()
  local free=$jobs running=0 failed=0 name dep ok progress pid share
  while :; do
    local ready=()
    progress=0
    for name in "$@"; do
      [ -z "${started[$name]:-}" ] || continue
      ok=1
      for dep in ${deps_of[$name]}; do [ -n "${done[$dep]:-}" ] || ok=0; done
      [ $ok -eq 1 ] || continue
      if [ -f "${prefix_of[$name]}/.built" ]; then
        started[$name]=1 done[$name]=1 progress=1
      else
        ready+=("$name")
      fi
    done
    [ $progress -eq 0 ] || continue
    local waiting=${#ready[@]}
    for name in "${ready[@]}"; do
      [ $failed -eq 0 ] && [ "$free" -gt 0 ] || break
      share=$((free / waiting > 1 ? free / waiting : 1))
      say "building $name ${version_of[$name]} (${suite_of[$name]}, $share job(s))"
      build_library "$name" "$share" &
      name_of[$!]=$name slots_of[$!]=$share started[$name]=1
      free=$((free - share)) running=$((running + 1)) waiting=$((waiting - 1))
    done
    if [ $running -eq 0 ]; then
      [ $failed -eq 0 ] || die "a library did not build"
      [ ${#done[@]} -eq $# ] && return 0
      die "a dependency cycle among: $*"
    fi
    if wait -n -p pid "${!name_of[@]}"; then done[${name_of[$pid]}]=1; else failed=1; fi
    free=$((free + slots_of[$pid])) running=$((running - 1))
    unset "name_of[$pid]" "slots_of[$pid]"
  done
}

# OpenAL Soft from the machine's release, else from the next one's (the
# mirror lacks bookworm's source tarballs). When neither can be fetched, the
# test build makes a stand-in OpenAL32.dll that opens no device.
openal_suites=("" trixie)
try_openal() {
  local suite own="the machine's suites"
  : >"$cache/openal-fetch.log"
  for suite in "${openal_suites[@]}"; do
    if private_apt $suite 2>>"$cache/openal-fetch.log" &&
       plan_library openal openal-soft 2>>"$cache/openal-fetch.log"; then
      say "OpenAL Soft: openal-soft ${version_of[openal]} from ${suite_of[openal]}"
      build_libraries openal
      return
    fi
    say "openal-soft cannot be fetched from ${suite:-$own}:" \
      "$(tail -n 1 "$cache/openal-fetch.log")"
  done
  return 1
}

"$root/tools/setup.sh"
install_host_packages
mkdir -p "$cache" "$out"
private_apt

names=()
for entry in "${libraries[@]}"; do
  read -r -a fields <<<"$entry"
  plan_library "${fields[@]}"
  names+=("${fields[0]}")
done
build_libraries "${names[@]}"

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

prefixes=""
for name in "${names[@]}"; do prefixes+="${prefixes:+;}${prefix_of[$name]}"; done

# The Linux Release build: warning-free like the Windows one, and its
# runtime writes the packages the Windows runtime's must equal.
say "building the Linux Release build (the reference for the packages)"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOM_WERROR=ON \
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

# The private Wine prefixes: the tests' one, whose system folder gets the
# run-time DLLs, and a pristine one that keeps nothing but Wine's own, from
# which each end-to-end test makes its own.
make_prefix() {
  if [ ! -f "$1/.initialised" ]; then
    say "making the Wine prefix $1"
    rm -rf "$1"
    WINEPREFIX=$1 wineboot --init >/dev/null 2>&1
    WINEPREFIX=$1 wineserver -w
    touch "$1/.initialised"
  fi
}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
make_prefix "$out/wine-pristine"
make_prefix "$out/wine"
export WINEPREFIX=$out/wine
system=$WINEPREFIX/drive_c/windows/system32
cp "${dlls[@]}" "$system/"
if [ $openal_standin = ON ]; then
  cp "$out/tests/support/OpenAL32.dll" "$system/"
else
  rm -f "$out/tests/support/OpenAL32.dll"
fi

# What a Windows user gets: build/windows/dist holds the program, the four
# DLLs it loads by name and the licence texts of every library in them,
# nothing else. Each library's are Debian's copyright file and the upstream
# licence files of its source; the compiler's run-time is in every one.
dist_libraries=(sdl2 freetype lua openal zlib png jpeg ogg vorbis flac opus lame mpg123 sndfile
                xmp simdjson stb)
toolchain_packages=(g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev)

copy_licences() {
  local name=$1 dest=$2 packages=${package_of[$name]#host:} package file
  mkdir -p "$dest"
  if [[ ${package_of[$name]} == host:* ]]; then
    for package in ${packages//,/ }; do
      cp "/usr/share/doc/$package/copyright" "$dest/copyright-$package"
    done
    return
  fi
  local tree=$cache/src/${package_of[$name]}/${version_of[$name]}/tree
  cp "$tree/debian/copyright" "$dest/copyright"
  for file in "$tree"/{,doc/,docs/}{COPYING,LICEN[CS]E}* "$tree"/docs/{FTL,GPLv2}.TXT; do
    [ ! -f "$file" ] || cp -n "$file" "$dest/"
  done
}

say "laying out $out/dist"
rm -rf "$out/dist"
mkdir -p "$out/dist/licences/compiler-runtime"
cp "$out/bin/runtime.exe" "$system"/{SDL2,freetype,lua52,OpenAL32}.dll "$out/dist/"
for name in "${dist_libraries[@]}"; do
  [ -z "${package_of[$name]:-}" ] || copy_licences "$name" "$out/dist/licences/$name"
done
for package in "${toolchain_packages[@]}"; do
  cp "/usr/share/doc/$package/copyright" "$out/dist/licences/compiler-runtime/copyright-$package"
done
[ $openal_standin = OFF ] ||
  say "its OpenAL32.dll is the stand-in: the game in it plays no sound"

[ $run_tests -eq 1 ] || exit 0

# One X server for every test; the Wine server stays up between programs.
# tools/windows/wine-run starts a test program once more only when Wine never
# started it (it ended at once having written nothing) and says so; the
# summary names every test that needed it.
read_end=$(mktemp -u)
mkfifo "$read_end"
Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp -noreset 3>"$read_end" >/dev/null 2>&1 &
xvfb=$!
display=$(head -n 1 "$read_end")
rm -f "$read_end"
cleanup() {
  wineserver -k 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=:$display
# A Wine server left from an earlier run of this build would serve another display.
wineserver -k 2>/dev/null || true
wineserver -p
# The first program starts Wine's services and desktop process, which keep
# the output pipes they inherit open for as long as the Wine server runs:
# start them here, away from the pipes ctest reads to its end.
"$root/tools/windows/wine-run" cmd.exe /c exit </dev/null >/dev/null 2>&1
# What an end-to-end test ended from outside left of its own Wine prefix.
rm -rf "$out"/e2e-prefix-*
say "running the tests under Wine on display $DISPLAY"
status=0
if ctest --test-dir "$out" -j "$jobs" --output-on-failure --timeout 300 >"$out/ctest.log" 2>&1; then
  grep -E "tests passed|Total Test time" "$out/ctest.log"
else
  status=1
  grep -v -E '(^ *Start +[0-9]+: )|[ *](Passed|Not Run \(Disabled\)) +[0-9.]+ sec$' "$out/ctest.log"
fi
"$root/tools/windows/test-summary" "$out" || status=1
exit $status
