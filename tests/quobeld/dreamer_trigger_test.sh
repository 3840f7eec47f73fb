#!/usr/bin/env bash
# Runs `quobeld daemon` on a temporary vault whose person gave consent, with the stand-in session
# agent as `claude` and real tmux on a private server (QUOBEL_TMUX_SOCKET, under TMUX_TMPDIR),
# and asks POST /dreamer/trigger for rounds: a new narrative round, the same round reported as
# running (also when the body names a map, which the trigger reads and does not use), a note
# typed into it, a note held while the round is finishing and started with the next round once
# it has ended, a typing that does not land, the period-close run header, a start slower than
# the trigger waits for (a tmux that takes 25 s to create a session), bodies that do not read,
# the demo household, where nothing is touched, and a note still held at the stop, which is kept
# for the next start.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"
fakes=$(cd "$(dirname "$0")/../common/fakes" && pwd)

real_tmux=$(type -P tmux)
export TMUX_TMPDIR=$scratch/tmux PATH=$scratch/bin:$PATH QUOBEL_TMUX_SOCKET=qbl-trigger-$$
export FAKE_AGENT_LOG=$engine_logs/agent.jsonl
tmux() { "$real_tmux" -L "$QUOBEL_TMUX_SOCKET" "$@"; }
mkdir -p "$TMUX_TMPDIR" "$scratch/bin"
install_stand_in "$fakes/fake_session_agent.py" claude "$scratch/bin"
# The service's tmux, slow to create a session while $scratch/slow exists.
cat >"$scratch/bin/tmux" <<SH
#!/bin/sh
for a in "\$@"; do [ "\$a" = new-session ] && [ -e "$scratch/slow" ] && sleep 25; done
exec "$real_tmux" "\$@"
SH
chmod +x "$scratch/bin/tmux"
# The service takes tmux from the system's program folders (never PATH): stood in.
export QUOBEL_PROGRAM_DIRS=$scratch/bin:/usr/local/bin:/usr/bin:/bin
echo '{"hasCompletedOnboarding": true}' >"$HOME/.claude.json"
trap cleanup_rounds EXIT
write_onboarded_config "$all_features_off"

