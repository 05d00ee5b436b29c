#!/usr/bin/env bash
# The main job: a whole local lecture. Starts the development server on free loopback ports, the client
# as the lecturer and two headless students. Closing the client stops the rest. Without a display the
# same lecture runs under Xvfb for a while and a screenshot of the client's window is saved.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KVR_BUILD_DIR:-"$root/build"}
client="$build/kelvara"
server="$build/server/kelvara-server"
bot="$build/bot/kelvara-bot"
seconds=${DEMO_SECONDS:-20}
# DEMO_STUDENTS: how many headless students join (1..12, the lecturer's wall has 13 tiles).
students=${DEMO_STUDENTS:-2}
[[ "$students" =~ ^([1-9]|1[0-2])$ ]] || { echo "demo: DEMO_STUDENTS is 1..12, not '$students'" >&2; exit 1; }
# DEMO_LAYOUT=seminar: a seminar room (RoomType 9) and build/demo-seminar.png; otherwise a conference room.
layout=${DEMO_LAYOUT:-conference}
case "$layout" in
  seminar) room_type=9 shot="$build/demo-seminar.png" ;;
  conference) room_type=1 shot="$build/demo.png" ;;
  *) echo "demo: DEMO_LAYOUT is seminar or conference, not '$layout'" >&2; exit 1 ;;
esac

# DEMO_RECORD=1: the students send tones and the lecturer's launch grants on-demand recording in lecture
# time, so the client records the lecture by itself; at the end the MP4's path is printed.
record=${DEMO_RECORD:-0}
[[ "$record" =~ ^[01]$ ]] || { echo "demo: DEMO_RECORD is 0 or 1, not '$record'" >&2; exit 1; }

# DEMO_WEB=1: the client joins as a student; a lecturer bot switches the room to web mode, opens the
# development server's tall page and scrolls it, so the client follows the page.
web=${DEMO_WEB:-0}
[[ "$web" =~ ^[01]$ ]] || { echo "demo: DEMO_WEB is 0 or 1, not '$web'" >&2; exit 1; }

for exe in "$client" "$server" "$bot"; do
  [[ -x "$exe" ]] || { echo "demo: $exe is not built (run make build)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvara-demo.XXXXXX")
pids=()
server_pid=""
cleanup() {
  # Students first, so they leave the room in order while the server is still there.
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  if [[ -n "$server_pid" ]]; then kill -TERM "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  if [[ -n "${wm_pid:-}" ]]; then kill "$wm_pid" 2>/dev/null || true; wait "$wm_pid" 2>/dev/null || true; fi
  if [[ -n "${xvfb_pid:-}" ]]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  if [[ -n "${pulse_dir:-}" ]]; then bash "$root/scripts/pulse-test-daemon.sh" stop "$pulse_dir" || true; fi
}
trap cleanup EXIT

# The server prints one JSON line with the ports it bound.
"$server" --data "$work/data" >"$work/server.out" 2>"$work/server.log" &
server_pid=$!
for _ in $(seq 100); do [[ -s "$work/server.out" ]] && break; sleep 0.05; done
status=$(head -n1 "$work/server.out" || true)
main_port=$(sed -n 's/.*"main":\([0-9]*\).*/\1/p' <<<"$status")
relay_port=$(sed -n 's/.*"relay":\([0-9]*\).*/\1/p' <<<"$status")
if [[ -z "$main_port" || -z "$relay_port" ]]; then
  echo "demo: the server did not start: $(cat "$work/server.log")" >&2
  exit 1
fi
echo "demo: server on 127.0.0.1 main port $main_port, relay port $relay_port (log: $work/server.log)"
# Page images come from the server's HTTP port, not port 80: every program of the demo is told so.
http_port=$(sed -n 's/.*"http":\([0-9]*\).*/\1/p' <<<"$status")
[[ -n "$http_port" ]] && export KELVARA_HTTP_BASE="http://127.0.0.1:$http_port"

