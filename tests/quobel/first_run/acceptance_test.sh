#!/usr/bin/env bash
# The agent terms as a person meets them, with the real `quobeld daemon` on the vault: the sheets'
# decisions before anything is recorded; the consent banner declined on its sheet at two starts
# (each decline ends the application with 0, the default trigger is recorded once); then
# accepted on its sheet, after which the banner goes and the record holds the acceptance. A
# `.quobel` that is a file makes an accept fail and changes nothing. Screenshots and replies:
# acceptance-*.png, acceptance-*.json.
# Usage: acceptance_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"

record="$vault/.quobel/browser-handover.json"

# Ends the application started last and waits for it; the service stays.
stop_app() {
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=
}

screens_vault
start_service

# 1. Nothing recorded yet.
start_app
run_screens "$here/acceptance.mjs" unrecorded
[ ! -e "$record" ] || fail "asking wrote $record"
stop_app

# 2. Declined on the banner's sheet at two starts: each decline ends the application with 0.
for start in 1 2; do
  start_app
  run_screens "$here/acceptance.mjs" decline
  code=0
  wait "$app_pid" || code=$?
  [ "$code" = 0 ] || fail "the application ended with $code after decline $start"
  app_pid=
done
/usr/bin/python3 - "$record" <<'PY' || fail "the record after two declines: $(cat "$record")"
import json, sys
r = json.load(open(sys.argv[1]))
assert r["declined"] == ["setup:browser-check"], r
assert r.get("acceptedAt") is None, r
PY

# 3. Accepted on the sheet: the banner goes, the record holds the acceptance.
start_app
run_screens "$here/acceptance.mjs" accept "$record"
# The service the application holds now (it stops the one it adopted when it quits).
grep -q '"answered":true' <(curl -sf "127.0.0.1:$(cat "$(screens_port_file)")/consent") \
  || fail "the service does not see the acceptance"
stop_app
/usr/bin/python3 - "$record" <<'PY' || fail "the record after the acceptance: $(cat "$record")"
import json, re, sys
r = json.load(open(sys.argv[1]))
assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", r["acceptedAt"]), r
assert r["wording"] == 4 and r["product"] == "Quobel" and r["atTrigger"] == "setup:browser-check", r
assert r["declined"] == ["setup:browser-check", "login-nordea"], r
PY
stop_app_and_service

# 4. A `.quobel` that is a file: the accept fails with "could not make …" and changes nothing.
blocked="$work/blocked"
mkdir -p "$blocked/Registry"
printf 'not a folder\n' > "$blocked/.quobel"
vault=$blocked start_app
run_screens "$here/acceptance.mjs" blocked "$blocked/.quobel"
stop_app
[ "$(cat "$blocked/.quobel")" = "not a folder" ] || fail "the file .quobel changed"
[ "$(find "$blocked" | sort | tr '\n' ' ')" = "$blocked $blocked/.quobel $blocked/Registry " ] \
  || fail "the blocked vault changed: $(find "$blocked")"
echo "desktop acceptance test passed"
