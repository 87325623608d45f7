# The folder a Windows user gets, laid out by tools/build-windows.sh (which
# sources this): build/windows/dist holds the program, the four DLLs it
# loads by name and the licence texts of every library and font in them,
# nothing else. Each library's are Debian's copyright file and the upstream
# licence files of its source; the compiler's run-time is in every one. The
# default font is embedded in runtime.exe, and its licence asks that each
# copy carry it.

dist_libraries=(sdl2 freetype lua openal zlib png jpeg ogg vorbis flac opus lame mpg123 sndfile
                xmp simdjson stb)
toolchain_packages=(g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev)
font_package=fonts-mplus

copy_licences() {
  local name=$1 dest=$2 package file
  local packages=${package_of[$name]#host:}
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

# The DLLs come from the tests' Wine prefix ($system), where
# prepare_wine_prefixes put the ones the tests load.
lay_out_dist() {
  say "laying out $out/dist"
  rm -rf "$out/dist"
  mkdir -p "$out/dist/licences/compiler-runtime" "$out/dist/licences/default-font"
  cp "$out/bin/runtime.exe" "$system"/{SDL2,freetype,lua52,OpenAL32}.dll "$out/dist/"
  local name package
  for name in "${dist_libraries[@]}"; do
    [ -z "${package_of[$name]:-}" ] || copy_licences "$name" "$out/dist/licences/$name"
  done
  for package in "${toolchain_packages[@]}"; do
    cp "/usr/share/doc/$package/copyright" "$out/dist/licences/compiler-runtime/copyright-$package"
  done
  cp "/usr/share/doc/$font_package/copyright" \
    "$out/dist/licences/default-font/copyright-$font_package"
  [ $openal_standin = OFF ] ||
    say "its OpenAL32.dll is the stand-in: the game in it plays no sound"
}
