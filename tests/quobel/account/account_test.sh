#!/usr/bin/env bash
# The product account's session, end to end: a credential in a real keyring (gnome-keyring on the
# test's own session bus, unlocked with an empty password), the sign-in stand-in
# (tests/common/fakes/fake_auth_server.py) and the application's hand-over to the scripted service, which
# keeps a data session as the service does. Then sign-out through the page bridge, the favour
# switch against the real `quobeld daemon` and with no service, and the application without a
# session bus. No token may reach a log or a page reply.
# Usage: account_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"
screens_keyring
target=Quobel/account-refresh-token

# The sign-in stand-in takes the seeded refresh token once, then only those it issued.
start_auth_stand_in '{"refresh_tokens": ["rt-seeded-0001"]}'

refreshes() { grep -c '"path": "/auth/v1/token?grant_type=refresh_token"' "$work/auth-requests.jsonl" 2>/dev/null || true; }
session_gets() { grep -c '"method": "GET", "path": "/naf/data-session"' "$stand_in_record" 2>/dev/null || true; }
session_posts() { grep -c '"method": "POST", "path": "/naf/data-session"' "$stand_in_record" 2>/dev/null || true; }
holds_session() { curl -sf "127.0.0.1:$service_port/naf/data-session" | jq -e ".has_session == $1" > /dev/null; }
more_gets_than() { [ "$(session_gets)" -gt "$1" ]; }

screens_vault bookkeeping-vault
printf '%s' '{"email":"me@example.org","refresh_token":"rt-seeded-0001"}' |
  secret-tool store --label="$target" target "$target" || fail "could not seed the keyring"

# The first run after start-up refreshes once and hands the token over.
start_stand_in_service '{"data_session": {"reads_company_db": true}}'
start_app
wait_for "the session handed over" 300 holds_session true
[ "$(refreshes)" = 1 ] || fail "expected one refresh, the stand-in saw $(refreshes)"
stored=$(secret-tool lookup target "$target") || fail "the keyring lost the credential"
jq -e '.email == "me@example.org" and (.refresh_token | startswith("rt-")) and .refresh_token != "rt-seeded-0001" and (keys == ["email", "refresh_token"])' \
  <<< "$stored" > /dev/null || fail "the keyring holds $stored"
# The next run, 30 s later, finds the service holding a fresh token: it sends nothing.
gets=$(session_gets) posts=$(session_posts)
wait_for "the loop's next run" 450 more_gets_than "$gets"
[ "$(session_posts)" = "$posts" ] && [ "$(refreshes)" = 1 ] || fail "a second run within the token's life sent something"

# Signing out removes the item; the hand-over after it drops the service's session.
run_screens "$here/account.mjs" sign-out
secret-tool lookup target "$target" > /dev/null && fail "the keyring item is still there after signing out"
wait_for "the session dropped" 300 holds_session false
grep -q '"body": "{\\"signed_out\\":true}"' "$stand_in_record" || fail "no signed_out was posted"
tokens=$(jq -r 'select(.path == "/naf/data-session" and .method == "POST") | .body | fromjson | .access_token // empty' "$stand_in_record")
[ -n "$tokens" ] || fail "no token was handed over"
refresh_tokens=$(jq -r '.body.refresh_token // empty' "$work/auth-requests.jsonl"; jq -r '.refresh_token' <<< "$stored")
stop_app_and_service

# The favour switch against the real service, then with none.
start_service
start_app
run_screens "$here/account.mjs" favour false null
jq -e '.kovrix_asks.silenced == true' "$vault/.quobel/config.json" > /dev/null || fail "kovrix_asks.silenced is not true"
run_screens "$here/account.mjs" favour true null
jq -e '.kovrix_asks.silenced == false' "$vault/.quobel/config.json" > /dev/null || fail "kovrix_asks.silenced is not false"
stop_app_and_service
# An application that cannot start a service of its own, so none runs when the switch is turned.
KOVRIX_DAEMON="$work/no-such-quobeld" start_app
run_screens "$here/account.mjs" favour false "the daemon is not running, so that could not be saved"
jq -e '.kovrix_asks.silenced == false' "$vault/.quobel/config.json" > /dev/null || fail "the refused save changed the file"
stop_app_and_service

# No session bus: the person counts as signed out (the service is told so), and the log says why once.
printf '%s' '{"email":"me@example.org","refresh_token":"rt-unreachable"}' |
  secret-tool store --label="$target" target "$target"
start_stand_in_service '{"data_session": {"reads_company_db": true}}'
curl -sf -X POST -d '{"access_token":"at-left-over"}' "127.0.0.1:$service_port/naf/data-session" > /dev/null
bus=$DBUS_SESSION_BUS_ADDRESS
unset DBUS_SESSION_BUS_ADDRESS
NO_AT_BRIDGE=1 start_app
export DBUS_SESSION_BUS_ADDRESS=$bus
wait_for "signed out without a keyring" 300 holds_session false
gets=$(session_gets)
wait_for "the loop's next run" 450 more_gets_than "$gets"
n=$(grep -c 'no keyring answers: there is no D-Bus session, so nobody counts as signed in' "$log" || true)
[ "$n" = 1 ] || fail "the keyring's silence was logged $n times"
stop_app_and_service

# Neither token anywhere but the keyring: not in the app log, the service log or a page reply.
for t in $tokens $refresh_tokens rt-unreachable; do
  for f in "$log" "$XDG_DATA_HOME/Quobel/Logs/daemon.log" "$QUOBEL_SCREENS_DIR"/account-*.json; do
    [ -f "$f" ] || continue
    grep -qF -- "$t" "$f" && fail "a token is in $f"
  done
done
grep -qE '\[account( @ [^]]*)?\] handed the session to the daemon' "$log" || fail "the hand-over was not logged"
grep -qE '\[account( @ [^]]*)?\] signed out' "$log" || fail "the sign-out was not logged"
echo "desktop account test passed"