launch() {  # user id, display name, role (1 lecturer, 0 student), room size (default 50)
  echo "kelvara://launch?UpdaterKey=&ServerIP=127.0.0.1&MainServerPort=$main_port&FileServerPort=$relay_port&UserID=$1&name=$2&TeacherID=lecturer1&roomname=Math%20101&maxuser=${4:-50}&IsTeacher=$3&CourseIDKey=MATH101&RoomType=$room_type"
}
# The lecturer's room size is the wall's screen type: 13 tiles (50 is no screen type and shows two).
max_users=13
url=$(launch lecturer1 Lecturer 1 "$max_users")
if [[ "$record" == 1 ]]; then
  lecture_time() { date -d "$1" '+%Y-%m-%d%%20%H:%M:%S'; }
  url+="&Rectype=1&RecQuality=2&RoomOpenTime=$(lecture_time '-1 hour')&RoomCloseTime=$(lecture_time '+1 hour')"
fi
# In web mode the client is the first student; the bots' students come after it.
first_student=1
if [[ "$web" == 1 ]]; then
  url=$(launch student1 "Student%201" 0 "$max_users")
  first_student=2
fi
echo "demo: the client's launch URL: $url"
echo "demo: a further student can join with: $client --new-instance '$(launch "student$((students + 1))" "Student%20$((students + 1))" 0 "$max_users")'"

# A document page for the board: the file server's copy in the lecturer's room (the first room the
# server makes is number 1), registered and shown by the lecturer before the lecture, so the client
# enters showing it.
add_document_page() {
  local folder="$work/data/docfiles/sharedata/1/Temp1" font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
  mkdir -p "$folder"
  local text=()
  [[ -r "$font" ]] && text=(-stroke none -font "$font" -fill '#ffffff' -pointsize 34 -annotate +40+58 'Lecture 3: Limits and continuity'
    -fill '#333333' -pointsize 22 -annotate +40+150 'Definition. f is continuous at a when'
    -annotate +80+190 'lim f(x) = f(a)  as  x -> a'
    -annotate +40+260 'Example 1. f(x) = x^2 is continuous everywhere.'
    -annotate +40+300 'Example 2. g(x) = 1/x is not defined at 0.'
    -annotate +40+370 'Exercise. Where is h(x) = |x| / x continuous?')
  convert -size 826x1100 xc:'#fbfbf7' -fill '#2f4f7f' -draw 'rectangle 0,0 826,90' \
    -fill none -stroke '#9ab' -strokewidth 2 -draw 'line 40,420 786,420' "${text[@]}" \
    "$folder/lecture3_p1.png" 2>/dev/null || { echo "demo: no document page (convert failed)"; return 0; }
  "$bot" --url "$(launch lecturer1 Lecturer 1 "$max_users")" --add-document 0:lecture3.pdf:lecture3_p1.png \
    --duration 2 --log "$work/pages.log" >"$work/pages.out" 2>&1 || true
  echo "demo: the board shows page 1 of lecture3.pdf ($(tail -n1 "$work/pages.out" | cut -c1-80)...)"
}
add_document_page

# A small document library on the file server (items are stored as "<name>_<owner>"), and a handout a
# student shares in the room's shared folder a few seconds in.
add_library_tree() {
  local lib="$work/data/DocFiles/Contents/999"
  mkdir -p "$lib/Exercises_lecturer1" "$lib/Past exams_lecturer1"
  [[ -r "$work/data/docfiles/sharedata/1/Temp1/lecture3_p1.png" ]] &&
    cp "$work/data/docfiles/sharedata/1/Temp1/lecture3_p1.png" "$lib/Lecture 3 title.png_lecturer1"
  head -c 48213 /dev/urandom >"$lib/Syllabus 2026.pdf_lecturer1"
  head -c 1250337 /dev/urandom >"$lib/Lecture 2 limits.pdf_lecturer1"
  head -c 3921 /dev/urandom >"$lib/Exercises_lecturer1/Sheet 1.pdf_lecturer1"
  head -c 210554 /dev/urandom >"$lib/Reading list.pdf_student2"
  mkdir -p "$work/share"
  head -c 20480 /dev/urandom >"$work/share/handout-week3.pdf"
  echo "demo: the document library holds $(find "$lib" -mindepth 1 -maxdepth 1 | wc -l) items"
}
add_library_tree

