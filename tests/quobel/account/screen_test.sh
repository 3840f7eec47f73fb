#!/usr/bin/env bash
# "Your account" and "Tell us what happened" in the page, as a person uses them: signing in by an
# e-mailed code from the sign-in stand-in (tests/common/fakes/fake_auth_server.py) into a real keyring
# (gnome-keyring on the test's own session bus, unlocked with an empty password), the session then
# handed to the scripted service, signing out; the favour switch against the real `quobeld daemon`;
# the report dialog sending through the service to the bug-report stand-in. No token may reach a
# log or any reply the page received. Screenshots: account-*.png, report-*.png.
# Usage: screen_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"
screens_keyring
target=Quobel/account-refresh-token
start_auth_stand_in
holds_session() { curl -sf "127.0.0.1:$service_port/naf/data-session" | jq -e ".has_session == $1" > /dev/null; }

screens_vault bookkeeping-vault
start_stand_in_service '{"data_session": {"reads_company_db": true},
  "replies": {"POST /kovrix/asks/silence": {"status": 200, "text": "{\"ok\": false, \"error\": \"config is read-only\"}"}}}'
start_app
run_screens "$here/screen.mjs" sign-in "$work/auth.json" "$work/mailed-code"
stored=$(secret-tool lookup target "$target") || fail "nothing in the keyring after signing in"
jq -e '.email == "me@example.org" and (.refresh_token | startswith("rt-")) and (keys_unsorted == ["email", "refresh_token"])' \
  <<< "$stored" > /dev/null || fail "the keyring holds $stored"
# The hand-over after the sign-in reaches the service within one loop period.
wait_for "the session handed over" 300 holds_session true
verifies=$(grep -c '"path": "/auth/v1/verify"' "$work/auth-requests.jsonl")
[ "$verifies" = 3 ] || fail "expected three verify requests (wrong, half, right), got $verifies"
# The hand-over posts the token the sign-in gave; the one refresh is the signed-in view's own.
refreshes=$(grep -c '"path": "/auth/v1/token?grant_type=refresh_token"' "$work/auth-requests.jsonl" || true)
[ "$refreshes" = 1 ] || fail "expected one refresh by now, got $refreshes"
run_screens "$here/screen.mjs" sign-out
secret-tool lookup target "$target" > /dev/null && fail "the keyring item is still there after signing out"
wait_for "the session dropped" 300 holds_session false
tokens=$(jq -r 'select(.path == "/naf/data-session" and .method == "POST") | .body | fromjson | .access_token // empty' "$stand_in_record")
[ -n "$tokens" ] || fail "no access token was handed over"
stop_app_and_service

# The real service: the favour switch, and a report through it to the bug-report stand-in.
key=5eed5eed0123456789abcdef0123456789abcdef0123456789abcdefc0ffee00
jq -n --arg key "$key" --arg record "$work/reports.jsonl" \
  '{key: $key, record: $record, answer: {status: 201, body: "{\"id\":\"r-1\"}"}}' > "$work/endpoint.json"
/usr/bin/python3 "$here/../../common/fakes/fake_bug_report_endpoint.py" "$work/endpoint.json" > "$work/endpoint.out" 2> "$work/endpoint.err" &
pids+=("$!")
wait_for "the bug-report stand-in" 300 grep -qs port "$work/endpoint.out"
mkdir -p "$HOME/.config/Quobel"
jq -n --arg endpoint "http://127.0.0.1:$(jq -r .port "$work/endpoint.out")" --arg key "$key" \
  '{endpoint: $endpoint, signing_key: $key}' > "$HOME/.config/Quobel/bug-report.json"
chmod 600 "$HOME/.config/Quobel/bug-report.json"
start_service
start_app
run_screens "$here/screen.mjs" favour "$vault"
jq -e '.kovrix_asks.silenced == false' "$vault/.quobel/config.json" > /dev/null || fail "the favour ask was not turned back on"
run_screens "$here/screen.mjs" report
ref=$(cat "$QUOBEL_SCREENS_DIR/report-ref.txt")
[ -s "$work/reports.jsonl" ] || fail "no report reached the bug-report stand-in"
jq -e --arg ref "$ref" '.signature_ok and (.body | fromjson | .description | contains("The March letter never went out"))
  and (.body | fromjson | .metadata.report_ref == $ref)' "$work/reports.jsonl" > /dev/null ||
  fail "the report that arrived: $(head -c 600 "$work/reports.jsonl")"
stop_app_and_service

# No session bus: a stored credential cannot be read, so the view is signed out, and the log says why.
printf '%s' '{"email":"me@example.org","refresh_token":"rt-beyond-reach"}' |
  secret-tool store --label="$target" target "$target"
bus=$DBUS_SESSION_BUS_ADDRESS
unset DBUS_SESSION_BUS_ADDRESS
NO_AT_BRIDGE=1 start_app
export DBUS_SESSION_BUS_ADDRESS=$bus
run_screens "$here/screen.mjs" no-keyring
grep -q 'no keyring answers: there is no D-Bus session, so nobody counts as signed in' "$log" ||
  fail "the log does not say why nobody is signed in"
stop_app_and_service

# Neither token anywhere but the keyring: not in the logs, nor in any reply the page received.
for t in $tokens rt-beyond-reach $(jq -r '.refresh_token' <<< "$stored") $(grep -o 'rt-[0-9a-f]*' "$work/auth-requests.jsonl" | sort -u); do
  for f in "$log" "$XDG_DATA_HOME/Quobel/Logs/daemon.log" "$QUOBEL_SCREENS_DIR"/account-replies-*.json; do
    [ -f "$f" ] || continue
    grep -qF -- "$t" "$f" && fail "a token is in $f"
  done
done
echo "desktop account screen test passed"
