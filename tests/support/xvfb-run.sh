#!/usr/bin/env bash
# Runs a command on a virtual display of its own (a free one, chosen by Xvfb) and ends that display with
# it, so tests that need a real X server run side by side and on machines without a screen.
# Usage: xvfb-run.sh command [args...]; the command's exit status is the script's.
set -uo pipefail
[[ $# -gt 0 ]] || { echo "xvfb-run: no command" >&2; exit 2; }
dir=$(mktemp -d "${TMPDIR:-/tmp}/kvr-xvfb.XXXXXX")
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
xvfb_pid=$!
cleanup() {
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
for _ in $(seq 200); do
  [[ -s "$dir/display" ]] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.05
done
if [[ ! -s "$dir/display" ]]; then
  echo "xvfb-run: Xvfb did not start: $(tail -n3 "$dir/xvfb.log")" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$dir/display")"
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
"$@"
exit $?
