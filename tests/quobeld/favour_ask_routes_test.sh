#!/usr/bin/env bash
# Starts `quobeld daemon` over a vault whose person gave consent, whose accepted.md lists the
# months asked about and whose run of 2026-05 is closed, with real tmux on a private server and
# the stand-in session agent as `claude`, and checks the favour-ask routes:
# - an ask records the month in favours.md and starts its after-close round; the same ask is
#   then already asked;
# - refusals (blank, invalid, not closed, a round running) write nothing;
# - two asks of one month at once record one entry and start one round;
# - a forced ask of the month asks again with the new facts and the first stamp;
# - silencing refuses even a forced ask, stores "user" for a blank reason and is lifted whole;
# - an answer is stored trimmed, an answer for a month never asked changes nothing;
# - without an agent program an ask writes the favour question card, once for two at once.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"

private_tmux_rounds qbl-favours-$$
export FAKE_AGENT_LOG=$engine_logs/agent.log
write_onboarded_config "$all_features_off"
vault=$scratch/vault
ledger=$vault/Notes/money/favours.md
config=$TV_CONFIG_DIR/config.json
questions=$vault/Registry/ana-personal/questions
mkdir -p "$vault/.quobel" "$vault/Notes/money" "$vault/Notes/bookkeeping/2026-05"
echo '{"acceptedAt": "2026-06-01T10:00:00Z"}' >"$vault/.quobel/browser-handover.json"
printf -- '- 2026-03\n- 2026-04\n- 2026-05\n- 2026-06\n' >"$vault/Notes/money/accepted.md"
printf -- '---\nstatus: done\n---\n' >"$vault/Notes/bookkeeping/2026-05/run.md"

start() {
  "$bin" daemon --port 0 >"$scratch/out" 2>"$scratch/err" </dev/null &
  pid=$!
  wait_for_port || fail "the service did not start"
  api=http://127.0.0.1:$port
}
post() { person_curl -s -X POST -H 'Content-Type: application/json' --data-binary "$2" "$api$1"; }
expect() { [ "$2" = "$3" ] || fail "$1: got [$2], want [$3]"; }
# ledger_json [jq options] <filter>: the ledger's frontmatter as JSON, through the filter.
ledger_json() {
  /usr/bin/python3 -c 'import json, sys, yaml; print(json.dumps(yaml.safe_load(open(sys.argv[1]).read().split("---\n")[1]), default=lambda t: t.isoformat()))' \
    "$ledger" | jq -c "$@"
}
sessions() { tmux list-sessions -F '#{session_name}' 2>/dev/null; }
rounds_of() { sessions | grep -c "^qbl-dreamer-after-close-$1-"; }
has_round() { [ "$(rounds_of "$1")" -ge 1 ]; }
# launched <period> <n>: the service has launched n after-close rounds of the month (the launch
# is over, so no start of it is still waiting).
launched() { [ "$(grep -c "Dreamer session spawned: qbl-dreamer-after-close-$1-" "$scratch/err")" -ge "$2" ]; }
# ask_twice_at_once <period>: two unforced asks sent together; their reasons, sorted.
ask_twice_at_once() {
  local body="{\"period\":\"$1\",\"facts\":{\"transactions\":3}}"
  post /period-close/favour-ask "$body" >"$scratch/a1" &
  local first=$!
  post /period-close/favour-ask "$body" >"$scratch/a2"
  wait "$first"
  jq -rs 'map(.reason) | sort | join(",")' "$scratch/a1" "$scratch/a2"
}

start

# --- an ask with the agent there ---------------------------------------------------------------
expect "first ask" "$(post /period-close/favour-ask '{"period":"2026-05","facts":{"transactions":12}}')" \
  '{"asked":true,"ok":true,"reason":"ask"}'
