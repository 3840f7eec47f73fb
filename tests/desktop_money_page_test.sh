#!/usr/bin/env bash
# The money home as a person sees it, in Chromium through the page server, on the books of
# tests/testdata/money-books with the real `quobeld daemon` (its money rounds run the stand-in
# agent on a multiplexer server of this test's own): the report with its shelf and chart, a text
# selection that a load with unchanged markup keeps, words typed in the unnamed-rows field that
# loads leave alone, a row named while shown that settles and moves within the settle beat, an
# asked line that goes once the round lists a stamp two seconds off, the chart blocks an agent
# can get wrong or write to harm (sums that differ, colour keys, formatters and rich labels, a
# block that is not JSON, heights out of bounds), and the map home as this edition's refusal.
# Screenshots: money-page-*.png; replies: money-page-*.json.
# Usage: desktop_money_page_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/desktop_screens_lib.sh" "$@"

export TMUX_TMPDIR="$work/tmux" QUOBEL_TMUX_SOCKET="qbl-page-$$" FAKE_AGENT_LOG="$work/agent.jsonl"
mkdir -p "$TMUX_TMPDIR"
before_cleanup() {
  tmux -L "$QUOBEL_TMUX_SOCKET" kill-server 2>/dev/null || true
}

screens_vault money-books
echo '{"acceptedAt": "2026-05-01T10:00:00Z"}' > "$vault/.quobel/browser-handover.json"
ln -s "$screens_lib_dir/fakes/fake_session_agent.py" "$work/bin/claude"
export PATH="$work/bin:$PATH"
echo '{"hasCompletedOnboarding": true}' > "$HOME/.claude.json"
mkdir -p "$XDG_RUNTIME_DIR/tavrin-sessions"
chmod 700 "$XDG_RUNTIME_DIR/tavrin-sessions"

start_service
start_app
run_screens "$here/desktop_money_page.mjs" money "$vault"
run_screens "$here/desktop_money_page.mjs" map "$vault"
stop_app_and_service
echo "desktop money page test passed"
