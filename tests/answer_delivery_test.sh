#!/usr/bin/env bash
# Runs `quobeld daemon` on a temporary vault with a stand-in agent in a tmux session of that
# vault's money round (a private server: QUOBEL_TMUX_SOCKET, under TMUX_TMPDIR) and checks the
# questions watcher hands answers back: an answered card of "dreamer:money-round" reaches the
# agent as one bracketed paste, then Enter, and is stamped; an answer whose round has no session
# asks for a revival, which this build cannot start, so that card stays unstamped; a held round
# that is due is tried again and stays held, rescheduled.
set -uo pipefail
bin=$1
# shellcheck source=tests/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"
fakes=$(cd "$(dirname "$0")/fakes" && pwd)

export TMUX_TMPDIR=$scratch/tmux PATH=$scratch/bin:$PATH QUOBEL_TMUX_SOCKET=qbl-answers-$$
tmux() { command tmux -L "$QUOBEL_TMUX_SOCKET" "$@"; }
mkdir -p "$TMUX_TMPDIR" "$scratch/bin"
printf '#!/bin/sh\nexit 0\n' >"$scratch/bin/claude" && chmod +x "$scratch/bin/claude"
echo '{}' >"$HOME/.claude.json"
cleanup_tmux() { tmux kill-server 2>/dev/null; cleanup; }
trap cleanup_tmux EXIT
write_onboarded_config

vault=$scratch/vault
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
card() { # slug asked_by
  printf -- '---\nslug: %s\nstatus: answered\nasked_by: "%s"\nquestion: Which bank?\nanswer: The blue one\nanswered_at: %s\n---\n' \
    "$1" "$2" "$now" >"$cards/$1.md.new" && mv "$cards/$1.md.new" "$cards/$1.md"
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
for _ in $(seq 1 100); do grep -qF "Failed to revive dreamer session for 'weekly'" "$scratch/err" && break; sleep 0.1; done
grep -qF "Failed to revive dreamer session for 'weekly': starting an agent round is not available in this build yet" \
  "$scratch/err" || fail "no failed revival for weekly"
grep -q "picked_up" "$cards/car.md" && fail "car.md was stamped although its round never started"
grep -qF 'held round weekly Some("acme") did not start again' "$scratch/err" || fail "the held round was not retried"
grep -q '"attempts": 1' "$cache/held-rounds.json" || fail "held-rounds.json not rescheduled: $(cat "$cache/held-rounds.json")"

kill -TERM "$pid"
wait_exit 30
[ "$rc" -eq 124 ] && fail "the service did not stop"

[ "$failures" -eq 0 ] && echo "answer delivery: all checks passed"
exit $((failures > 0))
