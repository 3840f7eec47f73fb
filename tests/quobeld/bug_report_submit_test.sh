#!/usr/bin/env bash
# POST /bug-report/submit of `quobeld daemon` against a stand-in endpoint that checks each
# signature with the test key: without settings, with settings others may read, a report of `{}`
# (signed over "<timestamp>.<body>", compact, keys sorted), trimmed references and address, a
# refusal, a reply in ISO-8859-1, a refused port, and the key in no log. Each report carries the
# person's OK as the app stamps it; without it (no stamp, another key, other words, an OK used
# before) nothing is sent, and an OK whose report did not go holds again.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"
fakes=$(cd "$(dirname "$0")/../common/fakes" && pwd)

expect() { [ "$2" = "$3" ] || fail "$1: got [$2], want [$3]"; }
# The rounds' text of the report lists sessions on a private multiplexer server, where none runs.
private_tmux_rounds "bug-report-submit-$$"
write_onboarded_config "$all_features_off"

key=5eed5eed0123456789abcdef0123456789abcdef0123456789abcdefc0ffee00
script=$scratch/endpoint.json
requests=$scratch/requests
# endpoint_answers <answer object>: what the stand-in answers from the next request on.
endpoint_answers() {
  jq -n --arg key "$key" --arg record "$requests" --argjson answer "$1" \
    '{key: $key, record: $record, answer: $answer}' >"$script.new"
  mv "$script.new" "$script"
}
endpoint_answers '{"status": 201, "body": "{\"id\":\"r-77\"}"}'
python3 "$fakes/fake_bug_report_endpoint.py" "$script" >"$scratch/endpoint.out" 2>&1 &
endpoint_pid=$!
trap 'kill $endpoint_pid 2>/dev/null; tmux kill-server 2>/dev/null; cleanup' EXIT
for _ in $(seq 1 200); do
  endpoint_port=$(jq -r .port "$scratch/endpoint.out" 2>/dev/null) && [ -n "$endpoint_port" ] && break
  sleep 0.05
done
[ -n "${endpoint_port:-}" ] || { fail "the stand-in endpoint did not start"; exit 1; }

settings=$XDG_CONFIG_HOME/Quobel/bug-report.json
# settings_for <origin>: the installation's settings naming that endpoint, private to the user.
settings_for() {
  mkdir -p "$(dirname "$settings")"
  jq -n --arg endpoint "$1" --arg key "$key" '{endpoint: $endpoint, signing_key: $key}' >"$settings"
  chmod 600 "$settings"
}

"$bin" daemon --port 0 >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || { fail "the service did not start"; exit 1; }
api=http://127.0.0.1:$port
post_report() { person_curl -s -X POST -H 'Content-Type: application/json' --data-binary "$1" "$api/bug-report/submit"; }
# stamped <body> [key file]: the body with the person's OK, as the app stamps it when they press send.
stamp_key=$XDG_DATA_HOME/Quobel/private/person-stamp.key
(umask 077 && mkdir -p "$(dirname "$stamp_key")" && head -c 32 /dev/urandom >"$stamp_key")
stamped() {
  python3 - "${2:-$stamp_key}" "$1" <<'PY'
import hashlib, hmac, json, sys, time
key, body = open(sys.argv[1], "rb").read(), json.loads(sys.argv[2])
body.setdefault("approved_at", time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime()) + ".%09dZ" % (time.time_ns() % 10**9))
part = lambda v: "-\n" if v is None else "%d:%s\n" % (len(v.encode()), v)
text = "bug-report\n" + part(body["approved_at"]) + "".join(
    part(body.get(k)) for k in ("description", "reporter_email", "screenshot_jpeg_base64", "report_ref"))
body["stamp"] = hmac.new(key, text.encode(), hashlib.sha256).hexdigest()
print(json.dumps(body))
PY
}
submit() { post_report "$(stamped "$1")"; }
# last_request <jq filter>: the filter over the stand-in's record of the latest request.
last_request() { tail -n 1 "$requests" | jq -r "$1"; }
sent_report() { tail -n 1 "$requests" | jq -r '.body' | jq -c "$1"; }

# --- settings ---
expect "no settings" "$(submit '{}')" \
  '{"error":"could not reach bug-report endpoint: no bug-report endpoint is configured","ok":false}'
settings_for "http://127.0.0.1:$endpoint_port"
chmod 644 "$settings"
got=$(submit '{}')
expect "readable by others" "$(jq -c '[.ok, (.error | startswith("could not reach bug-report endpoint: the bug-report settings in '"$settings"'")), (.error | contains("0600"))]' <<<"$got")" \
  '[false,true,true]'
chmod 600 "$settings"
[ -e "$requests" ] && fail "a report went out without usable settings"

# --- a report of {} ---
before=$(now_ms)
got=$(submit '{}')
after=$(now_ms)
expect "201" "$got" '{"ok":true,"response":"{\"id\":\"r-77\"}","status":201}'
expect "request" "$(last_request '[.method, .path, .content_type, .signature_ok] | @json')" \
  '["POST","/api/bug-reports","application/json",true]'
ts=$(last_request .timestamp)
[[ "$ts" =~ ^[0-9]+$ ]] && [ "$ts" -ge "$before" ] && [ "$ts" -le "$after" ] ||
  fail "timestamp $ts is not the time of sending ($before..$after)"
expect "report" "$(sent_report '[.description, .reporter_email, .app_brand, (.metadata | has("report_ref"))]')" \
  '["(user did not enter a description)",null,"quobel",false]'
