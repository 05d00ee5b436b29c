#!/usr/bin/env bash
# The lecture recording's cost in the desktop client: on a 1280x800 virtual display, with 8 student bots
# sending video and a tone (holding the push-to-talk key), the client runs KVR_BENCH_SECONDS (60) once
# without recording and once recording on demand. Prints the client's CPU in cores for each run, the
# extra the recording costs, and the slots missed and pictures dropped, with the load average.
# Usage: bench-record-client.sh [build dir of the client, default build]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
client="$build/kelvara"
server="$build/server/kelvara-server"
bot="$build/bot/kelvara-bot"
seconds=${KVR_BENCH_SECONDS:-60}
bots=${KVR_BENCH_BOTS:-8}
[[ "$seconds" =~ ^[0-9]+$ && "$seconds" -ge 5 ]] || { echo "bench-record: KVR_BENCH_SECONDS is a number of 5 or more" >&2; exit 1; }
for exe in "$client" "$server" "$bot"; do
  if [[ ! -x "$exe" ]]; then
    echo "bench-record: $exe is not built (make build); the client benchmark is skipped"
    exit 0
  fi
done
for tool in Xvfb pactl; do
  command -v "$tool" >/dev/null || { echo "bench-record: no $tool; the client benchmark is skipped"; exit 0; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kvr-bench-record.XXXXXX")
pids=()
server_pid="" xvfb_pid="" client_pid=""
cleanup() {
  [[ -n "$client_pid" ]] && { kill -TERM "$client_pid" 2>/dev/null || true; wait "$client_pid" 2>/dev/null || true; }
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  [[ -n "$server_pid" ]] && { kill -TERM "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; }
  [[ -n "$xvfb_pid" ]] && { kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; }
  bash "$root/scripts/pulse-test-daemon.sh" stop "$work/pulse" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "load average at start: $(cat /proc/loadavg)"
source "$root/scripts/lecture-rig.sh"
rig_display "$work" bench-record
rig_server "$work" bench-record "$server"
bash "$root/scripts/pulse-test-daemon.sh" start "$work/pulse" >/dev/null

launch() {  # user id, role (1 lecturer, 0 student)
  echo "kelvara://launch?UpdaterKey=&ServerIP=127.0.0.1&MainServerPort=$main_port&FileServerPort=$relay_port&UserID=$1&name=$1&TeacherID=lect1&roomname=Bench&maxuser=50&IsTeacher=$2&CourseIDKey=BENCH&RoomType=1"
}
lecture_time() { date -d "$1" '+%Y-%m-%d%%20%H:%M:%S'; }
for i in $(seq "$bots"); do
  "$bot" --url "$(launch "stud$i" 0)" --video --tone "$((330 + 55 * i))" --push-talk "0:$((4 * seconds + 300))" \
    >"$work/bot$i.out" 2>&1 &
  pids+=($!)
done

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
client_log() { find "$work/docs$1" -type f -exec cat {} + 2>/dev/null || true; }

# One run of the client: $1 the run's name, $2 extra launch parameters. Sets cores and the log's folder.
run_client() {
  local name=$1 extra=$2 tmp="$work/tmp-$1"
  mkdir -p -m 700 "$tmp" "$work/docs$name" "$work/config-$name" "$work/config-$name/kelvara" "$work/data-$name"
  printf -- '-1|-1|1|' >"$work/config-$name/kelvara/kelvara_audio_config.txt"
  env TMPDIR="$tmp" XDG_DOCUMENTS_DIR="$work/docs$name" XDG_CONFIG_HOME="$work/config-$name" \
    XDG_DATA_HOME="$work/data-$name" XDG_RUNTIME_DIR="$work/pulse" \
    PULSE_SERVER="unix:$work/pulse/pulse/native" "$client" --new-instance "$(launch lect1 1)$extra" \
    >"$work/client-$name.out" 2>&1 &
  client_pid=$!
  # In the room (and recording, when asked for), then the measured stretch.
  local ready="join step in-room"
  [[ -n "$extra" ]] && ready="screen recorder : recording "
  for _ in $(seq 600); do client_log "$name" | grep -q "$ready" && break; sleep 0.1; done
  client_log "$name" | grep -q "$ready" || { echo "bench-record: the $name run did not start (see $work)" >&2; return 1; }
  local before after
  before=$(cpu_ticks "$client_pid")
  sleep "$seconds"
  after=$(cpu_ticks "$client_pid")
  cores=$(awk -v t="$((after - before))" -v hz="$ticks" -v s="$seconds" 'BEGIN {printf "%.2f", t / hz / s}')
  kill -TERM "$client_pid"
  wait "$client_pid" 2>/dev/null || true
  client_pid=""
}

run_client plain ""
plain=$cores
run_client recording "&Rectype=1&RecQuality=2&RoomOpenTime=$(lecture_time '-1 hour')&RoomCloseTime=$(lecture_time '+1 hour')"
recording=$cores
stats=$(client_log recording | grep -o 'stopped; [0-9]* pictures grabbed, [0-9]* slots missed, [0-9]* pictures dropped' | tail -n1)
length=$(client_log recording | sed -n 's/.*screen recorder : \([0-9.]*\) s in .*/\1/p' | tail -n1)
grabbed=$(sed -n 's/stopped; \([0-9]*\) pictures.*/\1/p' <<<"$stats")
missed=$(sed -n 's/.* \([0-9]*\) slots missed.*/\1/p' <<<"$stats")
dropped=$(sed -n 's/.* \([0-9]*\) pictures dropped.*/\1/p' <<<"$stats")
echo "client CPU, $bots bots with video and tone, ${seconds} s: without recording $plain cores, recording $recording cores"
awk -v a="$recording" -v b="$plain" 'BEGIN {printf "recording costs %.2f cores (goal <= 0.6)\n", a - b}'
if [[ -n "$length" && -n "$missed" ]]; then
  awk -v l="$length" -v g="$grabbed" -v m="$missed" -v d="$dropped" 'BEGIN {
    slots = l * 30; printf "%.1f s recorded: %d slots, %d pictures grabbed, %d slots missed (%.1f %%), %d pictures dropped (%.1f %%) (goal <= 1 %%)\n",
    l, slots, g, m, 100 * m / slots, d, 100 * d / slots }'
else
  echo "bench-record: the recording's figures are missing from the client's log" >&2
fi
echo "load average at end: $(cat /proc/loadavg)"