expect "the entry" "$(ledger_json '[.asks[] | [.period, .facts.transactions, (.outcome // "none")]]')" '[["2026-05",12,"none"]]'
first_stamp=$(ledger_json -r '.asks[0].asked_at')
wait_for 90 launched 2026-05 1 || fail "no after-close round of 2026-05 was launched: $(sessions)"
has_round 2026-05 || fail "the round of 2026-05 is not running: $(sessions)"
grep -qF "**2026-05** is accounted for" "$FAKE_AGENT_LOG" ||
  fail "the round's brief is not the close's: $(cat "$FAKE_AGENT_LOG" 2>/dev/null)"
grep -qF -- "- Transactions in the ledger: 12" "$FAKE_AGENT_LOG" || fail "the brief lacks the recorded facts"
expect "asked again" "$(post /period-close/favour-ask '{"period":"2026-05","facts":{"transactions":12}}')" \
  '{"asked":false,"ok":true,"reason":"already_asked"}'
grep -qF "Favour ask for 2026-05 declined: already_asked" "$scratch/err" || fail "no declined line"

# Refusals: none of them writes or starts anything.
before=$(cat "$ledger")
while IFS='|' read -r body want; do
  expect "refusal $body" "$(post /period-close/favour-ask "$body")" "$want"
done <<'TABLE'
{"period":"  ","force":true}|{"error":"period is required","ok":false}
{"period":"../2026-05","force":true}|{"error":"invalid period: ../2026-05","ok":false}
{"period":"2026-5","force":true}|{"error":"invalid period: 2026-5","ok":false}
{"period":"2026-07"}|{"asked":false,"ok":true,"reason":"not_closed"}
{"period":"2026-06"}|{"asked":false,"ok":true,"reason":"run_live"}
{"period":"2026-06","force":true}|{"asked":false,"ok":true,"reason":"run_live"}
TABLE
expect "no period" "$(person_curl -s -o /dev/null -w '%{http_code}' -X POST -H 'Content-Type: application/json' \
  --data-binary '{"facts":{}}' "$api/period-close/favour-ask")" 422
[ "$(cat "$ledger")" = "$before" ] || fail "a refused ask changed the ledger: $(cat "$ledger")"
expect "rounds after the refusals" "$(sessions | grep -c '^qbl-dreamer-')" 1

# Two asks of one month at once: one entry, one round.
tmux kill-server 2>/dev/null
no_sessions() { [ -z "$(sessions)" ]; }
wait_for 30 no_sessions || fail "the rounds did not end: $(sessions)"
expect "two at once" "$(ask_twice_at_once 2026-06)" "already_asked,ask"
expect "one entry" "$(ledger_json '[.asks[] | select(.period == "2026-06")] | length')" 1
wait_for 90 launched 2026-06 1 || fail "no after-close round of 2026-06 was launched: $(sessions)"
expect "one round" "$(rounds_of 2026-06)" 1

# Forced: asked again (a round runs, but the month was asked already), with the new facts and
# the first stamp.
expect "forced" "$(post /period-close/favour-ask '{"period":"2026-05","facts":{"transactions":30,"days":4},"force":true}')" \
  '{"asked":true,"ok":true,"reason":"ask"}'
expect "forced entry" "$(ledger_json '[.asks[] | select(.period == "2026-05") | [.asked_at, .facts.transactions, .facts.days]]')" \
  "[[\"$first_stamp\",30,4]]"
wait_for 90 launched 2026-05 2 || fail "the forced ask launched no round: $(sessions)"
grep -qF -- "- Transactions in the ledger: 30" "$FAKE_AGENT_LOG" || fail "the forced round's brief lacks the new facts"
# Forced again without facts: the recorded facts stay (an absent key is not a zero).
expect "forced without facts" "$(post /period-close/favour-ask '{"period":"2026-05","force":true}')" \
  '{"asked":true,"ok":true,"reason":"ask"}'
expect "facts kept" "$(ledger_json '[.asks[] | select(.period == "2026-05") | [.asked_at, .facts.transactions, .facts.days]]')" \
  "[[\"$first_stamp\",30,4]]"

# --- silence -----------------------------------------------------------------------------------
while IFS='|' read -r body want reason; do
  expect "silence $body" "$(post /kovrix/asks/silence "$body")" "$want"
  expect "config reason after $body" "$(jq -r '.kovrix_asks.silenced_reason // "none"' "$config")" "$reason"
  expect "ledger reason after $body" "$(ledger_json -r '.silenced_reason // "none"')" "$reason"
