# What the Windows build fetches, sourced by tools/build-windows.sh: the
# build machine's own packages, and Debian's source packages through a
# private apt configuration, every file checked against the signed index.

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
# the machine's own Debian sources (tools/windows/apt-sources), its lists live
# in the cache, and the system's lists are never touched. A library the
# machine's release lacks can come from another suite of the same archives,
# through a configuration of its own ($cache/apt-SUITE), so that no other
# library changes version.

# private_apt [SUITE]: makes the configuration current and sets apt_dir to it.
private_apt() {
  apt_dir=$cache/apt${1:+-$1}
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
  "$root/tools/windows/apt-sources" "$@" >"$apt_dir/sources.list.new"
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
