#!/usr/bin/env bash
# The set-up question and the question cards through the page bridge of `quobel --page-server`:
# 1. setup, no service: `ask_setup_question` writes Registry/me/questions/setup-business.md as the
#    stored cards of tests/common/testdata/setup-cards in English and with FI's banks, the neutral banks
#    for de-AT; asking again answers the stored time and leaves the card; answering writes the
#    answered card and the stage says so; asking then is refused (and logged); blanks are refused
#    (question-cards-setup.png);
# 2. cards, a stand-in service with one live agent session and an index whose run was last
#    written before the answer: answering and dismissing cards (the open count after each), the
#    liveness line acknowledging the answer, a payment card's "Not yet" leaving its bill alone and
#    its pay answer writing the bill's OK with the person's stamp, the made-up household left as
#    it is, and the inbox's "+ n more" label (question-cards.png).
# Usage: question_cards_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"
command -v sqlite3 > /dev/null || fail "sqlite3 is missing; scripts/setup installs it"

screens_vault question-cards-vault
rm -rf "$vault/Registry/me"
start_app
run_screens "$here/question_cards.mjs" setup "$vault" "$here/../../common/testdata/setup-cards" "$log"
stop_app_and_service

screens_vault question-cards-vault
# The index the letter reads: the period's run, last written before any answer of this test.
index="$XDG_DATA_HOME/Quobel/Cache/vaults/${vault////_}/registry_index.sqlite"
mkdir -p "$(dirname "$index")"
rm -f "$index"
sqlite3 "$index" "CREATE TABLE period_close_runs (books TEXT, period TEXT, status TEXT, phase TEXT,
    current_activity TEXT, accountant TEXT, updated_at TEXT);
  CREATE TABLE period_close_materials (books TEXT, period TEXT, line_key TEXT, kind TEXT, sort_order INTEGER,
    date TEXT, vendor TEXT, label TEXT, amount TEXT, currency TEXT, status TEXT, why TEXT, source TEXT,
    staged_as TEXT, receipt_path TEXT, photo_uuid TEXT, detail TEXT);
  INSERT INTO period_close_runs VALUES ('bakery', '2026-09', 'running', 'gather', 'Reading the September statements',
    NULL, '2026-10-01T08:00:00Z');"
start_stand_in_service '{"dreamer_sessions": [{"status": 200, "body": {"ok": true, "sessions": [
  {"name": "qbl-dreamer-period-close-1", "cadence": "period-close"}]}}]}'
start_app
run_screens "$here/question_cards.mjs" cards "$vault" "$XDG_DATA_HOME/Quobel/private/person-stamp.key" "$log"
stop_app_and_service
echo "desktop question cards test passed"
