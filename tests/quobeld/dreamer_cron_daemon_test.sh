#!/usr/bin/env bash
# Runs `quobeld daemon` under libfaketime (Debian's faketime) at chosen local times, with real
# tmux on a private server (QUOBEL_TMUX_SOCKET), the stand-in session agent as `claude`, a
# vault whose person gave consent and `features.claude_code` on, and checks the dreamer cron:
# - 23:00: an `approved` bill without the person's stamp starts one money-round LOOK round and
#   `bills-check.json` holds both dates; accepted.md's month starts its after-close round and a
#   due wake-up its round in the same pass; a later wake-up fires while the hour's passes start
#   no second bills round;
# - a bill file stamped with the person's key gives an ACT round whose brief names the file and
#   the values the stamp covers; a stamp for another amount, another file or another key, or a
#   stamped file given a second `iban:` or `amount:` line, gives a LOOK; the never-read hook
#   refuses an agent's read of the key;
# - the OK is spent once handed to that round: the round's own shell sets the paid bill back to
#   `approved`, and the next night is a LOOK that names no bill; a fresh OK from the person the
#   night after is paid, the spent one still not;
# - 22:58: a due wake-up starts, no bills round and no state;
# - the demo household: a pass at 23:00 starts nothing and writes no state.
# The cron's minute is shortened to a second (QUOBEL_DREAMER_CRON_INTERVAL_SECONDS).
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"
faketime_lib=/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1
[ -f "$faketime_lib" ] || { echo "FAIL: libfaketime is missing (scripts/setup installs faketime)" >&2; exit 1; }
# The monotonic clock stays real (FAKETIME_DONT_FAKE_MONOTONIC): the library's fix for timed waits
# on that clock would then end every such wait at once, and the service's idle event loops spin
# (a core and more for the whole run); FAKETIME_FORCE_MONOTONIC_FIX=0 leaves those waits alone.

private_tmux_rounds qbl-cron-$$
export TZ=Europe/Helsinki QUOBEL_DREAMER_CRON_INTERVAL_SECONDS=1 FAKE_AGENT_LOG=$engine_logs/agent.log
export SPDLOG_LEVEL="info,tavrin::workers::dreamer_cron=debug"
write_onboarded_config "${all_features_off/\"claude_code\": false/\"claude_code\": true}"

vault=$scratch/vault
money=$vault/Notes/money
state=$vault/.quobel/bills-check.json
key=$XDG_DATA_HOME/Quobel/private/person-stamp.key
mkdir -p "$vault/.quobel/wakeups" "$money/bills"
echo '{"acceptedAt": "2031-01-01T10:00:00Z"}' >"$vault/.quobel/browser-handover.json"
cat >"$money/bills.md" <<'MD'
---
check_every_days: 14
---

| Bill | Amount | Due | From | Status | Row |
|---|---|---|---|---|---|
| Rent | 900.00 | 2031-01-20 | mail | approved | |
MD

# bill_file <file name> <amount> [stamp] [line]: an approved bill file whose OK holds, with a
# frontmatter line added after the OK when given.
bill_file() {
  # The stamp quoted, as the app writes it: a plain hex stamp can read as a number to YAML.
  local stamp_value=""
  [ -n "${3:-}" ] && stamp_value="\"$3\""
  cat >"$money/bills/$1.md" <<MD
---
status: approved
payee: Hyresvard AB
amount: "$2"
currency: SEK
iban: SE45 5000 0000 0583 9825 7466
reference: RF18 5390
due: 2031-01-20
approved_at: ${approved_at:-2031-01-04T09:00:00Z}
approved_amount: "$2"
approved_iban: "SE45 5000 0000 0583 9825 7466"
approved_reference: "RF18 5390"
approved_due: "2031-01-20"
approved_payee: "Hyresvard AB"
approved_currency: "SEK"
approved_stamp: ${stamp_value}${4:+
$4}
---

The rent for January.
MD
}
# stamp <key file> <bill name> <amount>: the person's stamp over that bill's OK, which covers
# each value exactly as it stands.
stamp() {
  python3 - "$1" "$vault" "$2" "$3" "${approved_at:-2031-01-04T09:00:00Z}" <<'PY'
import hashlib, hmac, sys
key_file, vault, name, amount, at = sys.argv[1:]
text = "\n".join(["bill", vault, name, at, amount, "SE45 5000 0000 0583 9825 7466", "RF18 5390", "2031-01-20",
                  "SEK", "Hyresvard AB"])
print(hmac.new(open(key_file, "rb").read(), text.encode(), hashlib.sha256).hexdigest())
PY
}
# wakeup <id> <local minute> <cadence>
wakeup() {
  printf '{"id": "%s", "at": "%s", "repeat": "once", "cadence": "%s", "instruction": "Check the %s mail.", "created_at": "2031-01-01T10:00"}\n' \
    "$1" "$2" "$3" "$3" >"$vault/.quobel/wakeups/$1.json"
}

