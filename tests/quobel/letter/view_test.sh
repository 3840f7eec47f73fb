#!/usr/bin/env bash
# The period view behind the letter (`letter`), called through the page bridge on a bookkeeping
# vault: indexed by the real `quobeld` (the reply saved as letter-view.json, read again while the
# service re-indexes changed notes), then over a garbage index file and over a vault no service
# has indexed yet (a stand-in service on the port, so nothing writes an index); last the ledger
# panel behind it (`ledger_rows`, saved as ledger-rows.json) on the same vault with a laptop bought
# on its invoice and two papers for the accountant, before and after the run is marked sent.
# Usage: view_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"

index="$XDG_DATA_HOME/Quobel/Cache/vaults/${vault////_}/registry_index.sqlite"

screens_vault bookkeeping-vault
start_service
start_app
run_screens "$here/view.mjs" indexed "$vault"
stop_app_and_service

rm -f "$index-wal" "$index-shm"
head -c 8192 /dev/urandom > "$index"
start_stand_in_service
start_app
run_screens "$here/view.mjs" garbage "$index"
stop_app_and_service

screens_vault bookkeeping-vault
rm -f "$index" "$index-wal" "$index-shm"
start_stand_in_service
start_app
run_screens "$here/view.mjs" unindexed
[ ! -e "$index" ] || fail "reading the view created $index"
stop_app_and_service

screens_vault bookkeeping-vault
rm -f "$index" "$index-wal" "$index-shm"
items="$vault/Notes/bookkeeping/household/2026-05/items"
printf -- '---\nline_key: laptop\nkind: transaction\nperiod: 2026-05\nsort_order: 6\ndate: 2026-05-20\nvendor: Verkkokauppa\namount: -1234.50\ncurrency: EUR\nstatus: included\nsource: Gmail receipt\nreceipt_path: attachments-to-send/laptop.pdf\n---\n' > "$items/laptop.md"
printf '%%PDF-1.4\n' > "$vault/Notes/bookkeeping/household/2026-05/attachments-to-send/laptop.pdf"
printf -- '---\nline_key: vat\nkind: deliverable\nperiod: 2026-05\nsort_order: 7\nlabel: VAT return\nstatus: " done "\ndetail: vat-2026-05.pdf\n---\n' > "$items/vat.md"
printf -- '---\nline_key: ledger\nkind: deliverable\nperiod: 2026-05\nsort_order: 8\nvendor: The ledger\nstatus: Done\ndetail: "  "\n---\n' > "$items/ledger.md"
start_service
start_app
run_screens "$here/view.mjs" ledger "$vault"
stop_app_and_service
echo "desktop letter view test passed"
