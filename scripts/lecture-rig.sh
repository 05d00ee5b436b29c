# Sourced by the scripts that run a lecture on a private virtual display against the development server.
# rig_display WORK NAME: starts Xvfb (its pid in xvfb_pid) and points DISPLAY at it.
# rig_server WORK NAME SERVER [ARGS...]: starts the server on free ports (its pid in server_pid) and sets
# main_port and relay_port. NAME prefixes the error messages; either exits the script when it fails.
rig_display() {
  local work=$1 name=$2
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 200); do [[ -s "$work/display" ]] && break; sleep 0.05; done
  [[ -s "$work/display" ]] || { echo "$name: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(head -n1 "$work/display")" QT_QPA_PLATFORM=xcb
  unset WAYLAND_DISPLAY
}

rig_server() {
  local work=$1 name=$2 server=$3
  shift 3
  "$server" --data "$work/data" "$@" >"$work/server.out" 2>"$work/server.log" &
  server_pid=$!
  for _ in $(seq 100); do [[ -s "$work/server.out" ]] && break; sleep 0.05; done
  local status
  status=$(head -n1 "$work/server.out" || true)
  main_port=$(sed -n 's/.*"main":\([0-9]*\).*/\1/p' <<<"$status")
  relay_port=$(sed -n 's/.*"relay":\([0-9]*\).*/\1/p' <<<"$status")
  [[ -n "$main_port" && -n "$relay_port" ]] || { echo "$name: the server did not start" >&2; exit 1; }
}
