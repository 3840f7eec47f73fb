#!/usr/bin/env bash
# Runs `quobeld daemon` under libfaketime with its clock sixty times as fast, on a vault
# configured as set-up writes it (the data folder, no older vault_path), with stand-in agents idle
# at their prompts in this vault's rounds on a private tmux server. A weekly round whose question
# card is open is never nudged, stopped or reaped, past the two hours after which a round is
# reaped; a monthly round without a card is nudged meanwhile, so the clock did move. A
# period-close round that vanishes while its run says "running" is recorded as interrupted.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"
faketime_lib=/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1
[ -f "$faketime_lib" ] || { echo "FAIL: libfaketime is missing (scripts/setup installs faketime)" >&2; exit 1; }

private_tmux_rounds qbl-open-card-$$
trap cleanup_rounds EXIT
export SPDLOG_LEVEL="info,tavrin::integrations::agents::sweeper=debug"
write_onboarded_config "$all_features_off"
grep -q '"vault_path"' "$TV_CONFIG_DIR/config.json" && fail "the configuration names a vault_path"

vault=$scratch/vault
mkdir -p "$vault/.quobel" "$vault/Registry/ana-personal/questions" "$vault/Notes/bookkeeping/2026-03"
echo '{"acceptedAt": "2026-12-18T10:00:00Z"}' >"$vault/.quobel/browser-handover.json"
printf -- '---\nstatus: open\nasked_by: dreamer:weekly\n---\nWhich bank pays the rent?\n' \
  >"$vault/Registry/ana-personal/questions/which-bank.md"
run=$vault/Notes/bookkeeping/2026-03/run.md
printf -- '---\nstatus: running\n---\n\nPeriod-close run state (managed by the period-close workflow).\n' >"$run"
tag=$(python3 -c 'import sys
h = 0xcbf29ce484222325
for b in sys.argv[1].encode(): h = ((h ^ b) * 0x100000001b3) & 0xffffffffffffffff
print("v%08x" % (((h >> 32) ^ h) & 0xffffffff))' "$vault")
now=$(date +%s)
waiting=qbl-dreamer-weekly-$tag-$now
idle=qbl-dreamer-monthly-$tag-$now
period=qbl-dreamer-monthly-2026-03-$tag-$now

alive() { tmux has-session -t "=$1:" 2>/dev/null; }
shows() { tmux capture-pane -p -t "=$1:" 2>/dev/null | grep -qF "$2"; }
for name in "$waiting" "$idle" "$period"; do
  tmux new-session -d -s "$name" -x 150 -y 40 "FAKE_AGENT_LOG=$scratch/$name.log $scratch/bin/claude"
  for _ in $(seq 1 300); do shows "$name" "❯" && break; sleep 0.1; done
  shows "$name" "❯" || fail "the stand-in of $name did not draw its prompt"
done

LD_PRELOAD=$faketime_lib FAKETIME="+0 x60" FAKETIME_DONT_FAKE_MONOTONIC=1 \
  "$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || { fail "the service did not start"; exit 1; }

nudged() { grep -q '"submitted"' "$scratch/$1.log" 2>/dev/null; }
# The clock moves: the round without a card is nudged after ten idle minutes of the service's.
wait_for 120 nudged "$idle" || fail "the round without a card was never nudged"

# The period-close round vanishes while its run still says "running".
tmux kill-session -t "=$period:"
interrupted() { grep -q '^interruptions:.*"started"' "$run"; }
wait_for 60 interrupted || fail "the vanished round was not recorded as interrupted: $(cat "$run")"
grep -qF "session $period ended while 2026-03 still said running — recorded in $run" "$scratch/err" ||
  fail "the interruption was not logged"

# Past two hours of the service's clock the waiting round is spared, never nudged or ended.
spared() { grep -qF "sweeper: $waiting past max-age but waiting on an open card — sparing" "$scratch/err"; }
wait_for 240 spared || fail "the waiting round was not spared past its two hours"
alive "$waiting" || fail "the round waiting on its open card was ended"
nudged "$waiting" && fail "the round waiting on its open card was nudged: $(cat "$scratch/$waiting.log")"
grep -E "sweeper: $waiting (has not moved|still stalled|is [0-9]+h old)" "$scratch/err" &&
  fail "the round waiting on its open card was judged stalled or old"

# How the service stops under a sped-up clock is not what this test looks at.
kill -KILL "$pid"
wait_exit 30
[ "$failures" -eq 0 ] && echo "open card sweeper: all checks passed"
exit $((failures > 0))
