#!/usr/bin/env bash
# The money home's inbox, skipping the set-up question and the made-up household, as a person
# meets them, on a fixture vault whose cards cover the inbox's rows (three asking orders, "Open"
# with a capital, a long question with "e.g.", a spaced dash, a payment note, an allocation with
# two books, a favour card, a card of another money set than the chosen one). Through the page bridge: the inbox's rows and the effort they take
# (inbox.png); the set-up question skipped and an answered one left alone; the demo offer's
# words; provision_demo against `quobeld daemon` and the dataset host's stand-in opens a second
# `quobel --vault <demo>` whose window record appears within 10 s; a reply naming a folder
# without the marker opens nothing; with no service the sentence says so (demo-stopped.png).
# Usage: inbox_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"

windows="$XDG_DATA_HOME/Quobel/Cache/windows"
demo="$HOME/Quobel Demo"
before_cleanup() {
  # shellcheck disable=SC2046
  end_own "$work" $(own_programs)
}
window_record_for() { grep -qs "\"vault\":\"$1\"" "$windows"/*.json; }

# The dataset host's stand-in publishes a small made-up household.
start_demo_dataset_host Registry/robin-hale/questions/q-rent.md $'---\nslug: q-rent\nquestion: "Was the March rent paid?"\nstatus: open\n---\n'

# 1. The inbox and the set-up skip, then the demo offer and the demo itself, with the service.
screens_vault inbox-vault
start_service
wait_for "the service's start-up" 600 grep -qs "Watching for changes" "$work/service.out" "$work/service.err"
start_app
run_screens "$here/inbox.mjs" inbox "$vault"
grep -qF "[inbox @ vault] 7 of 9 cards for books=\"bakery\" period=2026-03 closed=false" "$log" ||
  fail "no inbox line in the app log"
grep -qF "[setup @ vault] skipped the first question" "$log" || fail "no set-up line in the app log"
run_screens "$here/inbox.mjs" offer
run_screens "$here/inbox.mjs" provision "$demo"
[ -f "$demo/.quobel/demo-household" ] || fail "the service made no demo household"
wait_for "the demo's window record" 100 window_record_for "$demo"
grep -qF "[demo @ vault] opened the made-up month in its own window" "$log" || fail "no demo line in the app log"
stop_app_and_service
# shellcheck disable=SC2046
end_own_and_wait "$work" $(own_programs)

# 2. A service that names a folder of ours without the marker: nothing opens.
books="$HOME/Books"
mkdir -p "$books/.quobel"
rm -f "$windows"/*.json
start_stand_in_service "{\"replies\": {\"POST /demo/provision\": {\"status\": 200, \"text\": \"{\\\"ok\\\": true, \\\"vault\\\": \\\"$books\\\"}\"}}}"
start_app
run_screens "$here/inbox.mjs" unmarked "$books"
grep -qF '"path": "/demo/provision"' "$stand_in_record" || fail "provision_demo did not reach the service"
window_record_for "$books" && fail "a window opened on $books"
grep -qF "opened a window for $books" "$log" && fail "the app opened $books"
stop_app_and_service

# 3. No service at all, nor one the page could start.
rm -f "$work/bin/quobeld"
start_app
run_screens "$here/inbox.mjs" stopped
stop_app_and_service
echo "desktop inbox test passed"
