# The library builds of tools/build-windows.sh, sourced by it: each library's
# cache folder, keyed by everything that changes what it installs, and a
# scheduler that builds the missing ones side by side within $jobs.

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

# Plans every library of the table and builds those the cache lacks; sets
# names to the table's names and prefixes to their folders, for the
# project's build. The compiler's version is read here, after
# install_host_packages: read before, a first run on a new machine would key
# every library by no compiler, and the second run would build all again.
build_all_libraries() {
  compiler_id=$( { $host-g++-posix --version 2>/dev/null || true; } | head -n 1)
  names=()
  local entry fields name
  for entry in "${libraries[@]}"; do
    read -r -a fields <<<"$entry"
    plan_library "${fields[@]}"
    names+=("${fields[0]}")
  done
  build_libraries "${names[@]}"
  prefixes=""
  for name in "${names[@]}"; do prefixes+="${prefixes:+;}${prefix_of[$name]}"; done
}

# OpenAL Soft from the next release (trixie's 1.24, the one the Windows
# tests are run against), else from the machine's own (whose source tarballs
# the mirror has not always held). When neither can be fetched, the test
# build makes a stand-in OpenAL32.dll that opens no device.
openal_suites=(trixie "")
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
