#!/usr/bin/env bash
# Starts `quobeld daemon` over a vault with period-close runs, a round, named books and an open
# question card; reads the period-close views and records a status, a close, a correspondence
# entry and a material line's status through the routes; checks that refused actions write
# nothing and that the close's dismissed card is announced on /progress.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"

write_onboarded_config "$all_features_off"
vault=$scratch/vault
mkdir -p "$vault"

"$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || fail "the service did not start"
api=http://127.0.0.1:$port
curl -sN "$api/progress" >"$scratch/events" &
events_pid=$!
trap 'kill $events_pid 2>/dev/null; cleanup' EXIT

post() { person_curl -s -X POST -H 'Content-Type: application/json' --data-binary "$2" "$api$1"; }
answer() { post "$1" "$2" | jq -r 'if .ok then "ok" else .error end'; }
status_of() { person_curl -s -o /dev/null -w '%{http_code}' -X POST -H 'Content-Type: application/json' --data-binary "$2" "$api$1"; }
expect() { [ "$2" = "$3" ] || fail "$1: got [$2], want [$3]"; }

# A vault without Notes/bookkeeping.
expect "no runs" "$(curl -s "$api/period-close/runs")" '{"ok":true,"runs":[]}'
expect "no round" "$(person_curl -s "$api/period-close/round")" '{"ok":true,"round":null,"scope":[]}'
expect "sets" "$(person_curl -s "$api/sets")" \
  '{"files":"Notes/money/sets","kind":"money","ok":true,"sets":[],"unnamed_set_stays":true}'

bk=$vault/Notes/bookkeeping
mkdir -p "$bk/2026-10" "$bk/2026-02" "$bk/2025-12"
printf -- '---\nstatus: done\n---\n' >"$bk/2026-10/run.md"
printf -- '---\nstatus: Done\n---\n' >"$bk/2026-02/run.md"
printf -- '---\nstatus: review\n---\n' >"$bk/2025-12/run.md"
printf -- '---\nstatus: running\n---\n' >"$bk/round.md"
expect "runs" "$(curl -s "$api/period-close/runs" | jq -c '[.runs[].period]')" '["2026-10","2026-02","2025-12"]'
expect "scope" "$(person_curl -s "$api/period-close/round" | jq -c '[.scope[].period]')" '["2025-12","2026-02"]'
expect "round" "$(person_curl -s "$api/period-close/round" | jq -r .round.status)" running

# Run status, unnamed books.
expect "missing status" "$(post /period-close/run/status '{"period":"2025-03"}')" \
  'Failed to deserialize the JSON body into the target type: missing field `status` at line 1 column 20'
expect "empty status" "$(answer /period-close/run/status '{"period":"2025-03","status":""}')" "period and status are required"
expect "review" "$(answer /period-close/run/status '{"period":"2025-03","status":"review"}')" ok
grep -qx 'current_activity: Ready for you to read and send' "$bk/2025-03/run.md" || fail "review: $(cat "$bk/2025-03/run.md")"
expect "sent" "$(answer /period-close/run/status '{"period":"2025-03","status":"sent"}')" ok
expect "sent again" "$(answer /period-close/run/status '{"period":"2025-03","status":"sent"}')" ok
log=$bk/2025-03/accountant-correspondence.md
expect "one sent entry" "$(grep -c '^## Sent to accountant · ' "$log")" 1
grep -qx '> Marked as sent.' "$log" || fail "the sent entry: $(cat "$log")"

# Named books: closes need them, correspondence and lines do not.
mkdir -p "$bk/books" "$vault/Registry/me/questions"
printf -- '---\nname: Acme\n---\n' >"$bk/books/acme.md"
printf -- '---\nname:\n---\n' >"$bk/books/blank.md"
card=$vault/Registry/me/questions/which-receipt.md
printf -- '---\nentity_type: question\nstatus: open\nperiod: 2025-04\nkind: receipt\n---\n\nWhich receipt?\n' >"$card"
expect "books" "$(person_curl -s "$api/period-close/books" | jq -c '[.books[].name]')" '["Acme","blank"]'
expect "ownerless close" "$(answer /period-close/run/close '{"period":"2025-04"}')" \
  'refusing to write an ownerless run for period 2025-04: this vault has named books (acme, blank), so every close belongs to one of them. Pass `books`.'
grep -qx 'status: open' "$card" || fail "the refused close dismissed the card"
[ -e "$bk/2025-04" ] && fail "the refused close wrote $bk/2025-04"
expect "note kind" "$(answer /period-close/run/correspondence '{"period":"2025-04","kind":" ","text":"Sent the receipts"}')" ok
grep -q '^## Note · ' "$bk/2025-04/accountant-correspondence.md" || fail "the entry's kind is not Note"
expect "blank text" "$(answer /period-close/run/correspondence '{"period":"2025-04","kind":"x","text":"  "}')" \
  "period and text are required"
expect "close" "$(answer /period-close/run/close '{"period":"2025-04","books":"acme"}')" ok
grep -qx 'closed_via: outside' "$bk/acme/2025-04/run.md" || fail "close: $(cat "$bk/acme/2025-04/run.md")"
grep -qx 'status: dismissed' "$card" || fail "the close left the card: $(cat "$card")"

expect "short line array" "$(status_of /period-close/material/status '["2025-03","L-7"]')" 422
expect "short line text" "$(post /period-close/material/status '["2025-03","L-7"]')" \
  'Failed to deserialize the JSON body into the target type: invalid length 2, expected struct MaterialStatusBody with 4 elements at line 1 column 17'
expect "line" "$(answer /period-close/material/status '["2025-03","L-7","done"]')" ok
grep -qx 'status: done' "$bk/2025-03/items/l-7.md" || fail "the line's status was not written"

before=$(find "$vault/Notes" | sort)
expect "climbing period" "$(answer /period-close/run/status '{"period":"../x","status":"review"}')" "invalid period: ../x"
expect "climbing period entry" "$(answer /period-close/run/correspondence '{"period":"../x","kind":"","text":"t"}')" \
  "invalid period: ../x"
expect "blank period" "$(answer /period-close/material/status '{"period":" ","line_key":"L","status":"x"}')" "invalid period:  "
[ "$(find "$vault/Notes" | sort)" = "$before" ] || fail "a refused action wrote under Notes"
[ -e "$vault/Notes/x" ] && fail "a refused action wrote Notes/x"

announced() { grep -qF "\"questions-changed\",\"payload\":{\"added_or_modified\":[\"$card\"]" "$scratch/events"; }
wait_for 30 announced || fail "the dismissed card was not announced: $(cat "$scratch/events")"

kill "$events_pid" 2>/dev/null
kill -INT "$pid"
wait_exit 30
[ "$rc" = 0 ] || fail "exit code $rc after SIGINT"
[ "$failures" = 0 ] || exit 1
echo "period-close routes: all checks passed"
