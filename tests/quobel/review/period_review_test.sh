#!/usr/bin/env bash
# The review panel of a period's letter and what the person does from the letter, through the
# page bridge: verdicts (`set_material_verdict`), steering (`steer_period`), the liveness line
# after a steer, and opening the Logs folder (`daemon_banner_reveal_log`), first against the
# stand-in service, which records every request (its first correspondence post refused); then
# against the real `quobeld daemon` on a vault it indexes: `material_review` over four example
# periods, a verdict it files and re-indexes, `open_document` handing documents to a stand-in
# xdg-open (first on PATH, recording its arguments), and a steer that reaches a period-close round
# of the stand-in agent. Screenshots and replies: period-review-stand-in, period-review-real-panel and
# period-review-real-documents (.png, .json).
# Usage: period_review_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"

command -v tmux > /dev/null || fail "tmux is missing; scripts/setup installs it"
# One private tmux server for the service's rounds, never the person's own.
export TMUX_TMPDIR="$work/tmux" QUOBEL_TMUX_SOCKET="qbl-period-review-$$"
mkdir -p "$TMUX_TMPDIR"
before_cleanup() { tmux -L "$QUOBEL_TMUX_SOCKET" kill-server 2> /dev/null || true; }

mkdir -p "$work/opener"
install_stand_in "$here/../../common/fakes/fake_xdg_open.py" xdg-open "$work/opener"
# The app takes xdg-open from the system's program folders only (never PATH): stood in.
export QUOBEL_PROGRAM_DIRS="$work/opener:/usr/local/bin:/usr/bin:/bin"
export PATH="$work/opener:$PATH" FAKE_XDG_OPEN_RECORD="$work/xdg-open.jsonl"

screens_vault review-vault
: > "$FAKE_XDG_OPEN_RECORD"
replies='{"replies": {
  "POST /period-close/material/status": {"text": "{\"ok\": false, \"error\": \"no such line\"}"},
  "POST /period-close/run/correspondence": [{"status": 500, "text": "{}"}, {"text": "{\"ok\": true}"}],
  "POST /period-close/run/status": {"text": "{\"ok\": true}"},
  "POST /dreamer/trigger": {"text": "{\"ok\": true}"}}}'
start_stand_in_service "$replies"
start_app
run_screens "$here/period_review.mjs" stand-in "$log" "$XDG_DATA_HOME/Quobel/Logs"
stop_app_and_service
# Every call of the app's (the test's own curl aside) carries the person's token; no page saw it.
token=$(cat "$XDG_DATA_HOME/Quobel/private/person-token")
without=$(jq -r --arg t "$token" 'select((.headers["user-agent"] // "" | startswith("curl/") | not) and .headers["x-quobel-person"] != $t)
  | "\(.method) \(.path)"' "$stand_in_record")
[ -z "$without" ] || fail "calls of the app's without the person's token: $without"
jq -se 'any(.[]; .path == "/period-close/run/status")' "$stand_in_record" > /dev/null || fail "the stand-in saw no status call"
! grep -qF "$token" "$QUOBEL_SCREENS_DIR"/period-review-stand-in* "$log" 2> /dev/null || fail "the person's token reached a page or the log"

screens_vault review-vault
rm -f "$log"
: > "$FAKE_XDG_OPEN_RECORD"
# The person has let the agent work, and the stand-in agent is the service's `claude`.
echo '{"acceptedAt": "2026-12-18T10:00:00Z"}' > "$vault/.quobel/browser-handover.json"
mkdir -p "$work/agents"
install_stand_in "$here/../../common/fakes/fake_session_agent.py" claude "$work/agents"
echo '{"hasCompletedOnboarding": true}' > "$HOME/.claude.json"
export PATH="$work/agents:$PATH" FAKE_AGENT_LOG="$engine_logs/agent.jsonl"
start_service
start_app
run_screens "$here/period_review.mjs" real "$vault" "$log" "$FAKE_AGENT_LOG"
stop_app_and_service
echo "desktop period review test passed"
