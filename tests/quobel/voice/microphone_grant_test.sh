#!/usr/bin/env bash
# The microphone grant in the application's own window (WebKitGTK in Xvfb): the first copy and a
# vault window each attach the handler and say so in mic.log, and the page's probe recording
# (KOVRIX_MIC_PROBE=1) asks getUserMedia({audio: true}) without being refused for permission:
# with no sound server it finds no device (WebKit names that OverconstrainedError), and with a
# private sound server that has one capture source it is granted.
# Usage: microphone_grant_test.sh <quobel executable>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/quobel/session_lib.sh
source "$here/../session_lib.sh" "$@"

mkdir -p "$work/bin" "$work/home" "$work/data" "$work/run"
chmod 700 "$work/run"
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run" KOVRIX_MIC_PROBE=1
app="$work/bin/quobel-mic-$$"
cp "$1" "$app"
logs="$work/data/Quobel/Logs"
attached() { [ -f "$logs/mic.log" ] && [ "$(grep -c '^.\?microphone permission handler attached$' "$logs/mic.log")" -ge "$1" ]; }
probed() { grep -q '"k": "rig_getUserMedia"' "$logs/mic-probe.json" 2> /dev/null; }
# The probe's answer to getUserMedia: "granted" or the error's name.
probe_answer() {
  /usr/bin/python3 -c 'import json, sys
steps = json.load(open(sys.argv[1]))["steps"]
print(next(s["v"] for s in steps if s["k"] == "rig_getUserMedia"))' "$logs/mic-probe.json"
}
check_answer() {
  local answer
  answer=$(probe_answer)
  echo "$1: getUserMedia answered $answer"
  [ "$answer" = "$2" ] || fail "$1: getUserMedia answered $answer, not $2: $(cat "$logs/mic-probe.json")"
}
before_cleanup() { [ -z "${pulse_pid:-}" ] || { kill "$pulse_pid" 2> /dev/null; wait "$pulse_pid" 2> /dev/null; } || true; }

start_tray_watcher
"$app" > "$work/a.out" 2> "$work/a.err" &
a=$!
pids+=("$a")
wait_for "the first window's grant" 600 attached 1
wait_for "the first window's probe" 600 probed
check_answer "first window, no sound server" OverconstrainedError
! grep -q "permission handler FAILED" "$logs/mic.log" || fail "$(cat "$logs/mic.log")"

rm "$logs/mic-probe.json"
command -v pulseaudio > /dev/null || fail "pulseaudio is missing; scripts/setup installs it"
mkdir -p "$XDG_RUNTIME_DIR/pulse"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm \
  -L "module-native-protocol-unix auth-anonymous=1 socket=$XDG_RUNTIME_DIR/pulse/native" \
  -L module-null-source > "$work/pulse.out" 2> "$work/pulse.err" &
pulse_pid=$!
wait_for "the sound server" 200 test -S "$XDG_RUNTIME_DIR/pulse/native"
mkdir -p "$work/vault/.quobel"
"$app" --vault "$work/vault" > "$work/v.out" 2> "$work/v.err" &
v=$!
pids+=("$v")
wait_for "the vault window's grant" 600 attached 2
wait_for "the vault window's probe" 600 probed
check_answer "vault window, one capture source" granted
# Both windows end before their folder goes.
kill "$v" "$a"
wait "$v" "$a" 2> /dev/null || true
echo "desktop microphone grant test passed"