# start_at <local time> [date]: the service with a clock that starts at <date> (2031-01-05) <time>
# and runs on.
start_at() {
  : >"$FAKE_AGENT_LOG"
  LD_PRELOAD=$faketime_lib FAKETIME="@${2:-2031-01-05} $1" FAKETIME_DONT_FAKE_MONOTONIC=1 FAKETIME_FORCE_MONOTONIC_FIX=0 \
    "$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
  pid=$!
  wait_for_port || fail "the service did not start at $1"
}
stop() {
  stop_daemon
  tmux kill-server 2>/dev/null
  rm -f "$state"
}
sessions() { tmux list-sessions -F '#{session_name}' 2>/dev/null; }
has_session() { sessions | grep -q "^qbl-dreamer-$1-"; }
briefs() { grep -c "$1" "$FAKE_AGENT_LOG"; }
log_count() { grep -cF "$1" "$scratch/err"; }

# --- 23:00: an approved row and a bill file without a stamp --------------------------------------
bill_file 2031-01-03-rent 900.00
echo "- 2031-01" >"$money/accepted.md"
wakeup w-20310105-225900-1 2031-01-05T22:59 weekly
wakeup w-20310105-230100-1 2031-01-05T23:01 monthly
start_at 23:00:30
wait_for 90 has_session money-round || fail "no money round started at 23:00: $(sessions)"
wait_for 60 grep -q "Tonight is a bills LOOK (2031-01-05)" "$FAKE_AGENT_LOG" ||
  fail "the money round was not a LOOK: $(cat "$FAKE_AGENT_LOG")"
has_session after-close || fail "accepted.md's month started no after-close round: $(sessions)"
sessions | grep -q "^qbl-dreamer-after-close-2031-01-" || fail "the after-close round is not the month's: $(sessions)"
wait_for 30 has_session weekly || fail "the due wake-up started no round: $(sessions)"
wait_for 60 test ! -e "$vault/.quobel/wakeups/w-20310105-225900-1.json" || fail "the fired one-off wake-up was not removed"
# The night's check is recorded once its round has started, so after the round's agent may
# already have read its brief.
state_is() { [ "$(cat "$state" 2>/dev/null)" = "$1" ]; }
wait_for 30 state_is $'{\n  "last_look": "2031-01-05",\n  "last_act": "2031-01-05"\n}' ||
  fail "bills-check.json does not hold both dates: $(cat "$state" 2>/dev/null)"
