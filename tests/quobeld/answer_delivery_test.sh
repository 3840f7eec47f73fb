#!/usr/bin/env bash
# Runs `quobeld daemon` on a temporary vault with a stand-in agent in a tmux session of that
# vault's money round (a private server: QUOBEL_TMUX_SOCKET, under TMUX_TMPDIR) and checks the
# questions watcher hands answers back: an answered card of "dreamer:money-round" reaches the
# agent as one bracketed paste, then Enter, and is stamped; an answer whose round has no session
# revives that round in a session of its own (the stand-in session agent linked as claude, on a
# vault whose person gave consent), and its card is stamped once it started; a held round that
# is due is started again, in a session of its map.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"
fakes=$(cd "$(dirname "$0")/../common/fakes" && pwd)

private_tmux_rounds qbl-answers-$$
write_onboarded_config

vault=$scratch/vault
mkdir -p "$vault/.quobel"
echo '{"acceptedAt": "2026-12-18T10:00:00Z"}' >"$vault/.quobel/browser-handover.json"
tag=$(python3 -c 'import sys
h = 0xcbf29ce484222325
for b in sys.argv[1].encode(): h = ((h ^ b) * 0x100000001b3) & 0xffffffffffffffff
print("v%08x" % (((h >> 32) ^ h) & 0xffffffff))' "$vault")
session=qbl-dreamer-money-round-$tag-100
mkfifo "$scratch/events"
exec 3<>"$scratch/events"
tmux new-session -d -s "$session" -x 200 -y 50 python3 "$fakes/fake_agent.py" "$scratch/events"
read -r -t 30 -u 3 line && [ "$line" = ready ] || fail "the stand-in agent did not start"

cache=$XDG_DATA_HOME/Quobel/Cache/vaults/$(printf '%s' "$vault" | tr '/' '_')
mkdir -p "$cache"
echo '[{"cadence":"weekly","period":null,"map":"acme","reason":"signed_out","line":"x","since":"2026-01-01T10:00:00+00:00","attempts":0,"next_try":0}]' >"$cache/held-rounds.json"

"$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || fail "the service did not start"

wait_for 30 grep -qF "✓ Claude CLI at $scratch/bin/claude" "$scratch/err" || fail "the workers' start did not find claude"

cards=$vault/Registry/ana-personal/questions
mkdir -p "$cards"
now=$(date -u +%Y-%m-%dT%H:%M:%SZ)
card() { # slug asked_by: answered through the person's app
  printf -- '---\nslug: %s\nstatus: answered\nasked_by: "%s"\nquestion: Which bank?\nanswer: The blue one\nanswered_at: %s\n---\n' \
    "$1" "$2" "$now" >"$cards/$1.md.new"
  app_answers_card "$cards/$1.md" "The blue one" "$cards/$1.md.new"
  mv "$cards/$1.md.new" "$cards/$1.md"
}
card bank dreamer:money-round
card car dreamer:weekly

read -r -t 30 -u 3 line || fail "the agent was not handed the answer"
case $line in
  "<paste>[Answer received from the user] You asked: \"Which bank?\" — they answered: \"The blue one\"."*"</paste>") ;;
  *) fail "unexpected input in the agent: $line" ;;
esac
for _ in $(seq 1 100); do grep -q "^picked_up_by:" "$cards/bank.md" && break; sleep 0.1; done
grep -qxF "picked_up_by: \"$session\"" "$cards/bank.md" || fail "bank.md not stamped: $(cat "$cards/bank.md")"
grep -qF "Sent answer into tmux session: $session (attempt 1)" "$scratch/err" || fail "no Enter after the answer showed"
grep -q '^picked_up_at: "' "$cards/bank.md" || fail "bank.md has no picked_up_at"
# The revival and the held round start real rounds: two weekly sessions, one of them the map's.
weekly_sessions() { tmux list-sessions -F '#{session_name}' 2>/dev/null | grep "^qbl-dreamer-weekly-"; }
both_started() { grep -q "^picked_up_at:" "$cards/car.md" && [ "$(weekly_sessions | wc -l)" -ge 2 ]; }
wait_for 90 both_started || fail "the rounds did not start: $(weekly_sessions)"
grep -qF "No live dreamer session for 'weekly' — spawning one so the fresh answer is applied" "$scratch/err" ||
  fail "no revival for weekly"
grep -q '^picked_up_at: "' "$cards/car.md" || fail "car.md was not stamped after its round started: $(cat "$cards/car.md")"
weekly_sessions | grep -q "^qbl-dreamer-weekly-$tag-" || fail "no revived weekly session in tmux"
weekly_sessions | grep -q "^qbl-dreamer-weekly--acme-$tag-" || fail "the held round did not start"
grep -qF "Failed to revive" "$scratch/err" && fail "a revival failed: $(grep -F "Failed to revive" "$scratch/err")"
grep -qF 'did not start again' "$scratch/err" && fail "the held round failed: $(grep -F 'did not start again' "$scratch/err")"
grep -q '"attempts": 1' "$cache/held-rounds.json" || fail "held-rounds.json not rescheduled: $(cat "$cache/held-rounds.json")"

stop_daemon

[ "$failures" -eq 0 ] && echo "answer delivery: all checks passed"
exit $((failures > 0))
