#!/usr/bin/env bash
# The person's OK to pay a bill, from the app's pay control to the night that pays, with the real
# programs: `quobel --page-server` answers the payment cards of a temporary vault (through the
# page bridge, as the inbox's pay control and chips do) and `quobeld daemon` then runs the night's bills check
# under libfaketime at 23:00, its money round the stand-in agent on a private tmux server.
# 1. the pay control's OK, "Not yet" on the same card, then the OK and "Not yet" on a second card
#    about the same bill: the bill carries no OK, and the night's round is a LOOK that names no
#    bill and counts none approved (bill-ok-withdrawn.png: the card and the bill after "Not yet");
# 2. the pay control's OK alone: the bill carries the person's stamp and the night ACTs on it, naming the
#    file and the values the stamp covers;
# 3. that stamped bill with one byte of a stamped value changed (a tab or a space inside the
#    amount, a digit, a trailing byte of the reference, the case of an IBAN letter, a second
#    `amount:` line): the night is a LOOK that counts it as approved without the person's stamp.
# Usage: bill_ok_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"
faketime_lib=/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1
[ -f "$faketime_lib" ] || fail "libfaketime is missing (scripts/setup installs faketime)"
# The monotonic clock stays real (FAKETIME_DONT_FAKE_MONOTONIC): the library's fix for timed waits
# on that clock would then end every such wait at once, and the service's idle event loops spin
# (a core and more for the whole run); FAKETIME_FORCE_MONOTONIC_FIX=0 leaves those waits alone.

screens_vault question-cards-vault
rm -rf "$vault/Registry/ana/questions/"{supplier-split,van-note}.md
# A second card about the water bill, as the money round raises one when in doubt.
sed -e 's/^slug: pay-water$/slug: pay-water-again/' -e 's/^asked_at: .*/asked_at: "2026-10-25T08:00:00Z"/' \
  "$vault/Registry/ana/questions/pay-water.md" > "$vault/Registry/ana/questions/pay-water-again.md"
cat > "$vault/Notes/money/bills.md" <<'MD'
| Bill | Amount | Due | From | Status | Row |
|---|---|---|---|---|---|
| Helsingin Vesi | 295.00 EUR | 2026-11-01 | mail | asked | |
| Sähkö Oy | 61.20 EUR | 2026-11-05 | mail | asked | |
MD
# The person gave consent and runs Claude Code; nothing else of the service is on.
# The night is a Sunday a few days ahead of today, within the time an unspent OK stands.
night=$(date -d "$(date +%F) +$(( ( 7 - $(date +%u) ) % 7 + 7 )) days" +%F)
handover=$(date -d "$night -4 days" +%FT10:00:00Z)
echo "{\"acceptedAt\": \"$handover\"}" > "$vault/.quobel/browser-handover.json"
/usr/bin/python3 - "$vault/.quobel/config.json" <<'PY'
import json, sys
config = json.load(open(sys.argv[1]))
config["features"] = {k: k == "claude_code" for k in ("capture_voice_memos", "capture_photos", "capture_videos",
  "caption_photos", "transcribe_audio", "capture_time_logs", "time_reporting", "claude_code", "generate_rollups",
  "capture_breadcrumbs")}
json.dump(config, open(sys.argv[1], "w"))
PY

screens_stand_in_agent
export TMUX_TMPDIR="$work/tmux" QUOBEL_TMUX_SOCKET="qbl-bill-ok-$$" FAKE_AGENT_LOG="$engine_logs/agent.log"
mkdir -p "$TMUX_TMPDIR"
tmux() { command tmux -L "$QUOBEL_TMUX_SOCKET" "$@"; }
before_cleanup() { tmux kill-server 2> /dev/null || true; }

# night: the service started at 23:00:30 local time of a night a few days ahead, until its money round
# has been given its brief; the round's brief and the service's log stay in $work.
night() {
  : > "$FAKE_AGENT_LOG"
  rm -f "$vault/.quobel/bills-check.json"
  # By a rename: a round's layer keeper, the service's own program, may still run it.
  cp "$screens_service_built" "$work/bin/quobeld.new" && mv -f "$work/bin/quobeld.new" "$work/bin/quobeld"
  TZ=Europe/Helsinki QUOBEL_DREAMER_CRON_INTERVAL_SECONDS=1 SPDLOG_LEVEL=info LD_PRELOAD=$faketime_lib \
    FAKETIME="@$night 23:00:30" FAKETIME_DONT_FAKE_MONOTONIC=1 FAKETIME_FORCE_MONOTONIC_FIX=0 TV_CONFIG_DIR="$vault/.quobel" \
    "$work/bin/quobeld" daemon --port 0 > "$work/night.out" 2> "$work/night.err" &
  service_pid=$!
  pids+=("$service_pid")
  wait_for "the night's bills round" 1200 grep -q "Tonight is a bills" "$FAKE_AGENT_LOG"
  wait_for "the night's bills line" 300 grep -q "Bills check for $night" "$work/night.err"
  kill "$service_pid" && wait "$service_pid" || true
  service_pid=
  tmux kill-server 2> /dev/null || true
}

