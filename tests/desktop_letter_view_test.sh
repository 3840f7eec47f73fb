#!/usr/bin/env bash
# The period view behind the letter (`letter`), called through the page bridge on a bookkeeping
# vault: indexed by the real `quobeld` (the reply saved as letter-view.json, read again while the
# service re-indexes changed notes), then over a garbage index file and over a vault no service
# has indexed yet (a stand-in service on the port, so nothing writes an index).
# Usage: desktop_letter_view_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/desktop_screens_lib.sh" "$@"

index="$XDG_DATA_HOME/Quobel/Cache/vaults/${vault////_}/registry_index.sqlite"

screens_vault bookkeeping-vault
start_service
start_app
run_screens "$here/desktop_letter_view.mjs" indexed "$vault"
stop_app_and_service

rm -f "$index-wal" "$index-shm"
head -c 8192 /dev/urandom > "$index"
start_stand_in_service
start_app
run_screens "$here/desktop_letter_view.mjs" garbage "$index"
stop_app_and_service

screens_vault bookkeeping-vault
rm -f "$index" "$index-wal" "$index-shm"
start_stand_in_service
start_app
run_screens "$here/desktop_letter_view.mjs" unindexed
[ ! -e "$index" ] || fail "reading the view created $index"
stop_app_and_service
echo "desktop letter view test passed"
