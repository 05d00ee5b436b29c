#!/usr/bin/env bash
# kelvara --help and --version: exit 0, print to stdout only, and need no display (no Qt platform is
# available here, so reaching Qt would abort).
set -uo pipefail
exe=$1 version=$2
fail=0
check() {  # option, text stdout must hold
  local out err code
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$exe" "$1" 2>/tmp/kvr-cli-err.$$)
  code=$?
  err=$(cat /tmp/kvr-cli-err.$$)
  rm -f /tmp/kvr-cli-err.$$
  if [[ $code -ne 0 ]]; then echo "FAIL: $1 exited $code (stderr: $err)"; fail=1; fi
  if [[ "$out" != *"$2"* ]]; then echo "FAIL: $1 printed '$out', wanted '$2'"; fail=1; fi
  if [[ -n "$err" ]]; then echo "FAIL: $1 wrote to stderr: $err"; fail=1; fi
}
check --version "kelvara $version"
check --help "Usage: kelvara"
check --help "--new-instance"
check -h "kelvara://"
# Also when it follows another argument.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$exe" --new-instance --version 2>/dev/null) ||
  { echo "FAIL: --new-instance --version exited $?"; fail=1; }
[[ "$out" == "kelvara $version" ]] || { echo "FAIL: --new-instance --version printed '$out'"; fail=1; }
[[ $fail -eq 0 ]] && echo "command line: ok"
exit $fail
