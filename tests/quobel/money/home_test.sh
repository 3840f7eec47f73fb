#!/usr/bin/env bash
# The money home and its pages through the page bridge, on the books of tests/common/testdata/money-books
# (the household and the set "acme") with the real `quobeld daemon`, whose agent rounds run the
# stand-in agent on a multiplexer server of this test's own: money_home shows 2025-03 with "Not
# yet named" first, the ids, the unnamed payments with their neighbours, the bills due soon and by
# state; a research ask "cost" is written and typed into the running round; money_bill "../x" is
# refused; money_sets lists acme under needs_you while its open card stands; money_demo_open
# against the service and the dataset host's stand-in opens `quobel --vault <demo>` (its window
# record appears), and without a port file it gives up with the demo_failed sentence. While the
# round runs and its round.md says what it does, the whole reply (money-home-full.json) is
# running with that activity, what you own, the chart data, the regular payments and the report's
# shelf and sources; with the round gone and two open cards it waits for the answers.
# Replies: money-home*.json; screenshot: money-home.png.
# Usage: home_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"

export TMUX_TMPDIR="$work/tmux" QUOBEL_TMUX_SOCKET="qbl-home-$$" FAKE_AGENT_LOG="$engine_logs/agent.jsonl"
mkdir -p "$TMUX_TMPDIR"
windows="$XDG_DATA_HOME/Quobel/Cache/windows"
demo="$HOME/Quobel Demo"
before_cleanup() {
  tmux -L "$QUOBEL_TMUX_SOCKET" kill-server 2>/dev/null || true
  # shellcheck disable=SC2046
  end_own "$work" $(own_programs)
}
window_record_for() { grep -qs "\"vault\":\"$1\"" "$windows"/*.json; }

# The dataset host's stand-in publishes a small made-up household.
start_demo_dataset_host

screens_vault money-books
# The person accepted the agent terms, so the service may start rounds.
echo '{"acceptedAt": "2026-05-01T10:00:00Z"}' > "$vault/.quobel/browser-handover.json"
screens_stand_in_agent

start_service
start_app
run_screens "$here/home.mjs" home "$vault"
run_screens "$here/home.mjs" demo "$demo"
[ -f "$demo/.quobel/demo-household" ] || fail "the service made no demo household"
wait_for "the demo's window record" 100 window_record_for "$demo"
grep -qF "[demo @ vault] opened the made-up household in its own window" "$log" || fail "no demo line in the app log"
stop_app_and_service
tmux -L "$QUOBEL_TMUX_SOCKET" kill-server 2>/dev/null || true
# shellcheck disable=SC2046
end_own_and_wait "$work" $(own_programs)

# No service, nor one the page could start: the port file never comes.
rm -f "$work/bin/quobeld"
start_app
run_screens "$here/home.mjs" stopped
stop_app_and_service
echo "desktop money home test passed"
