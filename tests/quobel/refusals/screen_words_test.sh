#!/usr/bin/env bash
# The words a person sees, in Chromium through the page server of a vault window (a copy with no
# tray): first against the stand-in service, whose refusal speaks of "this Mac" and reaches the
# page as this PC's; then on the books of tests/common/testdata/money-books with the real
# `quobeld daemon` and the stand-in agent: a sweep of every catalog the shell hands its pages,
# the page's own bundled words and the booted money home (no Kovrix, no Mac, no notification
# area), and a table of the small cases: with no microphone its sentence leaves the fields'
# placeholders and the hold buttons' labels alone, and the pinned foot's links follow new words,
# in place and after a language change. Screenshots and replies: screen-words-*.png/.json.
# Usage: screen_words_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"

export TMUX_TMPDIR="$work/tmux" QUOBEL_TMUX_SOCKET="qbl-words-$$" FAKE_AGENT_LOG="$engine_logs/agent.jsonl"
mkdir -p "$TMUX_TMPDIR"
before_cleanup() { tmux -L "$QUOBEL_TMUX_SOCKET" kill-server 2> /dev/null || true; }

screens_vault review-vault
start_stand_in_service '{"replies": {
  "POST /period-close/material/status": {"text": "{\"ok\": false, \"error\": \"no git command on this Mac\"}"}}}'
start_app
run_screens "$here/screen_words.mjs" stand-in
stop_app_and_service

screens_vault money-books
echo '{"acceptedAt": "2026-05-01T10:00:00Z"}' > "$vault/.quobel/browser-handover.json"
# A country is chosen, so the foot's language menu changes the language at once.
sed -i 's/"locale": "en"/"locale": "en|FI"/' "$vault/.quobel/config.json"
# A card of the household's own, for its field.
printf -- '---\nslug: which-card\nkind: judgment\nstatus: open\nasked_at: 2025-03-16T10:00:00Z\nquestion: "Is the card ending 8812 yours?"\n---\n' \
  > "$vault/Registry/ana-personal/questions/which-card.md"
screens_stand_in_agent
start_service
start_app
run_screens "$here/screen_words.mjs" sweep
run_screens "$here/screen_words.mjs" small
stop_app_and_service
echo "desktop screen words test passed"
