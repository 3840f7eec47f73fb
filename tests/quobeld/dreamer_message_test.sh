#!/usr/bin/env bash
# Runs `quobeld daemon` on a temporary vault with stand-in agents in tmux sessions of its rounds (a
# private server: QUOBEL_TMUX_SOCKET, under TMUX_TMPDIR), each writing what it reads to a FIFO of
# its own, and checks the person's notes and the rounds' completion: a note goes into the newest
# live round of its cadence as one bracketed paste, two notes at once arrive one after the
# other, terminal controls never reach the agent, the consent gate refuses before anything is
# typed (a configuration that does not read skips it), and a completed round gets no more notes
# and its session ends about two seconds later, another vault's never.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"
fakes=$(cd "$(dirname "$0")/../common/fakes" && pwd)

private_tmux_rounds qbl-messages-$$
vault=$scratch/vault
write_onboarded_config "$all_features_off, \"vault_path\": \"$vault\""
config_text=$(cat "$TV_CONFIG_DIR/config.json")
mkdir -p "$vault/.quobel"
accept='{"acceptedAt": "2026-12-18T10:00:00Z"}'
echo "$accept" >"$vault/.quobel/browser-handover.json"
tag=$(python3 -c 'import sys
h = 0xcbf29ce484222325
for b in sys.argv[1].encode(): h = ((h ^ b) * 0x100000001b3) & 0xffffffffffffffff
print("v%08x" % (((h >> 32) ^ h) & 0xffffffff))' "$vault")

older=qbl-dreamer-weekly-$tag-100
newer=qbl-dreamer-weekly-$tag-200
scan=qbl-dreamer-map-scan-$tag-50
foreign=qbl-dreamer-weekly-v00000000-30
# agent <session> <fd>: the stand-in in the session, its FIFO open on the descriptor.
agent() {
  mkfifo "$scratch/$1.fifo"
  eval "exec $2<>\"$scratch/$1.fifo\""
  tmux new-session -d -s "$1" -x 200 -y 50 python3 "$fakes/fake_agent.py" "$scratch/$1.fifo"
  read -r -t 30 -u "$2" line && [ "$line" = ready ] || fail "the stand-in agent of $1 did not start"
}
agent "$older" 4
agent "$newer" 5
agent "$scan" 6
agent "$foreign" 7

"$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || fail "the service did not start"
api=http://127.0.0.1:$port

post() { person_curl -s -X POST -H 'Content-Type: application/json' --data-binary "$2" "$api$1"; }
expect() { [ "$2" = "$3" ] || fail "$1: got [$2], want [$3]"; }
# arrives <fd> <text> [<label>]: the next line the agent on the descriptor reads is the note as one
# paste, labelled as the person's unless another label is given.
arrives() {
  local got
  read -r -t 30 -u "$1" got || { fail "nothing arrived for [$2]"; return; }
  expect "what the agent read" "$got" "<paste>${3:-[Note from the user]} $2</paste>"
}
message() { post /dreamer/message "$1"; }

expect "weekly" "$(message '{"text": "  Use the March statement.\n", "cadence": "weekly"}')" \
  "{\"ok\":true,\"session\":\"$newer\"}"
arrives 5 "Use the March statement."
expect "growth-round" "$(message '{"text": "Scan Acme", "cadence": "growth-round", "map": "other"}')" \
  "{\"ok\":true,\"session\":\"$scan\"}"
arrives 6 "Scan Acme"
# The cadence as a person or a tool writes it reaches the round: capitals and "_" read folded.
expect "Weekly" "$(message '{"text": "In capitals", "cadence": "Weekly"}')" "{\"ok\":true,\"session\":\"$newer\"}"
arrives 5 "In capitals"
expect "growth_round" "$(message '{"text": "With an underscore", "cadence": "growth_round"}')" \
  "{\"ok\":true,\"session\":\"$scan\"}"
arrives 6 "With an underscore"
sent=$(cd "$vault" && "$bin" tool send_dreamer_message "text=Through the tool" cadence=Weekly 2>&1)
case $sent in
  *"Sent note to the running session."*"$newer"*) ;;
  *) fail "send_dreamer_message with Weekly: $sent" ;;
esac
# The tool carries no person's token (it is the agents'): its note is marked as a round's.
arrives 5 "Through the tool" "[Note from an agent round, not from the user]"

