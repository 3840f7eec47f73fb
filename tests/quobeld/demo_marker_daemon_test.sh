#!/usr/bin/env bash
# A round writes ".quobel/demo-household" into the person's vault: `quobeld daemon` does not take
# the vault for the made-up household (the nightly bills check still looks at the bills, a round
# is not refused as the demo's). Only the provisioning's record in the private folder makes it
# one, and then the bills night says in the log and on GET /status why it did not run.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"

mkdir -p "$scratch/vault/Notes/money" "$scratch/vault/.quobel"
cat >"$scratch/vault/Notes/money/bills.md" <<'MD'
---
check_every_days: 7
---

| Bill | Amount | Due | Status |
|---|---|---|---|
| Rent | 900 | 2031-03-10 | found |
MD
echo "made up" >"$scratch/vault/.quobel/demo-household"

# The night's hour (23 local) is now: a zone whole hours off UTC, and not in the last seconds of
# an hour.
while [ "$(date -u +%M%S)" -gt 5945 ]; do sleep 1; done
ahead=$((23 - 10#$(date -u +%H)))
if [ "$ahead" -le 14 ]; then zone=Etc/GMT-$ahead; else zone=Etc/GMT+$((24 - ahead)); fi
export TZ=$zone QUOBEL_DREAMER_CRON_INTERVAL_SECONDS=1
[ "$(date +%H)" = 23 ] || fail "the zone $zone does not make it 23 o'clock here: $(date)"

write_onboarded_config "${all_features_off/\"claude_code\": false/\"claude_code\": true}"
"$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
status_says() { curl -s --max-time 10 "http://127.0.0.1:$port/status" | grep -qF "\"bills_check_not_run\":\"$1"; }
if ! wait_for_port; then
  fail "the service wrote no daemon.port"
else
  # The night runs (or tries to start its round); never the made-up household's refusal.
  wait_for 120 grep -qE "Bills check for [0-9-]+(: Look|: Act| did not run: the round could not start)" "$scratch/err" ||
    fail "the bills night did not look at the bills: $(grep -F 'Bills check' "$scratch/err")"
  grep -qF "made-up household" "$scratch/err" && fail "a marker a round wrote made the vault the made-up household"
  trigger=$(curl -s --max-time 60 -X POST -H 'Content-Type: application/json' \
    --data-binary '{"cadence": "narrative"}' "http://127.0.0.1:$port/dreamer/trigger")
  grep -qF '"refused":"demo-household"' <<<"$trigger" && fail "a round was refused as the made-up household: $trigger"

  # The provisioning's record: now it is the made-up household, and the night says so.
  private=$XDG_DATA_HOME/Quobel/private
  (umask 077 && mkdir -p "$private" && realpath "$scratch/vault" >"$private/demo-households")
  why="this vault is the made-up household, where no bill is paid"
  wait_for 60 grep -qE "Bills check for [0-9-]+ did not run: $why" "$scratch/err" ||
    fail "the night did not say why it did not run: $(grep -F 'Bills check' "$scratch/err")"
  wait_for 30 status_says "Bills check for $(date +%Y-%m-%d) did not run: $why" ||
    fail "GET /status does not say why: $(curl -s "http://127.0.0.1:$port/status")"
  [ "$(grep -cF "did not run: $why" "$scratch/err")" = 1 ] || fail "the reason is logged more than once a night"
  kill -INT "$pid"
  wait_exit 30
  [ "$rc" = 0 ] || fail "SIGINT: exit code $rc, expected 0"
fi
[ "$failures" = 0 ] && echo "only the provisioning makes a vault the made-up household: ok"
exit "$failures"
