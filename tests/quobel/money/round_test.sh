#!/usr/bin/env bash
# The money screens' set picker and round commands through the page bridge, on a vault with one
# added set and the real `quobeld daemon`, whose agent rounds run the stand-in agent of
# tests/common/fakes on a multiplexer server of this test's own: `money_words` answers the English money
# texts; `money_sets` lists the household and Acme; words of blanks are refused and write
# nothing; with no round running an ask starts one (and says so in the app log); `money_start`
# starts a qbl-dreamer-money-round-… session, into which the next ask is typed while its file is
# written to Notes/money/asks; `money_select_set` "acme" survives a restart of the application.
# Screenshots and replies: money-round*.png, money-round*.json.
# Usage: round_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"

export TMUX_TMPDIR="$work/tmux" QUOBEL_TMUX_SOCKET="qbl-money-$$" FAKE_AGENT_LOG="$engine_logs/agent.jsonl"
mkdir -p "$TMUX_TMPDIR"
before_cleanup() { tmux -L "$QUOBEL_TMUX_SOCKET" kill-server 2>/dev/null || true; }

screens_vault
# The person accepted the agent terms, so the service may start rounds.
echo '{"acceptedAt": "2026-05-01T10:00:00Z"}' > "$vault/.quobel/browser-handover.json"
mkdir -p "$vault/Notes/money/sets"
printf -- '---\nname: Acme AB\nrecipient: Ledger Partners\n---\n\nOur company.\n' > "$vault/Notes/money/sets/acme.md"
screens_stand_in_agent

start_service
start_app
run_screens "$here/round.mjs" round "$vault" "$log"
stop_app_and_service
tmux -L "$QUOBEL_TMUX_SOCKET" kill-server 2>/dev/null || true

start_service
start_app
run_screens "$here/round.mjs" restarted "$vault" "$log"
stop_app_and_service
echo "desktop money round test passed"