done <<'TABLE'
{"silenced":true}|{"ok":true,"silenced":true}|user
{"silenced":true,"reason":"   "}|{"ok":true,"silenced":true}|user
{"silenced":true,"reason":" not now "}|{"ok":true,"silenced":true}|not now
TABLE
grep -q '^\*\*Switched off on ' "$ledger" || fail "the ledger does not say it is switched off"
expect "silenced ask" "$(post /period-close/favour-ask '{"period":"2026-04","force":true}')" \
  '{"asked":false,"ok":true,"reason":"silenced"}'
expect "lift" "$(post /kovrix/asks/silence '{"silenced":false,"reason":"back"}')" '{"ok":true,"silenced":false}'
expect "config lifted" "$(jq -c '.kovrix_asks' "$config")" '{"silenced":false,"silenced_at":null,"silenced_reason":null}'
expect "ledger lifted" "$(ledger_json -c '[.silenced, has("silenced_at"), has("silenced_reason")]')" '[false,false,false]'

# --- outcomes ----------------------------------------------------------------------------------
while IFS='|' read -r body want; do
  expect "outcome $body" "$(post /kovrix/asks/outcome "$body")" "$want"
done <<'TABLE'
{"period":"2026-05","outcome":"  "}|{"error":"period and outcome are required","ok":false}
{"period":" ","outcome":"yes"}|{"error":"period and outcome are required","ok":false}
{"period":"2026-05 ","outcome":"yes"}|{"ok":true}
{"period":"2026-05","outcome":" yes, happy to "}|{"ok":true}
TABLE
expect "stored outcome" "$(ledger_json -c '[.asks[] | [.period, (.outcome // "none")]]')" \
  '[["2026-05","yes, happy to"],["2026-06","none"]]'
grep -qx "yes, happy to" "$ledger" || fail "the ledger's text does not show the answer"
before=$(cat "$ledger")
expect "unknown period" "$(post /kovrix/asks/outcome '{"period":"2031-01","outcome":"sure"}')" '{"ok":true}'
[ "$(cat "$ledger")" = "$before" ] || fail "an answer for a month never asked changed the ledger"
stop_daemon

# --- no agent program --------------------------------------------------------------------------
tmux kill-server 2>/dev/null
PATH=${PATH#"$scratch/bin:"} start
expect "no agent" "$(post /period-close/favour-ask '{"period":"2026-04","facts":{"transactions":7},"paying":true}')" \
  '{"asked":true,"ok":true,"reason":"fallback_no_agent"}'
cards() { grep -lF "A favour, if you have a minute" "$questions"/*.md 2>/dev/null; }
expect "one card" "$(cards | wc -l)" 1
grep -qF "2026-04" "$(cards)" || fail "the card does not name the month: $(cat "$(cards)")"
expect "card's entry" "$(ledger_json -c '[.asks[] | select(.period == "2026-04") | [.what, .facts.transactions]]')" \
  '[["Asked how the month went (no agent available)",7]]'
# Forced without facts and no agent: the card quotes the facts the ledger holds.
rm -f "$(cards)"
expect "forced card without facts" "$(post /period-close/favour-ask '{"period":"2026-04","force":true}')" \
  '{"asked":true,"ok":true,"reason":"fallback_no_agent"}'
expect "card's facts kept" "$(ledger_json -c '[.asks[] | select(.period == "2026-04") | .facts.transactions]')" '[7]'
grep -qF "7 transactions" "$(cards)" || fail "the card lost the recorded facts: $(cat "$(cards)")"
expect "two at once without an agent" "$(ask_twice_at_once 2026-03)" "already_asked,fallback_no_agent"
expect "cards" "$(cards | wc -l)" 2
expect "no rounds" "$(sessions | wc -l)" 0
stop_daemon

[ "$failures" -eq 0 ] && echo "favour ask routes: all checks passed"
exit $((failures > 0))
