#!/usr/bin/env bash
# Speech through the pages as a person's spoken answer goes: Chromium records two seconds from a
# fake microphone that plays an espeak-ng clip, the page hands the bytes to the real service
# (with its real speech engine and a planted test model) with `submit_clip`, polls
# `clip_transcript` until the words are back, and the set-up card takes the answer. Beside it:
# the voice model's status, a transcript path outside the vault refused, the dictation commands
# refused, and the microphone report with no sound server and with a private one that has one
# capture source. Screenshot and replies: voice.png, voice.json.
# Usage: voice_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"

for tool in espeak-ng pulseaudio ffmpeg; do
  command -v "$tool" > /dev/null || fail "$tool is missing; scripts/setup installs it"
done
before_cleanup() { [ -z "${pulse_pid:-}" ] || { kill "$pulse_pid" 2> /dev/null; wait "$pulse_pid" 2> /dev/null; } || true; }

screens_vault
# The speech engine beside the service, and a small model where the service looks for its own.
cp "$(dirname "$screens_service_built")/wirrel" "$work/bin/wirrel"
/usr/bin/python3 - "$vault/.quobel/config.json" <<'PY'
import json, sys
config = json.load(open(sys.argv[1]))
config["whisper_model"] = "tiny.en"
json.dump(config, open(sys.argv[1], "w"))
PY
mkdir -p "$XDG_DATA_HOME/Halvetic/models"
/usr/bin/python3 "$here/../../wirrel/make_whisper_test_model.py" "$XDG_DATA_HOME/Halvetic/models/ggml-tiny.en.bin" > /dev/null ||
  fail "no test model"
export VOICE_CLIP="$work/hello.wav" SETUP_CARD="$vault/Registry/me/questions/setup-business.md"
espeak-ng -w "$VOICE_CLIP" "Hello world." || fail "espeak-ng made no audio"

start_service
export SERVICE_PORT=$service_port
start_app
# No sound server yet: the report cannot count the capture sources.
run_screens "$here/voice.mjs" voice

# A private sound server with one capture source (the null source) and the monitor of one output.
mkdir -p "$XDG_RUNTIME_DIR/pulse"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm \
  -L "module-native-protocol-unix auth-anonymous=1 socket=$XDG_RUNTIME_DIR/pulse/native" \
  -L module-null-source -L module-null-sink > "$work/pulse.out" 2> "$work/pulse.err" &
pulse_pid=$!
wait_for "the sound server" 200 test -S "$XDG_RUNTIME_DIR/pulse/native"
run_screens "$here/voice.mjs" pulse
stop_app_and_service
echo "desktop voice test passed"