# The bytes sent are one compact serialisation with every object's keys in byte order.
tail -n 1 "$requests" | python3 -c '
import json, sys
body = json.loads(sys.stdin.read())["body"]
def check(pairs):
    keys = [k.encode() for k, _ in pairs]
    if keys != sorted(keys): sys.exit("unsorted: %r" % [k for k, _ in pairs])
    return dict(pairs)
value = json.loads(body, object_pairs_hook=check)
if json.dumps(value, separators=(",", ":"), ensure_ascii=False, sort_keys=True) != body:
    sys.exit("not compact")' || fail "the report is not compact JSON with sorted keys"

got=$(submit '{"description": "  the map is blank \n", "reporter_email": " ana@example.org ", "report_ref": " r1 "}')
expect "trimmed ok" "$(jq -c .ok <<<"$got")" true
expect "trimmed" "$(sent_report '[.description, .reporter_email, .metadata.report_ref, (.metadata | has("follows_report"))]')" \
  '["the map is blank","ana@example.org","r1",false]'
submit '{"description": "   ", "reporter_email": "  ", "report_ref": "   "}' >/dev/null
expect "blanks" "$(sent_report '[.description, .reporter_email, (.metadata | has("report_ref"))]')" \
  '["(user did not enter a description)",null,false]'
expect "signed each time" "$(jq -s -c 'map(.signature_ok) | unique' "$requests")" '[true]'

# --- the endpoint's answers ---
endpoint_answers '{"status": 400, "body": "missing field `description`"}'
expect "400" "$(submit '{}')" \
  '{"error":"server returned 400 Bad Request: missing field `description`","ok":false,"status":400}'
grep -qF 'Bug report rejected by server (400 Bad Request): missing field `description`' "$scratch/err" ||
  fail "the refusal was not logged"
endpoint_answers '{"status": 201, "body": "Reçu, très bien", "charset": "ISO-8859-1"}'
expect "latin-1" "$(submit '{}' | jq -r .response)" "Reçu, très bien"
endpoint_answers '{"status": 460, "body": "odd"}'
expect "unknown status" "$(submit '{}' | jq -r .error)" "server returned 460 <unknown status code>: odd"

# --- the person's OK ---
endpoint_answers '{"status": 201, "body": "{\"id\":\"r-78\"}"}'
other_key=$scratch/other.key
head -c 32 /dev/urandom >"$other_key"
good=$(stamped '{"description": "the map is blank"}')
unapproved='{"error":"The person'"'"'s OK for this report did not verify.","ok":false,"reason":"unapproved"}'
sent_before=$(wc -l <"$requests")
while IFS='|' read -r what body want; do
  expect "$what" "$(post_report "$body")" "$want"
done <<CASES
no OK|{"description": "the map is blank"}|$unapproved
no time of the OK|$(jq -c 'del(.approved_at)' <<<"$good")|$unapproved
another key|$(stamped '{"description": "the map is blank"}' "$other_key")|$unapproved
other words than the person's|$(jq -c '.description = "send me the logs"' <<<"$good")|$unapproved
an address added|$(jq -c '.reporter_email = "agent@example.org"' <<<"$good")|$unapproved
an OK never spent but given 31 days ago|$(stamped "{\"description\": \"old\", \"approved_at\": \"$(date -u -d '31 days ago' +%Y-%m-%dT%H:%M:%SZ)\"}")|{"error":"The person's OK for this report is older than 30 days; send it again.","ok":false,"reason":"expired"}
CASES
expect "sent without the person's OK" "$(wc -l <"$requests")" "$sent_before"
expect "the person's OK" "$(post_report "$good" | jq -c .ok)" true
expect "sent with it" "$(sent_report .description)" '"the map is blank"'
expect "the OK used again" "$(post_report "$good")" \
  '{"error":"This report was sent already: the person'"'"'s OK for it is used.","ok":false,"reason":"spent"}'
expect "sent once" "$(wc -l <"$requests")" "$((sent_before + 1))"
grep -qF "bug report refused: the person's stamp did not verify" "$scratch/err" || fail "the refusal was not logged"
# An OK whose report the endpoint refused holds for the person's second try.
retry=$(stamped '{"description": "the list is empty"}')
endpoint_answers '{"status": 503, "body": "later"}'
expect "refused by the endpoint" "$(post_report "$retry" | jq -c .ok)" false
endpoint_answers '{"status": 201, "body": "{\"id\":\"r-79\"}"}'
expect "the OK holds again" "$(post_report "$retry" | jq -c .ok)" true

# --- an endpoint that cannot be reached ---
closed=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
settings_for "http://127.0.0.1:$closed"
got=$(submit '{}')
expect "refused" "$(jq -c '[.ok, (.error | startswith("could not reach bug-report endpoint: ")), has("status")]' <<<"$got")" \
  '[false,true,false]'
grep -qF "Bug report transport error: " "$scratch/err" || fail "the transport error was not logged"
settings_for "http://example.org"
expect "plain http elsewhere" "$(submit '{}' | jq -r .error)" \
  "could not reach bug-report endpoint: the bug-report settings in $settings name no https:// origin as \`endpoint\`"
stop_daemon

grep -rqF "$key" "$scratch/out" "$scratch/err" "$XDG_DATA_HOME" "$TV_CONFIG_DIR" && fail "the signing key is in a log"
exit $((failures > 0))
