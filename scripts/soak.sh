#!/usr/bin/env bash
# A full room for a long lecture: the desktop client (1280x800 virtual display, private sound server,
# test camera) is the lecturer of a room of 49 and records from start to end, while one kelvara-bot swarm
# brings the students (video 320x240 at 15 fps, one of them speaking), who chat every few seconds and draw,
# a whiteboard page is added and shown every minute, and one more student leaves and re-enters every
# minute. At the end it prints, with the load average: the client's RSS at 5 minutes (or half-way, on a
# shorter run) and at the end (goal: less than 10 % growth), voice datagrams lost (at most 1 %) and
# malformed datagrams (none),
# the recording's length against the wall-clock time it covered (goal: within 1 s) and whether its MP4
# decodes end to end; it exits non-zero on any miss.
# Usage: soak.sh [SECONDS, default 1800] [build dir, default build]; SOAK_PARTICIPANTS (47) students in the swarm.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-1800}
build=${2:-"$root/build"}
participants=${SOAK_PARTICIPANTS:-47}
[[ "$seconds" =~ ^[0-9]+$ && "$seconds" -ge 60 ]] || { echo "soak: SECONDS is a number of 60 or more" >&2; exit 2; }
[[ "$participants" =~ ^[0-9]+$ && "$participants" -ge 2 && "$participants" -le 47 ]] ||
  { echo "soak: SOAK_PARTICIPANTS is 2 to 47" >&2; exit 2; }
