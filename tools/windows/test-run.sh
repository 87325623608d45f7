# Wine for tools/build-windows.sh, which sources this: the private Wine
# prefixes, and the run of every test under Wine inside one private X server.

# The tests' prefix, whose system folder gets the run-time DLLs (the dist
# takes them from there), and a pristine one that keeps nothing but Wine's
# own, from which each end-to-end test makes its own.
make_prefix() {
  if [ ! -f "$1/.initialised" ]; then
    say "making the Wine prefix $1"
    rm -rf "$1"
    WINEPREFIX=$1 wineboot --init >/dev/null 2>&1
    WINEPREFIX=$1 wineserver -w
    touch "$1/.initialised"
  fi
}

# Exports the tests' Wine settings and sets system to the prefix's system
# folder.
prepare_wine_prefixes() {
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
}

stop_test_servers() {
  wineserver -k 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}

# Runs ctest and ends the script with its outcome. One X server for every
# test; the Wine server stays up between programs. tools/windows/wine-run
# starts a test program once more only when Wine never started it (it ended
# at once having written nothing) and says so; the summary names every test
# that needed it.
run_tests_under_wine() {
  local read_end display status=0
  read_end=$(mktemp -u)
  mkfifo "$read_end"
  Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp -noreset 3>"$read_end" >/dev/null 2>&1 &
  xvfb=$!
  display=$(head -n 1 "$read_end")
  rm -f "$read_end"
  trap stop_test_servers EXIT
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
  if ctest --test-dir "$out" -j "$jobs" --output-on-failure --timeout 300 >"$out/ctest.log" 2>&1; then
    grep -E "tests passed|Total Test time" "$out/ctest.log"
  else
    status=1
    grep -v -E '(^ *Start +[0-9]+: )|[ *](Passed|Not Run \(Disabled\)) +[0-9.]+ sec$' "$out/ctest.log"
  fi
  "$root/tools/windows/test-summary" "$out" || status=1
  exit $status
}