vault=$scratch/vault
mkdir -p "$vault/.quobel"
echo '{"acceptedAt": "2026-12-18T10:00:00Z"}' >"$vault/.quobel/browser-handover.json"
tag=$(python3 -c 'import sys
h = 0xcbf29ce484222325
for b in sys.argv[1].encode(): h = ((h ^ b) * 0x100000001b3) & 0xffffffffffffffff
print("v%08x" % (((h >> 32) ^ h) & 0xffffffff))' "$vault")

"$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || fail "the service did not start"
api=http://127.0.0.1:$port
curl -sN "$api/progress" >"$scratch/events" &
events_pid=$!

trigger() { person_curl -s -X POST -H 'Content-Type: application/json' --data-binary "$1" "$api/dreamer/trigger"; }
expect() { [ "$2" = "$3" ] || fail "$1: got [$2], want [$3]"; }
sessions_of() { tmux list-sessions -F '#{session_name}' 2>/dev/null | grep "^qbl-dreamer-$1-$tag-"; }
# The completion marker the service gave the session's agent.
sentinel_of() {
  jq -r --arg s "$1" 'select(.argv) | .env.TV_COMPLETION_SENTINEL | select(endswith("/" + $s + "/done"))' \
    "$FAKE_AGENT_LOG" | head -n 1
}

# A new round, then the same round reported as running (a blank note is no note).
expect "start" "$(trigger '{}')" \
  '{"cadence":"narrative","map":null,"message":"Started a new narrative round.","ok":true,"outcome":"started"}'
round=$(sessions_of narrative)
[ "$(echo "$round" | wc -w)" -eq 1 ] || fail "not one narrative session: [$round]"
expect "blank note" "$(trigger '{"note":"  \t "}' | jq -c '[.outcome, .session]')" "[\"already-running\",\"$round\"]"
# A body's map and about are read and not used: the running round is looked up for no map.
expect "map named" "$(trigger '{"cadence":"narrative","map":"x","about":"Notes/brimlo/maps/x/a.md"}')" \
  "{\"cadence\":\"narrative\",\"map\":null,\"message\":\"A narrative round is already running ($round); nothing new was started.\",\"ok\":true,\"outcome\":\"already-running\",\"session\":\"$round\"}"

# A note goes into the running round, its terminal controls removed.
expect "note" "$(trigger '{"note":"Look at\u001b[2J March\u0007"}')" \
  "{\"cadence\":\"narrative\",\"map\":null,\"message\":\"Your note was typed into the running narrative round ($round).\",\"ok\":true,\"outcome\":\"delivered\",\"session\":\"$round\"}"
# The round logs in its own space; its lines reach the test's log a moment later.
note_submitted() { grep -qxF '{"submitted": "[Note from the user] Look at[2J March"}' "$FAKE_AGENT_LOG"; }
wait_for 30 note_submitted || fail "the note did not reach the agent: $(grep submitted "$FAKE_AGENT_LOG")"

# A round that signalled done holds the note; once it has ended the next round starts with it.
sentinel=$(sentinel_of "$round")
[ -n "$sentinel" ] || fail "no completion marker for $round"
touch "$sentinel"
expect "held" "$(trigger '{"note":"Tell me about May"}' | jq -c '[.ok, .outcome, .session]')" "[true,\"held\",\"$round\"]"
grep -qF "$round is finishing (it has signalled done); holding the note for the next round" "$scratch/err" ||
  fail "no hold in the log"
tmux kill-session -t "=$round" 2>/dev/null
rm -f "$sentinel"
ended=$(now_ms)
next_round() { sessions_of narrative | grep -vxF "$round"; }
wait_for 60 next_round >/dev/null || fail "no new round after the held-for round ended"
took=$(($(now_ms) - ended))
[ "$took" -le 15000 ] || fail "the held note's round started $took ms after the round ended"
held_started() { grep -qF "Held note after $round ended: Started a new narrative round, with your note as its instruction." "$scratch/err"; }
wait_for 60 held_started || fail "the held note's trigger did not answer as started"
held_in_prompt() { jq -r 'select(.argv) | .argv[-1]' "$FAKE_AGENT_LOG" | grep -qF '[Note from the user] Tell me about May'; }
wait_for 30 held_in_prompt || fail "the new round's prompt does not carry the held note"

# A typing that does not land in a round that still runs is refused.
echo '{"swallow": true}' >"$scratch/swallow.json"
weekly=qbl-dreamer-weekly-$tag-100
tmux new-session -d -s "$weekly" -x 200 -y 50 "FAKE_AGENT_SCENARIO=$scratch/swallow.json $scratch/bin/claude"
prompt_shown() { tmux capture-pane -p -t "=$weekly:" 2>/dev/null | grep -q '❯'; }
wait_for 30 prompt_shown || fail "the swallowing agent did not start"
reply=$(trigger '{"cadence":"weekly","note":"hello"}')
expect "not delivered" "$(echo "$reply" | jq -c '[.ok, .outcome, .session]')" "[false,\"not-delivered\",\"$weekly\"]"
case $(echo "$reply" | jq -r .error) in
  "A weekly round is running ($weekly), and your note could not be typed into it: "*". Try again in a minute.") ;;
  *) fail "not-delivered error: $reply" ;;
esac

# The period-close run header: a run that is done starts again, a run in progress is left alone.
bk=$vault/Notes/bookkeeping
mkdir -p "$bk/2026-05" "$bk/2026-06"
printf -- '---\nkind: period_close_run\nperiod: 2026-05\nphase: closed\nstatus: done\n---\n\nx\n' >"$bk/2026-05/run.md"
printf -- '---\nkind: period_close_run\nperiod: 2026-06\nstatus: running\n---\n\nx\n' >"$bk/2026-06/run.md"
cp "$bk/2026-06/run.md" "$scratch/running.md"
trigger '{"cadence":"period-close","period":"2026-06"}' >/dev/null
cmp -s "$bk/2026-06/run.md" "$scratch/running.md" || fail "a run in progress was rewritten: $(cat "$bk/2026-06/run.md")"
trigger '{"cadence":"period-close","period":"2026-05"}' >/dev/null
for line in 'phase: confirm' 'status: running' 'current_activity: Starting…'; do
  grep -qxF "$line" "$bk/2026-05/run.md" || fail "run.md lacks [$line]: $(cat "$bk/2026-05/run.md")"