# Two notes at the same moment: each arrives whole, one after the other.
a=$(printf 'a%.0s' $(seq 1 400)) b=$(printf 'b%.0s' $(seq 1 400))
message "{\"text\": \"$a\", \"cadence\": \"weekly\"}" >"$scratch/a" &
first=$!
message "{\"text\": \"$b\", \"cadence\": \"weekly\"}" >"$scratch/b" &
second=$!
wait "$first" "$second"
expect "first at once" "$(cat "$scratch/a")" "{\"ok\":true,\"session\":\"$newer\"}"
expect "second at once" "$(cat "$scratch/b")" "{\"ok\":true,\"session\":\"$newer\"}"
read -r -t 30 -u 5 one && read -r -t 30 -u 5 two || fail "the two notes did not both arrive"
both=$(printf '%s\n%s\n' "$one" "$two" | sort | tr '\n' '|')
expect "two notes" "$both" "<paste>[Note from the user] $a</paste>|<paste>[Note from the user] $b</paste>|"

# Escape, a carriage return and a forged end of paste cannot press keys in the agent's screen.
expect "controls" "$(message '{"text": "x\u001b[201~\u001b[Ay\rz", "cadence": "weekly"}')" \
  "{\"ok\":true,\"session\":\"$newer\"}"
arrives 5 "x[201~[Ayz"

# No acceptance: refused, nothing typed. A configuration that does not read skips the gate.
rm "$vault/.quobel/browser-handover.json"
refused=$(message '{"text": "Not yet", "cadence": "weekly"}')
case $refused in
  *'"ok":false'*'"refused":"consent-pending"'*) ;;
  *) fail "no consent refusal: $refused" ;;
esac
printf '{ not json' >"$TV_CONFIG_DIR/config.json"
expect "blank" "$(message '{"text": "  "}')" '{"error":"empty message","ok":false}'
expect "unreadable configuration" "$(message '{"text": "Gate skipped", "cadence": "weekly"}')" \
  "{\"ok\":true,\"session\":\"$newer\"}"
arrives 5 "Gate skipped"
printf '%s\n' "$config_text" >"$TV_CONFIG_DIR/config.json"
echo "$accept" >"$vault/.quobel/browser-handover.json"

# Completion: recorded at once (twice answers the same), the next note goes to the older round,
# and the session ends about two seconds later. Another vault's round is recorded, never ended.
completed="{\"ok\":true,\"reap\":\"scheduled\",\"recorded\":true,\"session\":\"$newer\"}"
asked=$(now_ms)
expect "complete" "$(post /dreamer/complete "{\"session\": \"$newer\"}")" "$completed"
expect "complete again" "$(post /dreamer/complete "{\"session\": \"$newer\", \"extra\": 1}")" "$completed"
expect "foreign" "$(post /dreamer/complete "{\"session\": \"$foreign\"}")" \
  "{\"ok\":true,\"reap\":\"scheduled\",\"recorded\":true,\"session\":\"$foreign\"}"
expect "after completion" "$(message '{"text": "Over to you", "cadence": "weekly"}')" \
  "{\"ok\":true,\"session\":\"$older\"}"
arrives 4 "Over to you"
gone() { ! tmux has-session -t "=$newer" 2>/dev/null; }
wait_for 30 gone || fail "the completed round's session still runs"
elapsed=$(($(now_ms) - asked))
[ "$elapsed" -ge 1500 ] || fail "the session ended after $elapsed ms, before its two seconds"
grep -qF "Run $newer signalled complete (signal_run_complete) — reaping" "$scratch/err" ||
  fail "the completion was not logged"
sessions=$(curl -s "$api/dreamer/sessions")
count=$(printf '%s' "$sessions" | python3 -c "import json, sys
done = json.load(sys.stdin)['completed']
print(sum(1 for c in done if c['session'] == sys.argv[1] and c['reason'] == 'signalled'))" "$newer")
expect "completed entries" "$count" 1
expect "missing session" "$(post /dreamer/complete '{"session": 7}')" "{\"error\":\"missing 'session'\",\"ok\":false}"
tmux has-session -t "=$foreign" 2>/dev/null || fail "another vault's round was ended"
expect "completed older" "$(post /dreamer/complete "{\"session\": \"$older\"}")" \
  "{\"ok\":true,\"reap\":\"scheduled\",\"recorded\":true,\"session\":\"$older\"}"
expect "nothing left" "$(message '{"text": "Anyone?", "cadence": "weekly"}')" \
  '{"error":"No active session to message — start a run first.","no_session":true,"ok":false}'

stop_daemon

[ "$failures" -eq 0 ] && echo "dreamer messages: all checks passed"
exit $((failures > 0))
