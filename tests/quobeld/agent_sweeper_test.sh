#!/usr/bin/env bash
# Runs `quobeld daemon` on a temporary vault whose person gave consent, with the stand-in session
# agent as `claude` and real tmux on a private server (QUOBEL_TMUX_SOCKET) that the test started
# and keeps when it empties. It checks what the sweeper ends: notes the person typed and a tool's
# output that carry every sign-in phrase leave their rounds running, while the stand-in's own
# sign-in screen ends and holds its round; another vault's round that shows a sign-in screen is
# left alone and never written into this vault's held rounds; the emptied server is not stopped,
# as the service did not start it. Then a note held for the next round survives a kill -9: after
# the restart the next round starts with it, and the event stream says it was delivered.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"
fakes=$(cd "$(dirname "$0")/../common/fakes" && pwd)

export TMUX_TMPDIR=$scratch/tmux PATH=$scratch/bin:$PATH QUOBEL_TMUX_SOCKET=qbl-sweeper-$$
export FAKE_AGENT_LOG=$engine_logs/agent.jsonl
tmux() { command tmux -L "$QUOBEL_TMUX_SOCKET" "$@"; }
mkdir -p "$TMUX_TMPDIR" "$scratch/bin"
install_stand_in "$fakes/fake_session_agent.py" claude "$scratch/bin"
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
cache=$XDG_DATA_HOME/Quobel/Cache/vaults/$(printf '%s' "$vault" | tr '/' '_')
now=$(date +%s)

expect() { [ "$2" = "$3" ] || fail "$1: got [$2], want [$3]"; }
alive() { tmux has-session -t "=$1:" 2>/dev/null; }
shows() { tmux capture-pane -p -t "=$1:" 2>/dev/null | grep -qF "$2"; }
# A stand-in started by the test in its own session, drawing `screen` until it is answered.
stand_in() {
  python3 -c 'import json, sys; print(json.dumps({"screens": [{"name": "shown", "text": sys.argv[1]}]}))' \
    "$2" >"$scratch/$1.json"
  tmux new-session -d -s "$1" -x 150 -y 40 "FAKE_AGENT_SCENARIO=$scratch/$1.json $scratch/bin/claude"
  for _ in $(seq 1 300); do shows "$1" "$3" && return; sleep 0.1; done
  fail "$1 did not draw its screen"
}
login_screen=$'Select login method:\n\n ❯ 1. Claude account with subscription\n   2. Anthropic Console account\n   3. 3rd-party platform'

# Another vault's round asking for its sign-in, on a server the test started and keeps empty.
foreign=qbl-dreamer-daily-v00000000-$now
tmux new-session -d -s keeper sleep 600
tmux set-option -g exit-empty off
server_pid=$(tmux display-message -p '#{pid}')
pid=
stand_in "$foreign" "$login_screen" "Select login method"

"$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || { fail "the service did not start"; exit 1; }
api=http://127.0.0.1:$port
trigger() { person_curl -s --max-time 60 -X POST -H 'Content-Type: application/json' --data-binary "$1" "$api/dreamer/trigger"; }
sessions_of() { tmux list-sessions -F '#{session_name}' 2>/dev/null | grep "^qbl-dreamer-$1-$tag-"; }

# The person's notes carry every phrase the agents use when they ask to be signed in.
expect "round" "$(trigger '{}' | jq -r .outcome)" started
round=$(sessions_of narrative)
for note in "I am not logged in at the bank yet; the bank said invalid api key" \
  "Select login method: the card reader. Please run /login on the portal, it was not authenticated" \
  "authentication_error, OAuth token has expired, oauth token revoked, token has been revoked" \
  "Login interrupted twice, OAuth session expired"; do
  body=$(jq -cn --arg n "$note" '{note: $n}')
  expect "note" "$(trigger "$body" | jq -r .outcome)" delivered
done
wait_for 30 shows "$round" "OAuth session expired" || fail "the notes do not show in the round"

# An agent whose tool quoted a 401 and the sign-in words, and went on.
weekly=qbl-dreamer-weekly-$tag-$now
stand_in "$weekly" $'⏺ Bash(curl -s https://bank.example/api/accounts)\n  ⎿  Invalid API key · Please run /login\n     HTTP/1.1 401 Unauthorized: not logged in, oauth token has expired\n\n⏺ The bank refused the old token (not logged in there); I will ask for a new one on a card.\n\n╭──────────────╮\n│ ❯            │\n╰──────────────╯' "ask for a new one"
# The stand-in's own sign-in screen, made after the notes went in: the pass that ends it has read
# the rounds above as they are now.
monthly=qbl-dreamer-monthly-$tag-$now
stand_in "$monthly" "$login_screen" "Select login method"
wait_for 60 sh -c '! tmux -L "$0" has-session -t "=$1:" 2>/dev/null' "$QUOBEL_TMUX_SOCKET" "$monthly" ||
  fail "the signed-out round was not ended"