done

# A start slower than the wait answers "starting" after 20 s and reports on /progress later.
touch "$scratch/slow"
asked=$(now_ms)
expect "slow start" "$(trigger '{"cadence":"money-round","map":"x"}')" \
  '{"cadence":"money-round","map":null,"message":"A new money-round round is still starting; `round_status` shows it once it runs.","ok":true,"outcome":"starting"}'
waited=$(($(now_ms) - asked))
[ "$waited" -ge 19500 ] && [ "$waited" -le 24000 ] || fail "the slow start was answered after $waited ms"
rm -f "$scratch/slow"
reported() { grep -qF '"payload":{"cadence":"money-round","message":"Dreamer session spawned (cadence=MoneyRound)"}' "$scratch/events"; }
wait_for 60 reported || fail "no dreamer-trigger-complete for the slow start: $(grep dreamer-trigger "$scratch/events")"
grep -qF 'data: {"event":"dreamer-trigger-started","payload":{"cadence":"money-round"}}' "$scratch/events" ||
  fail "no dreamer-trigger-started for the slow start"

# Bodies that do not read never reach the trigger.
refusal() { curl -s -w ' %{http_code}' -X POST -H 'Content-Type: application/json' --data-binary "$1" "$api/dreamer/trigger"; }
expect "note as a number" "$(refusal '{"note":5}')" \
  'Failed to deserialize the JSON body into the target type: note: invalid type: integer `5`, expected a string at line 1 column 9 422'
case $(refusal '{"selected_era":{"slug":"a","name":"A","date_start":"2001"}}') in
  *"missing field \`date_end\`"*" 422") ;;
  *) fail "an era without date_end was not refused" ;;
esac

# The demo household: refused, and no file of the vault touched.
# The made-up households are recorded in the app's private folder, where no round writes.
(umask 077 && mkdir -p "$XDG_DATA_HOME/Quobel/private" && realpath "$vault" >"$XDG_DATA_HOME/Quobel/private/demo-households")
listing() { find "$vault" -printf '%P %s %T@\n' | sort; }
before=$(listing)
expect "demo" "$(trigger '{"cadence":"period-close","period":"2026-07","note":"hi"}')" \
  '{"error":"this is the made-up demo household: it has no bank, so nothing is run in it","ok":false,"refused":"demo-household"}'
expect "demo listing" "$(listing)" "$before"

# A note held when the service stops is kept for the next start, and the log says so.
weekly_done=$(dirname "$(dirname "$sentinel")")/$weekly/done
mkdir -p "$(dirname "$weekly_done")"
touch "$weekly_done"
rm "$XDG_DATA_HOME/Quobel/private/demo-households"
expect "held at the stop" "$(trigger '{"cadence":"weekly","note":"later"}' | jq -r .outcome)" held
kill -TERM "$pid"
wait_exit 30
[ "$rc" -eq 124 ] && fail "the service did not stop"
rm -f "$weekly_done"
grep -qF "Held note for $weekly: the service stopped before the round ended; the note is kept and goes to the next round after the service starts again" "$scratch/err" ||
  fail "the held note was not kept at the stop"
jq -e --arg s "$weekly" 'any(.[]; .session == $s and .request.note == "later")' \
  "$XDG_DATA_HOME"/Quobel/Cache/vaults/*/held-notes.json >/dev/null || fail "the held note is not in the store"

[ "$failures" -eq 0 ] && echo "dreamer trigger: all checks passed"
exit $((failures > 0))
