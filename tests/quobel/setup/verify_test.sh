#!/usr/bin/env bash
# The set-up screen's checks (`verify_check`) through the page bridge. On the real `quobeld
# daemon` with the stand-in engine (tests/common/fakes/engine_check/agent) first on its PATH as
# `claude`, signed in by $HOME/.claude.json: the engine check passes with the account, an unknown
# kind is answered, and the browser check, the engine gone, answers the service's verdict in the
# screen's words. On the stand-in service: a browser verdict by its key and one with only a
# message ("this Mac" read as "this PC"). Then with no service at all the call gives up within
# about 90 s, and a service started 3 s into a call is reached by it. The set-up screen draws the
# checks' records: setup-verify-*.png with their replies beside them.
# Usage: verify_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"

engines="$work/engines"
mkdir -p "$engines" "$work/fake-engine"
install_stand_in "$here/../../common/fakes/engine_check/agent" claude "$engines"
printf '\n4\n' > "$work/fake-engine/claude.out"
export PATH="$engines:$PATH" FAKE_ENGINE_DIR="$work/fake-engine" QUOBEL_ENGINES_DIR="$engines" QUOBEL_FAKES_DIR="$here/../../common/fakes"
echo '{"hasCompletedOnboarding": true, "oauthAccount": {"emailAddress": "ana@example.com", "organizationType": "claude_pro"}}' \
  > "$HOME/.claude.json"

screens_vault
start_service
start_app
run_screens "$here/verify.mjs" service
stop_app_and_service

replies=$(/usr/bin/python3 <<'PY'
import json
def reply(body):
    return {"status": 200, "text": json.dumps(body)}
print(json.dumps({"replies": {
    "GET /health": reply({"status": "ok"}),
    "POST /verify/browser": [
        reply({"ok": False, "skipped": False, "key": "verify_browser_port_taken", "args": {"port": "9222"},
               "message": "the service's own words", "error": "another account's Chrome"}),
        reply({"ok": False, "skipped": False, "key": "verify_browser_from_a_newer_service",
               "message": "Chrome on this Mac is held by another macOS user.",
               "text": "⏺ goto http://127.0.0.1:9222 failed"})]}}))
PY
)
start_stand_in_service "$replies"
start_app
run_screens "$here/verify.mjs" stand-in
stop_app_and_service

# No service, and none the application could start: the call gives up; then a service started
# 3 s into the next call, from outside the application's folder so that the application does not
# start one of its own meanwhile.
mv "$work/bin/quobeld" "$work/quobeld.away"
start_app
called="$work/called"
run_screens "$here/verify.mjs" stopped "$called" &
screens=$!
wait_for "the call under way" 3000 test -e "$called"
sleep 3
TV_CONFIG_DIR="$vault/.quobel" "$work/quobeld.away" daemon --port 0 > "$work/late-service.out" 2> "$work/late-service.err" &
service_pid=$!
pids+=("$service_pid")
wait "$screens" || fail "the checks without a service"
stop_app_and_service
echo "desktop verify test passed"