alive "$round" || fail "the round the person's notes went into was ended"
alive "$weekly" || fail "the round whose tool quoted a sign-in was ended"
alive "$foreign" || fail "another vault's round was ended"
shows "$foreign" "Select login method" || fail "another vault's sign-in screen was answered"
expect "held rounds" "$(jq -c '[.[] | [.cadence, .reason, .line]]' "$cache/held-rounds.json")" \
  '[["monthly","signed_out","Select login method:"]]'
expect "signed out" "$(curl -s "$api/dreamer/sessions" | jq -c '[.signed_out[] | [.session, .message]]')" \
  "[[\"$monthly\",\"Select login method:\"]]"

# The server empties: the service ends its last signed-out round but leaves the server it did
# not start.
tmux kill-session -t "=$foreign:"
tmux kill-session -t "=keeper:"
tmux kill-session -t "=$weekly:"
tmux kill-session -t "=$round:"
yearly=qbl-dreamer-yearly-$tag-$now
stand_in "$yearly" "$login_screen" "Select login method"
wait_for 60 sh -c '! tmux -L "$0" has-session -t "=$1:" 2>/dev/null' "$QUOBEL_TMUX_SOCKET" "$yearly" ||
  fail "the last signed-out round was not ended"
expect "server" "$(tmux display-message -p '#{pid}' 2>&1)" "$server_pid"
grep -qF "stopped the brand's tmux server" "$scratch/err" && fail "the service stopped a server it did not start"

# A note held for the next round, then kill -9 before that round starts.
expect "next round" "$(trigger '{}' | jq -r .outcome)" started
round=$(sessions_of narrative)
sentinel=$(jq -r --arg s "$round" 'select(.argv) | (.env.TV_COMPLETION_SENTINEL // "") | select(endswith("/" + $s + "/done"))' \
  "$FAKE_AGENT_LOG" | head -n 1)
[ -n "$sentinel" ] || fail "no completion marker for $round"
# The round's own folder, where it writes its sentinel, lies in its own space.
upper=$(round_upper "$round") || fail "the round has no space"
sentinel=$(dirname "$upper")/session/${sentinel##*/}
touch "$sentinel"
expect "held" "$(trigger '{"note":"Tell me about May"}' | jq -c '[.outcome, .session]')" "[\"held\",\"$round\"]"
expect "kept" "$(jq -c '[.[] | [.cadence, .session, .request.note]]' "$cache/held-notes.json")" \
  "[[\"narrative\",\"$round\",\"Tell me about May\"]]"
kill -KILL "$pid"
wait "$pid" 2>/dev/null
pid=
rm -f "$cache/daemon.port"

"$bin" daemon >"$scratch/out2" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || { fail "the service did not start again"; exit 1; }
api=http://127.0.0.1:$port
curl -sN "$api/progress" >"$scratch/events" &
events_pid=$!
wait_for 30 grep -qF "Held note for $round kept from before the start" "$scratch/err" ||
  fail "the kept note was not taken up again"
# The held-for round ends: the next one starts with the note.
tmux kill-session -t "=$round:"
rm -f "$sentinel"
next_round() { sessions_of narrative | grep -vxF "$round"; }
wait_for 60 next_round >/dev/null || fail "no new round after the held-for round ended"
carried() { jq -r 'select(.argv) | .argv[-1]' "$FAKE_AGENT_LOG" | grep -qF '[Note from the user] Tell me about May'; }
wait_for 30 carried || fail "the new round's prompt does not carry the held note"
announced() { grep -qF "\"event\":\"dreamer-held-note-delivered\",\"payload\":{\"cadence\":\"narrative\",\"map\":null,\"message\":\"Started a new narrative round, with your note as its instruction.\",\"session\":\"$round\"}" "$scratch/events"; }
wait_for 30 announced || fail "the delivery was not announced: $(grep held-note "$scratch/events")"
expect "settled" "$(jq -c . "$cache/held-notes.json")" '[]'

stop_daemon
[ "$failures" -eq 0 ] && echo "agent sweeper: all checks passed"
exit $((failures > 0))
