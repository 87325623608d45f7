#!/usr/bin/env bash
# Runs one test program of the sanitizer build. At exit LeakSanitizer stops
# every thread of the process for its check, and now and then its own tracer
# thread crashes doing so ("Tracer caught signal"), after the test itself has
# passed. Such a run says nothing about the program, so it is run once more;
# any other failure stands.
set -u
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Standard error passes through a copy for the check below; standard output goes straight on.
{ "$@" 2>&1 1>&3 3>&- | tee "$log" >&2; } 3>&1
status=${PIPESTATUS[0]}
if [ "$status" -ne 0 ] && grep -q "Tracer caught signal" "$log"; then
  echo "sanitizer_retry: LeakSanitizer's tracer crashed at exit; running the program once more" >&2
  "$@"
  status=$?
fi
exit "$status"
