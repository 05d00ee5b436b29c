#!/usr/bin/env bash
# Runs a Qt program as a Wayland client of a headless compositor (weston) of its own and ends the compositor
# with it: what the client does where the window system keeps its windows' places to itself.
# Usage: weston-run.sh command [args...]; the command's exit status is the script's, 77 (skipped) when
# weston or Qt's Wayland platform is not installed (scripts/deps.sh installs both).
set -uo pipefail
[[ $# -gt 0 ]] || { echo "weston-run: no command" >&2; exit 2; }
if ! command -v weston >/dev/null || ! compgen -G "/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so" >/dev/null; then
  echo "weston-run: weston or Qt's Wayland platform (qt6-wayland) is missing" >&2
  exit 77
fi
dir=$(mktemp -d "${TMPDIR:-/tmp}/kvr-weston.XXXXXX")
chmod 700 "$dir"
export XDG_RUNTIME_DIR="$dir"
weston --backend=headless-backend.so --socket=wayland-kvr --idle-time=0 --no-config >"$dir/weston.log" 2>&1 &
weston_pid=$!
cleanup() {
  kill "$weston_pid" 2>/dev/null
  wait "$weston_pid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
for _ in $(seq 200); do
  [[ -S "$dir/wayland-kvr" ]] && break
  kill -0 "$weston_pid" 2>/dev/null || break
  sleep 0.05
done
if [[ ! -S "$dir/wayland-kvr" ]]; then
  echo "weston-run: weston did not start: $(tail -n3 "$dir/weston.log")" >&2
  exit 1
fi
export WAYLAND_DISPLAY=wayland-kvr QT_QPA_PLATFORM=wayland
unset DISPLAY
"$@"
exit $?
