#!/usr/bin/env bash
# The letter home on the money-books fixture with period closes added, indexed by the real
# `quobeld daemon`: first the commands behind it through the page bridge (the opening period,
# the period arrows, the books strip and the rail; then a run's status changed while the service
# watches), the strip's dots against the stand-in service's count of live sessions, and last the
# home itself, drawn because Playwright answers `stage` with a letter home (every other command
# reaches the real application): the arrows, the details and the material review with keep and
# drop, in German and in English, and the next close started; then the same vault before any index exists. Replies and
# screenshots: letter-home*.json/png.
# Usage: home_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"

command -v tmux > /dev/null || fail "tmux is missing; scripts/setup installs it"
# A close started from the page may reach for a session: a private tmux server, never the person's.
export TMUX_TMPDIR="$work/tmux" QUOBEL_TMUX_SOCKET="qbl-letter-home-$$"
mkdir -p "$TMUX_TMPDIR"
before_cleanup() { tmux -L "$QUOBEL_TMUX_SOCKET" kill-server 2> /dev/null || true; }

books_dir() { echo "$vault/Notes/bookkeeping${1:+/$1}"; }
# run BOOKS PERIOD STATUS UPDATED_AT: a period-close run ("" books: the unnamed set).
run() {
  local dir
  dir="$(books_dir "$1")/$2"
  mkdir -p "$dir/items"
  printf -- '---\nkind: period_close_run\nperiod: "%s"\nstatus: %s\nphase: collect\ncurrent_activity: Gathering the %s papers\naccountant: Ledger & Co <books@ledger.example>\nupdated_at: %s\n---\n\nThe close.\n' \
    "$2" "$3" "$2" "$4" > "$dir/run.md"
}
# item BOOKS PERIOD KEY ORDER VENDOR AMOUNT STATUS [SOURCE]: one line of the period.
item() {
  local file
  file="$(books_dir "$1")/$2/items/$3.md"
  {
    printf -- '---\nline_key: %s\nkind: transaction\nperiod: "%s"\nsort_order: %s\ndate: %s-%02d\nvendor: %s\namount: %s\ncurrency: EUR\nstatus: %s\n' \
      "$3" "$2" "$4" "$2" "$4" "$5" "$6" "$7"
    [ -z "${8:-}" ] || printf 'source: %s\n' "$8"
    printf -- '---\n'
  } > "$file"
}
book_file() { mkdir -p "$(books_dir books)" && printf -- '---\nname: %s\n---\n' "$1" > "$(books_dir books)/$1.md"; }

# Three books files and two sets of books with runs, one of them without a file.
screens_vault money-books
for name in Zeta alpha Beta; do book_file "$name"; done
run alpha 2025-08 review 2025-09-02T08:00:00Z
run alpha 2025-09 done 2025-10-01T08:00:00Z
run beta-old 2024 done 2025-01-10T08:00:00Z
run beta-old 2025 collecting 2026-01-05T08:00:00Z
run beta-old 2025-03 collecting 2026-01-05T08:00:00Z
run beta-old 2026-Q1 running 2026-01-01T08:00:00Z
# Twelve lines on the rail, three of them from the statement and two from sources of their own;
# the excluded one is left off.
i=0
for spec in "rent|OP statement" "phone|Bank transfer" "water|Nordea statement" "lunch|Gmail receipt" \
  "taxi|Card slip" "shop|Receipt photo" "portal|" "fuel|" "gift|You said so" "tax|Tax office" "fence|Neighbour"; do
  i=$((i + 1))
  item alpha 2025-08 "${spec%%|*}" "$i" "Vendor $i" "-$i.50" included "${spec#*|}"
done
sed -i 's/^status: included$/status: asking/' "$(books_dir alpha)/2025-08/items/portal.md"
item alpha 2025-08 snap 12 "Kiosk" "-4.20" candidate "Camera photo"
item alpha 2025-08 sweets 13 "Candy" "-2.00" excluded "Gmail receipt"
item beta-old 2025 invoice 1 "ACME" "-100.00" included "Gmail"

start_service
start_app
run_screens "$here/home.mjs" commands "$vault"
stop_app_and_service

# The index stays; the stand-in service answers with one live session, then with none.
start_stand_in_service '{"dreamer_sessions": [{"status": 200, "body": {"ok": true, "sessions": [{"name": "quobel-period-close"}]}}]}'
start_app
run_screens "$here/home.mjs" dots-live
kill "$service_pid" && wait "$service_pid" 2> /dev/null || true
start_stand_in_service
run_screens "$here/home.mjs" dots-idle
stop_app_and_service

# One implicit set of books: no books files, the periods in Notes/bookkeeping itself.
screens_vault money-books
run "" 2025-07 done 2025-08-03T08:00:00Z
run "" 2025-08 review 2025-09-02T08:00:00Z
run "" 2025-09 review 2025-09-01T08:00:00Z
item "" 2025-08 rent 1 "Landlord Oy" "-1234.50" included "OP statement"
item "" 2025-08 lunch 2 "Cafe Regatta" "-18.50" included "Gmail receipt"
item "" 2025-08 kiosk 3 "R-Kioski" "-4.20" candidate "Camera photo"
item "" 2025-08 parking 4 "EasyPark" "-3.60" candidate "Camera photo"
item "" 2025-09 bread 1 "Bakery" "-6.00" included "Card"
cat > "$(books_dir)/2025-08/accountant-email-draft.md" << 'DRAFT'
---
to: Ledger & Co <books@ledger.example>
subject: The August papers
---
Dear Ledger,

Here are **the papers** for August, with *one* receipt still `missing` — see [the folder](https://example.invalid/x) <b>not bold</b>.

Best wishes
DRAFT
start_service
start_app
run_screens "$here/home.mjs" home "$vault"
stop_app_and_service

# The same vault before any service has read it: the letter waits for the index and asks again.
index="$XDG_DATA_HOME/Quobel/Cache/vaults/${vault////_}/registry_index.sqlite"
rm -f "$index" "$index-wal" "$index-shm"
start_stand_in_service
start_app
run_screens "$here/home.mjs" unindexed
[ ! -e "$index" ] || fail "drawing the letter home created $index"
stop_app_and_service
echo "desktop letter home test passed"
