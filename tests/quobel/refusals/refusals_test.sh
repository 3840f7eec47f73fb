#!/usr/bin/env bash
# A service that says no is heard as no. First the letter and steer commands, called through the
# page bridge and from the letter home's talk box, against the stand-in service answering every
# post with a refusal in a reply of status 200: each shows the service's own words. Then the
# real service asked to fetch the speech model from a loopback file host that refuses it: GET
# /models/whisper/status and the app's voice_model_status show the failure, not a call to start.
# Replies and screenshots: refusals*.json/png.
# Usage: refusals_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"

screens_vault bookkeeping-vault
printf '## Upload · the client portal · ready\n> The May papers to the portal\n' \
  > "$vault/Notes/bookkeeping/household/2026-05/delivery.md"
refusal='{"error": "books \"household\" are closed for changes right now", "ok": false}'
replies=$(jq -n --arg r "$refusal" '{replies: {
  "POST /period-close/run/correspondence": {status: 200, text: $r},
  "POST /period-close/run/status": {status: 200, text: $r},
  "POST /dreamer/trigger": {status: 200, text: $r}}}')
start_stand_in_service "$replies"
start_app
run_screens "$here/refusals.mjs" letters
stop_app_and_service

# The speech model's host refuses the file, on loopback only.
jq -n --arg file "$work/none" '{file: $file, answers: [{mode: "status", status: 404}]}' > "$work/host.json"
: > "$work/none"
/usr/bin/python3 "$here/../../common/fakes/fake_download_server.py" "$work/host.json" > "$work/host.out" 2> "$work/host.err" &
pids+=("$!")
wait_for "the file host" 300 grep -qs port "$work/host.out"
host_port=$(jq -r .port "$work/host.out")
printf '{"base_url": "http://127.0.0.1:%s/", "sha1": {"tiny.en": "%s"}}\n' "$host_port" \
  "$(sha1sum "$work/none" | cut -d' ' -f1)" > "$work/mirror.json"
export QUOBEL_WHISPER_MODEL_MIRROR=$work/mirror.json
jq '.whisper_model = "tiny.en"' "$vault/.quobel/config.json" > "$work/config.json" && mv "$work/config.json" "$vault/.quobel/config.json"
start_service
start_app
run_screens "$here/refusals.mjs" voice "$service_port"
stop_app_and_service
echo "desktop refusals test passed"
