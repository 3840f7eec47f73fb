#!/usr/bin/env bash
# The money home as a person sees it, in Chromium through the page server, on the books of
# tests/common/testdata/money-books with the real `quobeld daemon` (its money rounds run the stand-in
# agent on a multiplexer server of this test's own): the report with its shelf and chart, a text
# selection that a load with unchanged markup keeps, words typed in the unnamed-rows field that
# loads leave alone, a row named while shown that settles and moves within the settle beat, an
# asked line that goes once the round lists a stamp two seconds off, the chart blocks an agent
# can get wrong or write to harm (sums that differ, colour keys, formatters and rich labels, a
# block that is not JSON, heights out of bounds), the map home as this edition's refusal, and the
# made-up household's banner, with asks that send nothing.
# First the home's words as a person reads them, at 1280 and 480 px, light and dark
# (words.mjs): the report's title and table heads, one style of amount per currency,
# the naming picture, and "Sign in" opening its pane in view.
# Screenshots: money-page-*.png, money-words-*.png; replies: money-page-*.json.
# Usage: page_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"

export TMUX_TMPDIR="$work/tmux" QUOBEL_TMUX_SOCKET="qbl-page-$$" FAKE_AGENT_LOG="$engine_logs/agent.jsonl"
mkdir -p "$TMUX_TMPDIR"
before_cleanup() {
  tmux -L "$QUOBEL_TMUX_SOCKET" kill-server 2>/dev/null || true
}

# The dataset host's stand-in publishes a made-up household with the books' March.
fixture_books="$screens_lib_dir/../common/testdata/money-books/Notes/money"
start_demo_dataset_host \
  Notes/money/reports/2025-03.md "$(cat "$fixture_books/reports/2025-03.md")" \
  Notes/money/rows/2025-03.md "$(cat "$fixture_books/rows/2025-03.md")"

screens_vault money-books
echo '{"acceptedAt": "2026-05-01T10:00:00Z"}' > "$vault/.quobel/browser-handover.json"
screens_stand_in_agent

start_service
# A newer way of writing the reports than the round used: the home offers to catch up. Written
# once the service has put its own skills in place.
mkdir -p "$vault/.claude/skills/money-act"
printf '%s\n' '# Acting on money' '' '<!-- skill-changes: begin -->' \
  '- `0.2.0-bills` · reshape · 0.2.0 · Bills' '<!-- skill-changes: end -->' > "$vault/.claude/skills/money-act/SKILL.md"
start_app
run_screens "$here/words.mjs" "$vault"
run_screens "$here/page.mjs" money "$vault"
run_screens "$here/page.mjs" map "$vault"

# The made-up household, as the person's own service provisions it, in a window of its own that
# is given no service: the money home reads its books itself.
curl -sf -X POST -H 'Content-Type: application/json' -d '{"photos":false}' \
  "127.0.0.1:$service_port/demo/provision" > "$work/provision.json" || fail "the service did not provision the demo"
grep -qF '"ok":true' "$work/provision.json" || fail "provisioning failed: $(cat "$work/provision.json")"
stop_app_and_service
demo="$HOME/Quobel Demo"
[ -f "$demo/.quobel/demo-household" ] || fail "the service made no demo household"
export KOVRIX_DAEMON="$work/no-service"
start_app_copy "quobel-screens-$$" demo --vault "$demo"
run_screens "$here/page.mjs" demo "$demo"
stop_app_and_service
echo "desktop money page test passed"