start_stand_in_service
start_app
run_screens "$here/bill_ok.mjs" withdraw "$vault"
stop_app_and_service
night
grep -q "Tonight is a bills LOOK ($night)" "$FAKE_AGENT_LOG" ||
  fail "an OK taken back still made the night act: $(cat "$FAKE_AGENT_LOG")"
grep -qF "Notes/money/bills/" "$FAKE_AGENT_LOG" && fail "the brief names a bill to pay: $(cat "$FAKE_AGENT_LOG")"
line=$(grep -F "Bills check for $night" "$work/night.err")
[[ "$line" == *"Bills check for $night: Look (acting every"*"days)" ]] ||
  fail "the night's line is not a Look with nothing approved: $line"

start_stand_in_service
start_app
run_screens "$here/bill_ok.mjs" pay "$vault"
stop_app_and_service
night
grep -q "Tonight is a bills ACT check ($night)" "$FAKE_AGENT_LOG" ||
  fail "the person's OK gave no ACT round: $(cat "$FAKE_AGENT_LOG")"
grep -qF -- '- `Notes/money/bills/2026-10-24-payee.md`: payee `Helsingin Vesi`, amount `295.00 EUR`, currency `EUR`, IBAN `FI21 1234 5600 0007 85`, reference `RF18 5390 0754 7034`, due `2026-11-01`' "$FAKE_AGENT_LOG" ||
  fail "the ACT brief does not name the bill with the values the stamp covers: $(cat "$FAKE_AGENT_LOG")"
grep -qF "Notes/money/bills/2026-10-24-power.md" "$FAKE_AGENT_LOG" && fail "the brief names the bill held back"

# 3. The bill the app stamped, with one byte of a stamped value changed (on the value's line and
# on its approved copy alike where both would still compare equal), is paid by no night.
bill="$vault/Notes/money/bills/2026-10-24-payee.md"
cp "$bill" "$work/stamped.md"
for case in "tab inside" "space inside" "digit" "trailing byte" "IBAN letter case" "second amount line"; do
  /usr/bin/python3 - "$work/stamped.md" "$bill" "$case" <<'PY'
import sys
source, target, case = sys.argv[1:]
text = open(source, encoding="utf-8").read()
def both(key, old, new):
    global text
    for line, to in ((f"\n{key}: {old}\n", f'\n{key}: "{new}"\n'), (f'\napproved_{key}: "{old}"\n', f'\napproved_{key}: "{new}"\n')):
        assert line in text, (line, text)
        text = text.replace(line, to)
def copy(key, old, new):
    global text
    line = f'\napproved_{key}: "{old}"\n'
    assert line in text, (line, text)
    text = text.replace(line, f'\napproved_{key}: "{new}"\n')
if case == "tab inside": both("amount", "295.00 EUR", "295.00\tEUR")
elif case == "space inside": both("amount", "295.00 EUR", "2 95.00 EUR")
elif case == "digit": both("amount", "295.00 EUR", "296.00 EUR")
elif case == "trailing byte": copy("reference", "RF18 5390 0754 7034", "RF18 5390 0754 7034 ")
elif case == "IBAN letter case": copy("iban", "FI21 1234 5600 0007 85", "fI21 1234 5600 0007 85")
elif case == "second amount line": text = text.replace("\napproved_stamp:", "\namount: 2950.00 EUR\napproved_stamp:")
open(target, "w", encoding="utf-8").write(text)
PY
  cmp -s "$bill" "$work/stamped.md" && fail "$case: the bill was not changed"
  night
  grep -q "Tonight is a bills LOOK ($night)" "$FAKE_AGENT_LOG" || fail "$case: the night acted: $(cat "$FAKE_AGENT_LOG")"
  grep -qF "Notes/money/bills/" "$FAKE_AGENT_LOG" && fail "$case: the brief names a bill to pay: $(cat "$FAKE_AGENT_LOG")"
  grep -qE "Bills check for $night: Look \(acting every [0-9]+ days\); 1 approved without the person's stamp, not paid" \
    "$work/night.err" || fail "$case: the bill was not counted as unpaid: $(grep -F 'Bills check' "$work/night.err")"
done
echo "desktop bill OK test passed"