client="$build/kelvara" server="$build/server/kelvara-server" bot="$build/bot/kelvara-bot"
for exe in "$client" "$server" "$bot"; do [[ -x "$exe" ]] || { echo "soak: $exe is not built (make build)" >&2; exit 2; }; done
for tool in Xvfb pulseaudio ffmpeg ffprobe; do
  command -v "$tool" >/dev/null || { echo "soak: no $tool (bash scripts/deps.sh installs it)" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kvr-soak.XXXXXX")
server_pid="" xvfb_pid="" client_pid="" swarm_pid="" rejoin_pid=""
cleanup() {
  [[ -n "$rejoin_pid" ]] && { kill -TERM "$rejoin_pid" 2>/dev/null || true; wait "$rejoin_pid" 2>/dev/null || true; }
  [[ -f "$work/rejoin.pid" ]] && kill -TERM "$(cat "$work/rejoin.pid")" 2>/dev/null || true
  for p in "$client_pid" "$swarm_pid" "$server_pid"; do
    [[ -n "$p" ]] && { kill -TERM "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; }
  done
  [[ -n "$xvfb_pid" ]] && { kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; }
  bash "$root/scripts/pulse-test-daemon.sh" stop "$work/pulse" >/dev/null 2>&1 || true
  if [[ -n "${SOAK_KEEP:-}" ]]; then echo "soak: the run's files stay in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

echo "soak: $seconds s, $participants students in one swarm and one who leaves and re-enters every minute"
echo "load average at start: $(cat /proc/loadavg)"
source "$root/scripts/lecture-rig.sh"
rig_display "$work" soak
rig_server "$work" soak "$server"
bash "$root/scripts/pulse-test-daemon.sh" start "$work/pulse" >/dev/null

launch() {  # user id, role (1 lecturer, 0 student), extra parameters
  echo "kelvara://launch?UpdaterKey=&ServerIP=127.0.0.1&MainServerPort=$main_port&FileServerPort=$relay_port&UserID=$1&name=$1&TeacherID=lect1&roomname=Soak&maxuser=49&IsTeacher=$2&CourseIDKey=SOAK&RoomType=1${3:-}"
}
lecture_time() { date -d "$1" '+%Y-%m-%d%%20%H:%M:%S'; }
client_log() { find "$work/docs" -type f -exec cat {} + 2>/dev/null || true; }
rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }

# The lecturer, recording from the start (the lecture's hours around now).
mkdir -p -m 700 "$work/tmp/kelvara-$(id -u)" "$work/docs"
printf -- '-1|-1|1|' >"$work/tmp/kelvara-$(id -u)/kelvara_audio_config.txt"
env TMPDIR="$work/tmp" XDG_DOCUMENTS_DIR="$work/docs" XDG_RUNTIME_DIR="$work/pulse" \
  PULSE_SERVER="unix:$work/pulse/pulse/native" "$client" --new-instance --test-camera \
  "$(launch lect1 1 "&Rectype=1&RecQuality=2&RoomOpenTime=$(lecture_time '-1 hour')&RoomCloseTime=$(lecture_time '+2 hour')")" \
  >"$work/client.out" 2>&1 &
client_pid=$!
for _ in $(seq 1200); do client_log | grep -q "screen recorder : recording " && break; sleep 0.1; done
client_log | grep -q "screen recorder : recording " || { echo "soak: the client did not start recording (see $work)" >&2; SOAK_KEEP=1; exit 1; }
record_start=$(date +%s.%N)

# The swarm's actions: a chat message every 3 s from a different student, a drawing every 10 s, a new
# whiteboard page every minute; the first student speaks (holding the push-to-talk key) throughout.
actions=(--member "1:--push-talk=1:$((seconds + 60))")
for ((t = 3, i = 0; t < seconds; t += 3, i++)); do actions+=(--member "$((i % participants + 1)):--chat=$t:message $i at $t s"); done
for ((t = 5, i = 0; t < seconds; t += 10, i++)); do
  actions+=(--member "$((i % participants + 1)):--draw=$t:line:$((10 + i % 50)),20,$((300 - i % 50)),200")
done
for ((t = 30; t < seconds; t += 60)); do actions+=(--member "1:--add-whiteboard=$t"); done
"$bot" --url "$(launch stud 0)" --swarm "$participants" --swarm-rate 4 --duration "$seconds" --video \
  --video-size 320x240 --video-fps 15 --tone 440 "${actions[@]}" >"$work/swarm.out" 2>&1 &
swarm_pid=$!

# One more student: 50 s in the room, 10 s out, again and again.
(
  while :; do
    "$bot" --url "$(launch rejoin 0)" --duration 50 --video >>"$work/rejoin.out" 2>&1 &
    echo $! >"$work/rejoin.pid"
    wait $! || true
    sleep 10
  done
) &
rejoin_pid=$!

early_at=$((seconds < 600 ? seconds / 2 : 300))
sleep "$early_at"
rss_early=$(rss_kib "$client_pid")
echo "at $early_at s: client RSS $((rss_early / 1024)) MiB, load average $(cat /proc/loadavg)"
sleep $((seconds - early_at))
rss_end=$(rss_kib "$client_pid")
echo "at $seconds s: client RSS $((rss_end / 1024)) MiB, load average $(cat /proc/loadavg)"

kill -TERM "$rejoin_pid" 2>/dev/null || true
wait "$rejoin_pid" 2>/dev/null || true
rejoin_pid=""
kill -TERM "$(cat "$work/rejoin.pid")" 2>/dev/null || true
wait "$swarm_pid" 2>/dev/null || true
swarm_pid=""
record_end=$(date +%s.%N)
kill -TERM "$client_pid"
wait "$client_pid" 2>/dev/null || true
client_pid=""

misses=0
miss() { echo "MISS: $*"; misses=$((misses + 1)); }

growth=$(awk -v a="$rss_early" -v b="$rss_end" 'BEGIN {printf "%.1f", (a > 0 ? 100 * (b - a) / a : 100)}')
echo "client RSS growth from $early_at s to the end: $growth % (goal < 10 %)"
awk -v g="$growth" 'BEGIN {exit !(g < 10)}' || miss "the client's memory grew $growth %"

report=$(grep '^{"swarm"' "$work/swarm.out" | tail -n1 || true)
joined=$(sed -n 's/^{"swarm":[0-9]*,"joined":\([0-9]*\).*/\1/p' <<<"$report")
voice_received=$(sed -n 's/.*"voiceReceived":\([0-9]*\),"voiceLost".*/\1/p' <<<"$report" | head -n1)
voice_lost=$(sed -n 's/.*"voiceLost":\([0-9]*\),.*/\1/p' <<<"$report" | head -n1)
malformed=$(sed -n 's/.*"voiceLost":[0-9]*,"malformedDatagrams":\([0-9]*\),.*/\1/p' <<<"$report")
client_dropped=$(client_log | grep -c "relay: .*dropped" || true)
echo "swarm: ${joined:-?} of $participants joined; voice datagrams received ${voice_received:-?}, lost ${voice_lost:-?}; malformed ${malformed:-?}; the client's log names $client_dropped dropped datagrams"
[[ "${joined:-0}" -eq "$participants" ]] || miss "only ${joined:-0} of $participants students joined"
# On loopback a lost datagram means an overloaded machine; beyond 1 % a listener hears the gaps.
awk -v l="${voice_lost:-x}" -v r="${voice_received:-0}" 'BEGIN {exit !(l ~ /^[0-9]+$/ && l <= 0.01 * (l + r))}' ||
  miss "voice datagrams lost: ${voice_lost:-unknown} of $(( ${voice_lost:-0} + ${voice_received:-0} ))"
[[ -n "$malformed" && "$malformed" -eq 0 && "$client_dropped" -eq 0 ]] || miss "malformed or dropped datagrams"
chats=$(grep -c "chat from" "$work/swarm.out" || true)
pages=$(grep -c "add-whiteboard.* ok\|whiteboard.*added" "$work/swarm.out" || true)
rejoins=$(grep -c "step in-room ok" "$work/rejoin.out" || true)
echo "chat lines shown in the swarm: $chats; whiteboard lines: $pages; the re-entering student entered $rejoins times"

recorded=$(client_log | sed -n 's/.*screen recorder : \([0-9.]*\) s in .*/\1/p' | tail -n1)
mp4=$(client_log | sed -n 's/.*screen recorder : .* MP4 \(.*\)$/\1/p' | tail -n1)
[[ -n "$mp4" && -f "$mp4" ]] || mp4=$(find "$work" -name '*.mp4' -size +0 2>/dev/null | head -n1)
wall=$(awk -v a="$record_start" -v b="$record_end" 'BEGIN {printf "%.1f", b - a}')
if [[ -z "$mp4" || ! -f "$mp4" ]]; then
  miss "no MP4 of the recording (the recorder said: ${recorded:-nothing})"
else
  length=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$mp4" || echo 0)
  echo "recording: ${length} s in the MP4 ($mp4), ${recorded:-?} s by the recorder, ${wall} s of wall-clock time (goal: within 1 s)"
  awk -v l="$length" -v w="$wall" 'BEGIN {d = l - w; if (d < 0) d = -d; exit !(d <= 1)}' ||
    miss "the recording is $length s for $wall s"
  if ffmpeg -nostdin -v error -i "$mp4" -f null - >"$work/decode.log" 2>&1 && [[ ! -s "$work/decode.log" ]]; then
    echo "the MP4 decodes end to end"
  else
    miss "the MP4 does not decode cleanly: $(head -n3 "$work/decode.log")"
  fi
fi
echo "load average at the end: $(cat /proc/loadavg)"
if [[ $misses -gt 0 ]]; then
  SOAK_KEEP=1
  echo "soak: $misses goal(s) missed"
  exit 1
fi
echo "soak: every goal held"
