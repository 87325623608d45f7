# The recipes of the Windows build's libraries, sourced by
# tools/build-windows.sh. Each runs in a fresh copy of the unpacked source
# with the install folder as $1; $deps holds the install folders of the
# libraries it names as dependencies. Adding a library is one recipe and one
# line in the table at the end (OpenAL Soft, whose suite is chosen apart, is
# planned by try_openal in schedule.sh). A recipe's text, and that of
# cmake_library and autotools_library, is part of the library's cache key:
# an edit rebuilds it and every library that depends on it.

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
  # it imports only Windows' own. 1.19's C sources define their tables in
  # a header, which links only with common symbols.
  cmake_library "$1" -DLIBTYPE=SHARED -DALSOFT_UTILS=OFF -DALSOFT_EXAMPLES=OFF \
    -DALSOFT_TESTS=OFF -DALSOFT_NO_CONFIG_UTIL=ON -DALSOFT_INSTALL_CONFIG=OFF \
    -DALSOFT_INSTALL_HRTF_DATA=OFF -DALSOFT_INSTALL_AMBDEC_PRESETS=OFF \
    -DALSOFT_REQUIRE_WINMM=ON -DALSOFT_REQUIRE_DSOUND=ON -DALSOFT_REQUIRE_WASAPI=ON \
    -DCMAKE_SHARED_LINKER_FLAGS=-static -DCMAKE_C_FLAGS=-fcommon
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