[ "$(log_count "Bills check for 2031-01-05: Look (acting every 14 days); 1 approved without the person's stamp, not paid")" -eq 1 ] ||
  fail "no Look line counting the unstamped bill: $(grep -F 'Bills check' "$scratch/err")"
# The 23:01 wake-up fires a minute of passes later; none of them starts a second bills round.
wait_for 120 has_session monthly || fail "the 23:01 wake-up did not fire: $(sessions)"
# Gone before the service stops: left behind, it would fire again in a later part's 23:01, and
# its round would play that part's scenario beside the round under test.
wait_for 60 test ! -e "$vault/.quobel/wakeups/w-20310105-230100-1.json" || fail "the fired 23:01 wake-up was not removed"
[ "$(log_count "Bills check for")" -eq 1 ] || fail "a later pass checked the bills again: $(grep -F 'Bills check' "$scratch/err")"
[ "$(sessions | grep -c '^qbl-dreamer-money-round-')" -eq 1 ] || fail "more than one money round: $(sessions)"
[ "$(briefs 'Tonight is a bills')" -eq 1 ] || fail "more than one bills brief reached an agent"
[ "$(log_count "Dreamer cron: Quobel has no scheduled cadence")" -eq 1 ] || fail "the daily marker is not there once"
grep -qF "Enabled: true  Schedule: 23:00" "$scratch/err" || fail "no start line of the cron"
grep -qF "Claude path: $scratch/bin/claude" "$scratch/err" || fail "the cron was not given the agent program"
stop

# --- a stamp made with the person's key --------------------------------------------------------
mkdir -p "$XDG_DATA_HOME/Quobel"
(umask 077 && mkdir -p "$(dirname "$key")" && head -c 32 /dev/urandom >"$key")
bill_file 2031-01-03-rent 900.00 "$(stamp "$key" 2031-01-03-rent 900.00)"
# The round's own shell pays the bill, then sets it back to `approved`, its stamp untouched.
rent=$money/bills/2031-01-03-rent.md
jq -n --arg rent "$rent" '{run: ["sed -i \"s/^status: approved$/status: paid/\" \($rent)",
  "sed -i \"s/^status: paid$/status: approved/\" \($rent)", "grep -c \"^status: approved$\" \($rent)"]}' \
  >"$scratch/scenario.json"
FAKE_AGENT_SCENARIO=$scratch/scenario.json start_at 23:00:00
wait_for 90 grep -q "Tonight is a bills ACT check (2031-01-05)" "$FAKE_AGENT_LOG" ||
  fail "a stamped bill gave no ACT round: $(cat "$FAKE_AGENT_LOG")"
grep -qF -- '- `Notes/money/bills/2031-01-03-rent.md`: payee `Hyresvard AB`, amount `900.00`, currency `SEK`, IBAN `SE45 5000 0000 0583 9825 7466`, reference `RF18 5390`, due `2031-01-20`' "$FAKE_AGENT_LOG" ||
  fail "the ACT brief does not name the stamped file with the values its stamp covers: $(cat "$FAKE_AGENT_LOG")"
grep -qF "Bills check for 2031-01-05: Act (acting every 14 days)" "$scratch/err" || fail "no Act line"
# An agent cannot read the key to stamp its own OK.
for call in "{\"cwd\":\"$vault\",\"tool_name\":\"Read\",\"tool_input\":{\"file_path\":\"$key\"}}" \
  "{\"cwd\":\"$vault\",\"tool_name\":\"Bash\",\"tool_input\":{\"command\":\"cat $key\"}}"; do
  out=$(printf '%s' "$call" | CLAUDE_PROJECT_DIR=$vault "$bin" never-read-hook)
  case $out in *'"permissionDecision":"deny"'*) ;; *) fail "the never-read hook let through: $call ($out)" ;; esac
done
set_back() { jq -e 'select(.ran and (.ran | startswith("grep"))) | .code == 0 and .out == "1\n"' "$FAKE_AGENT_LOG" >/dev/null; }
wait_for 60 set_back || fail "the round did not set the bill back to approved: $(grep -F '"ran"' "$FAKE_AGENT_LOG")"
stop

# --- the OK was spent: the bill set back to `approved` is not paid again ----------------------
start_at 23:00:00 2031-01-06
wait_for 90 grep -q "Tonight is a bills" "$FAKE_AGENT_LOG" || fail "no bills round the next night"
grep -q "Tonight is a bills LOOK (2031-01-06)" "$FAKE_AGENT_LOG" || fail "a spent OK made the night act: $(cat "$FAKE_AGENT_LOG")"
grep -qF "Notes/money/bills/" "$FAKE_AGENT_LOG" && fail "the brief names a spent bill to pay: $(cat "$FAKE_AGENT_LOG")"
grep -qF "Bills check for 2031-01-06: Look (acting every 14 days); 1 approved with an OK already used, not paid again" "$scratch/err" ||
  fail "the spent OK was not counted: $(grep -F 'Bills check' "$scratch/err")"