start_bots() {
  # A conference room's chat is open to everyone: the first two students talk a little before the screenshot.
  local chat1=(--chat "1:Good morning! Is the slide on page 2?" --chat "3:Thanks, I see it now.")
  local chat2=(--chat "2:Hello everyone" --chat "4:Yes, page 2 shows the proof.")
  # ... and draw on the whiteboard (page coordinates), which the lecturer's board shows.
  chat1+=(--share-file "3:$work/share/handout-week3.pdf")
  chat1+=(--draw "2:color:2f6fb3" --draw "2:width:3" --draw "2:rect:60,60,380,240" --draw "3:pen:90,120,40"
    --draw "4:text:80,280,Proof on page 2" --draw "5:mark:330,270")
  chat2+=(--draw "2:color:c0392b" --draw "2:ellipsefill:440,80,640,220" --draw "3:width:7"
    --draw "3:highlighter:420,330,50" --draw "4:line:60,420,700,380")
  local none=()
  for i in $(seq "$first_student" "$((students + first_student - 1))"); do
    if [[ $i -le 2 ]]; then local -n chat="chat$i"; else local -n chat=none; fi
    # Each student its own tone (440 Hz, 550 Hz, ...), so the recording's sound tells them apart. The room
    # holds more than 8, so a student speaks only while holding the push-to-talk key: held all along.
    local tone=()
    [[ "$record" == 1 ]] && tone=(--tone "$((440 + 110 * (i - 1)))" --push-talk "0:$((seconds + 120))")
    # Each student sends its test-pattern camera, so video crosses the relay between them.
    "$bot" --url "$(launch "student$i" "Student%20$i" 0 "$max_users")" --video "${chat[@]}" "${tone[@]}" --log "$work/bot$i.log" \
      >"$work/bot$i.out" 2>&1 &
    pids+=($!)
  done
  echo "demo: $students students joined (reports: $work/bot$first_student.out ...)"
}

# The web mode's lecturer: in the room before the client, acting once the client is in as well.
start_web_lecturer() {
  local page="http://127.0.0.1:$http_port/web/tall.html"
  "$bot" --url "$(launch lecturer1 Lecturer 1 "$max_users")" --publish 6:confmode=1 --web "7:$page" \
    --web-scroll 10:0,1500 --web-scroll 11:0,3000 --log "$work/lecturer.log" >"$work/lecturer.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do grep -q "step in-room ok" "$work/lecturer.out" 2>/dev/null && break; sleep 0.1; done
  echo "demo: the lecturer bot shares $page (report: $work/lecturer.out)"
}

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  [[ "$web" == 1 ]] && start_web_lecturer
  "$client" --new-instance --test-camera "$url" &
  client_pid=$!
  sleep 3
  start_bots
  wait "$client_pid" || true
  echo "demo: the client closed; stopping the students and the server"
  exit 0
fi

# No display: a virtual one, the lecture for a while, then a screenshot of the client's window.
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY="$display"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
# A window manager, as on a real desktop: windows get frames and title bars, and are placed by it.
if command -v openbox >/dev/null; then
  openbox --sm-disable >/dev/null 2>&1 &
  wm_pid=$!
  for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
fi

