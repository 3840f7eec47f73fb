#!/usr/bin/env bash
# A service that says no is heard in its words, never as an address, a status code or a key word.
# The stand-in service answers the round's start with 409 and a consent refusal (its reason under
# `error`, a key word under `refused`) and refuses every GET the screens read with `ok` false in a
# reply of 200: the money screen's start button shows the reason under "The round could not
# start", each command that reads a GET fails in the service's words, and the app log keeps the
# address and the status. A page argument holding CR LF never reaches a request line: `daemon_get`
# sends nothing for it, and a command that carries it in its body sends one request.
# Replies and screenshots: service-words*.json/png.
# Usage: service_words_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"

screens_vault
why="Not started: Quobel has not been allowed to work as you yet. Open Quobel and answer the card that says what that means (it appears during first run); then ask again."
refused=$(jq -cn --arg why "$why" '{ok: false, error: $why, refused: "consent-pending"}')
said_no=$(jq -cn --arg why "$why" '{ok: false, error: $why}')
replies=$(jq -n --arg refused "$refused" --arg no "$said_no" '{replies: {
  "POST /dreamer/trigger": {status: 409, text: $refused},
  "GET /agent/account": {status: 200, text: $no},
  "GET /agent/engines": {status: 200, text: $no},
  "GET /agent/setup-state": {status: 200, text: $no},
  "GET /prerequisites": {status: 200, text: $no},
  "GET /models/whisper/status": {status: 200, text: $no},
  "GET /verify/browser/progress": {status: 200, text: $no},
  "GET /review/requests": {status: 200, text: $no}}}')
start_stand_in_service "$replies"
start_app
run_screens "$here/service_words.mjs" "$why" "$XDG_DATA_HOME/Quobel/Logs/Quobel.log"
stop_app_and_service
echo "desktop service words test passed"