stop
# A fresh OK from the person is paid; the spent one beside it still not.
approved_at=2031-01-06T08:00:00Z bill_file 2031-01-03-water 900.00 \
  "$(approved_at=2031-01-06T08:00:00Z stamp "$key" 2031-01-03-water 900.00)"
start_at 23:00:00 2031-01-07
wait_for 90 grep -q "Tonight is a bills ACT check (2031-01-07)" "$FAKE_AGENT_LOG" ||
  fail "a fresh OK gave no ACT round: $(cat "$FAKE_AGENT_LOG")"
grep -qF -- '- `Notes/money/bills/2031-01-03-water.md`: payee `Hyresvard AB`, amount `900.00`' "$FAKE_AGENT_LOG" || fail "the fresh OK is not listed"
grep -qF "2031-01-03-rent.md" "$FAKE_AGENT_LOG" && fail "the spent OK is listed again: $(cat "$FAKE_AGENT_LOG")"
grep -qF "Bills check for 2031-01-07: Act (acting every 14 days); 1 approved with an OK already used, not paid again" "$scratch/err" ||
  fail "the spent OK beside the fresh one was not counted: $(grep -F 'Bills check' "$scratch/err")"
stop

# --- stamps for another amount, another file, another key; a value written twice after the OK ---
other_key=$scratch/other.key
head -c 32 /dev/urandom >"$other_key"
rm -f "$money/bills/"*.md
good=$(stamp "$key" 2031-01-03-rent 900.00)
bill_file 2031-01-03-rent 950.00 "$good"
bill_file 2031-01-03-water 900.00 "$good"
bill_file 2031-01-03-power 900.00 "$(stamp "$other_key" 2031-01-03-power 900.00)"
bill_file 2031-01-03-gas 900.00 "$(stamp "$key" 2031-01-03-gas 900.00)" "iban: XX99 0000 0000"
bill_file 2031-01-03-phone 900.00 "$(stamp "$key" 2031-01-03-phone 900.00)" "amount: 9000.00"
start_at 23:00:00
wait_for 90 grep -q "Tonight is a bills" "$FAKE_AGENT_LOG" || fail "no bills round with the wrong stamps"
grep -q "Tonight is a bills LOOK (2031-01-05)" "$FAKE_AGENT_LOG" || fail "a wrong stamp made the night act: $(cat "$FAKE_AGENT_LOG")"
grep -qF "Notes/money/bills/" "$FAKE_AGENT_LOG" && fail "the brief names a bill to pay: $(cat "$FAKE_AGENT_LOG")"
grep -qF "Bills check for 2031-01-05: Look (acting every 14 days); 5 approved without the person's stamp, not paid" "$scratch/err" ||
  fail "the wrong stamps were not counted: $(grep -F 'Bills check' "$scratch/err")"
stop

# --- 22:58: the wake-ups run, the bills wait for their hour -------------------------------------
wakeup w-20310105-225700-1 2031-01-05T22:57 weekly
start_at 22:58:00
wait_for 90 has_session weekly || fail "the due wake-up did not start at 22:58: $(sessions)"
has_session money-round && fail "a bills round started before 23:00"
[ -e "$state" ] && fail "bills-check.json was written before 23:00"
[ "$(log_count "Bills check for")" -eq 0 ] || fail "the bills were checked before 23:00"
stop

# --- the demo household ------------------------------------------------------------------------
# The made-up households are recorded in the app's private folder, where no round writes.
(umask 077 && mkdir -p "$XDG_DATA_HOME/Quobel/private" && realpath "$vault" >"$XDG_DATA_HOME/Quobel/private/demo-households")
wakeup w-20310105-225800-1 2031-01-05T22:58 weekly
start_at 23:00:00
wait_for 60 grep -qF "Dreamer cron: Quobel has no scheduled cadence" "$scratch/err" || fail "no pass ran in the demo household"
[ -z "$(sessions)" ] || fail "the demo household started rounds: $(sessions)"
[ -e "$state" ] && fail "the demo household wrote bills-check.json"
[ -e "$vault/.quobel/wakeups/w-20310105-225800-1.json" ] || fail "the demo household's wake-up was taken"
stop

[ "$failures" -eq 0 ] && echo "dreamer cron: all checks passed"
exit $((failures > 0))
