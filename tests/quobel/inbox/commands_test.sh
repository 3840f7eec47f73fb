#!/usr/bin/env bash
# The question inbox's own commands through the page bridge, on a vault whose active person has
# no questions folder yet:
# 1. with no service: the layout of 12, 0 and a focused slug, the allocation text, the open
#    questions as one JSON text ("[]", then two open cards of three written by the test), `inbox`
#    alike without and with a null status, and `favour_try` saying there is no service
#    (inbox-commands.png);
# 2. a stand-in service that records what reaches it: `start_first_work` posts the money round's
#    trigger and answers "money-round", then passes the service's refusal on; `favour_try` sends
#    force true and passes the reply through, and a reply that is not JSON fails
#    (inbox-commands-stand-in.png);
# 3. `quobeld daemon`: a month never closed is asked about all the same, the card the service
#    writes without an agent program shows among the open questions, and an unforced ask of the
#    same month is then refused as already asked (inbox-commands-service.png).
# Usage: commands_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"

screens_vault
questions="$vault/Registry/ana-personal/questions"
[ ! -e "$questions" ] || fail "the fixture has a questions folder for the active person"

start_app
run_screens "$here/commands.mjs" alone "$questions"
stop_app_and_service

start_stand_in_service '{"replies": {
  "POST /dreamer/trigger": [{"status": 200, "text": "{\"ok\": true, \"session\": \"qbl-dreamer-money-round-1\"}"},
                            {"status": 200, "text": "{\"ok\": false, \"error\": \"the person has not accepted the agent terms\"}"}],
  "POST /period-close/favour-ask": [{"status": 200, "text": "{\"reason\": \"run_live\", \"ok\": true, \"asked\": false, \"extra\": [1, 2.5, null]}"},
                                    {"status": 200, "text": "asked, thanks"}]}}'
start_app
run_screens "$here/commands.mjs" stand-in
grep -qF "starting a money round: first run handed over" "$log" || fail "first work was not logged as the hand-over"
stop_app_and_service

start_service
start_app
run_screens "$here/commands.mjs" service "$service_port"
stop_app_and_service
echo "desktop inbox commands test passed"
