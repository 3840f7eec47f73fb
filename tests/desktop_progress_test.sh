#!/usr/bin/env bash
# The service's progress reaches the pages: a page listens for `progress:changed`, the first-run
# voice command `clip_transcript` starts the app's forwarder, a clip handed to the real service
# with `submit_clip` is transcribed by the stand-in speech engine (which reports progress on the
# way), and the page hears the service's events by name, the transcription's own
# "asset-status-updated" among them. The app then quits from the page and ends promptly, its
# forwarder joined. Screenshot and replies: progress.png, progress.json.
# Usage: desktop_progress_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/desktop_screens_lib.sh" "$@"

command -v espeak-ng > /dev/null || fail "espeak-ng is missing; scripts/setup installs it"

screens_vault
/usr/bin/python3 - "$vault/.quobel/config.json" <<'PY'
import json, sys
config = json.load(open(sys.argv[1]))
config["whisper_model"] = "tiny.en"
json.dump(config, open(sys.argv[1], "w"))
PY
# The stand-in speech engine beside the service, reporting its progress in pieces.
cat > "$work/wirrel.json" <<JSON
{"record": "$work/wirrel.jsonl", "record_body": false,
 "transcribe": [{"chunks": ["{\"type\":\"progress\",\"progress\":25}\n", "{\"type\":\"progress\",\"progress\":75}\n",
                            "{\"type\":\"result\",\"text\":\" spoken words \"}\n"], "pause_ms": 300}]}
JSON
printf '#!/bin/sh\nFAKE_WIRREL_SCRIPT=%s exec /usr/bin/python3 %s "$@"\n' "$work/wirrel.json" \
  "$here/fakes/fake_wirrel.py" > "$work/bin/wirrel"
chmod +x "$work/bin/wirrel"
mkdir -p "$XDG_DATA_HOME/Halvetic/models"
echo model > "$XDG_DATA_HOME/Halvetic/models/ggml-tiny.en.bin"
export VOICE_CLIP="$work/hello.wav" QUOBEL_VAULT_DIR="$vault"
espeak-ng -w "$VOICE_CLIP" "Hello world." || fail "espeak-ng made no audio"

start_service
start_app
run_screens "$here/desktop_progress.mjs"
# The page asked the app to quit: it ends by itself, its threads joined.
app_gone() { local state; state=$(awk '{print $3}' "/proc/$app_pid/stat" 2>/dev/null) || return 0; [ "$state" = Z ]; }
wait_for "the app to end after quit_app" 600 app_gone
wait "$app_pid" || fail "the app ended with status $?"
app_pid=
stop_app_and_service
echo "desktop progress test passed"
