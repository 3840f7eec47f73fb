#!/usr/bin/env bash
# Hold-to-speak as a person uses it: Chromium's fake microphone plays an espeak-ng clip, the talk
# box's button is held 1.5 s, the clip goes to the real service once, and the stand-in speech
# engine's words land in the field after a blank; a quick tap latches and a second press stops;
# the voice model is asked for once, and only after a press; a right click opens no menu. A silent
# microphone gives the silence sentence and sends nothing. Screenshots: hold.png, hold-silent.png.
# Usage: hold_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"

command -v espeak-ng > /dev/null || fail "espeak-ng is missing; scripts/setup installs it"

screens_vault
# The stand-in speech engine beside the service, and a model file where the service looks.
screens_fake_speech '[{"chunks": ["{\"type\":\"result\",\"text\":\" spoken words \"}\n"]}]'

export VOICE_CLIP="$work/hello.wav" SILENT_CLIP="$work/silent.wav"
espeak-ng -w "$VOICE_CLIP" "Hello world. This is a longer sentence to keep talking." || fail "espeak-ng made no audio"
/usr/bin/python3 - "$SILENT_CLIP" <<'PY'
import sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(22050)
    w.writeframes(b"\0\0" * 22050 * 4)
PY

start_service
start_app
run_screens "$here/hold.mjs" voice
run_screens "$here/hold.mjs" silent
stop_app_and_service
echo "desktop hold test passed"