# Nobody can answer the start-up device check on a virtual display: the client gets settings and
# temporary folders of its own (never the user's) whose audio settings say not to show it, as a user
# ticking "do not show again" would.
client_tmp="$work/tmp"
mkdir -p -m 700 "$client_tmp" "$work/config" "$work/config/kelvara" "$work/userdata"
printf -- '-1|-1|1|' >"$work/config/kelvara/kelvara_audio_config.txt"
client_env=(TMPDIR="$client_tmp" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/userdata")
# Web pages on the virtual display: Mesa's software GL, and the engine's software compositor (its GPU
# process does not start there).
if [[ "$web" == 1 ]]; then
  client_env+=(LIBGL_ALWAYS_SOFTWARE=1 QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu}")
  start_web_lecturer
fi
if [[ "$record" == 1 ]]; then
  # The recording takes the voices the client plays: a private sound server with a null sink plays them.
  pulse_dir="$work/pulse"
  bash "$root/scripts/pulse-test-daemon.sh" start "$pulse_dir"
  client_env+=(XDG_RUNTIME_DIR="$pulse_dir" PULSE_SERVER="unix:$pulse_dir/pulse/native")
fi
env "${client_env[@]}" "$client" --new-instance --test-camera "$url" >"$work/client.out" 2>&1 &
client_pid=$!
sleep 3
start_bots
shot_at=$((seconds > 10 ? 10 : seconds))
# The page is announced 7 s and scrolled 11 s after the lecturer entered, about as long before the client.
[[ "$web" == 1 ]] && shot_at=$((seconds > 14 ? 14 : seconds))
# After the first screenshot the lecturer clicks the Documents tab of the room's toolbar (its place in
# the window) for a second one of the board with the students' drawings, when the run is long enough.
board_shot=${shot%.png}-board.png
board_at=$((shot_at + 2))
# Then the Documents panel's menu button opens the document library beside the shared files (the
# conference layout shows both), for a third one of the whole screen.
files_shot="$build/demo-files.png"
files_at=$((board_at + 3))
sleep "$((shot_at - 3 > 0 ? shot_at - 3 : 1))"
window=$(xwininfo -name "Math 101" 2>/dev/null | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p' || true)
if [[ -n "$window" ]]; then
  import -window "$window" "$shot"
else
  import -window root "$shot"
fi
echo "demo: screenshot of the client's window saved to $shot"
if [[ "$web" == 0 ]] && (( seconds > board_at )) && [[ -n "$window" ]] && command -v xdotool >/dev/null; then
  xdotool mousemove --window "$window" 323 18 click 1
  sleep "$((board_at - shot_at))"
  # The whole screen: the room's separate video window opens over the board, and a grab of the main
  # window alone shows what that window covers as black.
  import -window root "$board_shot"
  echo "demo: screenshot of the board saved to $board_shot"
  shot_at=$board_at
  if (( seconds > files_at )) && [[ "$layout" == conference ]]; then
    xdotool mousemove --window "$window" 210 399 click 1
    sleep "$((files_at - board_at))"
    import -window root "$files_shot"
    echo "demo: screenshot of the shared files and the document library saved to $files_shot"
    shot_at=$files_at
  fi
fi
remaining=$((seconds - shot_at))
(( remaining > 0 )) && sleep "$remaining"
# The client leaves in order on SIGTERM, like a person closing it.
kill -TERM "$client_pid" 2>/dev/null || true
client_status=0
wait "$client_pid" 2>/dev/null || client_status=$?
# A leave in order ends with 0; anything else (a crash on the way out) is worth a look at its output.
if (( client_status != 0 )); then
  echo "demo: the client ended with status $client_status: $(tail -n1 "$work/client.out")" >&2
fi
echo "demo: the client closed; stopping the students and the server"
for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
pids=()
for i in $(seq "$first_student" "$((students + first_student - 1))"); do tail -n1 "$work/bot$i.out" 2>/dev/null | sed "s/^/demo: student$i: /" || true; done
if [[ "$record" == 1 ]]; then
  # Uploaded before the leave, the MP4 is on the server (its local copy goes); kept locally otherwise.
  movie=$(find "$work/data/logserver" "$client_tmp" -name '*.mp4' -print -quit 2>/dev/null || true)
  if [[ -n "$movie" ]]; then
    kept="$build/demo-record.mp4"
    cp "$movie" "$kept"
    echo "demo: recording: $movie (copied to $kept)"
  else
    echo "demo: no recording was made; see $work/client.out and the client's log" >&2
  fi
fi
echo "demo: done"
