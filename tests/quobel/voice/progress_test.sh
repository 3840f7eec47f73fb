#!/usr/bin/env bash
# The service's progress reaches the pages: a page listens for `progress:changed`, the first-run
# voice command `clip_transcript` starts the app's forwarder, a clip handed to the real service
# with `submit_clip` is transcribed by the stand-in speech engine (which reports progress on the
# way), and the page hears the service's events by name, the transcription's own
# "asset-status-updated" among them. The app then quits as a page asks it to and ends promptly,
# its forwarder joined. Screenshot and replies: progress.png, progress.json.
# Usage: progress_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"

command -v espeak-ng > /dev/null || fail "espeak-ng is missing; scripts/setup installs it"

screens_vault
# The stand-in speech engine beside the service, reporting its progress in pieces.
screens_fake_speech '[{"chunks": ["{\"type\":\"progress\",\"progress\":25}\n", "{\"type\":\"progress\",\"progress\":75}\n",
                      "{\"type\":\"result\",\"text\":\" spoken words \"}\n"], "pause_ms": 300}]'
export VOICE_CLIP="$work/hello.wav" QUOBEL_VAULT_DIR="$vault"
espeak-ng -w "$VOICE_CLIP" "Hello world." || fail "espeak-ng made no audio"

start_service
start_app
run_screens "$here/progress.mjs"
# Quit as the pages ask for it (once the browser is gone, so no page meets a closed server): the
# app ends by itself, its forwarder joined.
curl -sS -X POST -H 'Content-Type: application/json' --data '{}' "${page_url%index.html}invoke/quit_app" > /dev/null || true
app_gone() { local state; state=$(awk '{print $3}' "/proc/$app_pid/stat" 2>/dev/null) || return 0; [ "$state" = Z ]; }
wait_for "the app to end after quit_app" 600 app_gone
wait "$app_pid" || fail "the app ended with status $?"
app_pid=
stop_app_and_service
echo "desktop progress test passed"
