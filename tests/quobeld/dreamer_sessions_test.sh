#!/usr/bin/env bash
# Runs `quobeld daemon` over a private tmux server (QUOBEL_TMUX_SOCKET) holding a weekly round of
# this vault whose stand-in agent asks "Do you want to proceed?", a "qbl-" session whose name is
# no round's and whose screen shows a usage limit, a round tagged for another vault, a round of
# ours that left its completion marker, and a plain `work` session. It checks what GET
# /dreamer/sessions lists (only this vault's sessions, their menus, progress, held rounds,
# limits and completions), that a screen is read and a session ended only for this vault's
# sessions, with the end announced on /progress, and the person's own session started through
# POST /dreamer/sessions/start.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"
fakes=$(cd "$(dirname "$0")/../common/fakes" && pwd)

export TMUX_TMPDIR=$scratch/tmux PATH=$scratch/bin:$PATH QUOBEL_TMUX_SOCKET=qbl-sessions-$$
export XDG_RUNTIME_DIR=$scratch/run
tmux() { command tmux -L "$QUOBEL_TMUX_SOCKET" "$@"; }
mkdir -p "$TMUX_TMPDIR" "$scratch/bin" "$XDG_RUNTIME_DIR/tavrin-sessions"
chmod 700 "$XDG_RUNTIME_DIR" "$XDG_RUNTIME_DIR/tavrin-sessions"
install_stand_in "$fakes/fake_session_agent.py" claude "$scratch/bin"
echo '{"hasCompletedOnboarding": true}' >"$HOME/.claude.json"
trap cleanup_rounds EXIT
write_onboarded_config "$all_features_off"

vault=$scratch/vault
tag=$(python3 -c 'import sys
h = 0xcbf29ce484222325
for b in sys.argv[1].encode(): h = ((h ^ b) * 0x100000001b3) & 0xffffffffffffffff
print("v%08x" % (((h >> 32) ^ h) & 0xffffffff))' "$vault")
now=$(date +%s)
ours=qbl-dreamer-weekly-$tag-$now
odd=qbl-scratchpad
foreign=qbl-dreamer-weekly-v00000000-$now
done_round=qbl-dreamer-daily-$tag-$now

cache=$XDG_DATA_HOME/Quobel/Cache/vaults/$(printf '%s' "$vault" | tr '/' '_')
mkdir -p "$cache"
echo '[{"cadence":"monthly","period":"2026-11","map":null,"reason":"signed_out","line":"Please run /login","since":"2026-12-01T10:00:00+00:00","attempts":0,"next_try":4102444800}]' \
  >"$cache/held-rounds.json"

cat >"$scratch/proceed.json" <<'JSON'
{"screens": [{"name": "proceed", "text": "Bash command\n\nDo you want to proceed?\n❯ 1. Yes\n  2. No"}]}
JSON
tmux new-session -d -s "$ours" -x 120 -y 40 -e FAKE_AGENT_SCENARIO="$scratch/proceed.json" "$scratch/bin/claude"
tmux new-session -d -s "$odd" "printf \"You've hit your limit · resets 3pm\\n\"; exec sleep 600"
tmux new-session -d -s "$foreign" sleep 600
tmux new-session -d -s work sleep 600
tmux new-session -d -s "$done_round" sleep 600
mkdir -p "$XDG_RUNTIME_DIR/tavrin-sessions/$done_round" && touch "$XDG_RUNTIME_DIR/tavrin-sessions/$done_round/done"
shows() { tmux capture-pane -p -t "=$1:" 2>/dev/null | grep -qF "$2"; }
for _ in $(seq 1 300); do shows "$ours" "2. No" && break; sleep 0.1; done
shows "$ours" "2. No" || fail "the stand-in agent did not draw its menu"

"$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || { fail "the service did not start"; exit 1; }
api=http://127.0.0.1:$port
curl -sN "$api/progress" >"$scratch/events" &
events_pid=$!

get() { person_curl -s --max-time 30 "$api$1"; }
post() { person_curl -s --max-time 60 -X POST -H 'Content-Type: application/json' --data-binary "$2" "$api$1"; }
expect() { [ "$2" = "$3" ] || fail "$1: got [$2], want [$3]"; }

# The sweeper's first pass (ten seconds in) records the limit and reaps the finished round.
swept() {
  get /dreamer/sessions >"$scratch/overview"
  jq -e '(.limits | length) > 0 and any(.completed[]; .session == $s)' --arg s "$done_round" "$scratch/overview" >/dev/null
}
wait_for 60 swept || fail "the sweeper's records never showed: $(cat "$scratch/overview")"
wait_for 30 sh -c '! tmux -L "$0" has-session -t "=$1:" 2>/dev/null' "$QUOBEL_TMUX_SOCKET" "$done_round" ||
  fail "the finished round was not reaped"
get /dreamer/sessions >"$scratch/overview"
o=$scratch/overview
expect "members" "$(jq -c 'keys_unsorted' "$o")" \
  '["ok","sessions","parsed","limits","signed_out","waiting","held","progress","waiting_on_system","completed"]'
expect "sessions" "$(jq -c .sessions "$o")" "[\"$ours\",\"$odd\"]"
expect "parsed odd" "$(jq -c '.parsed[1]' "$o")" \
  '{"session":"qbl-scratchpad","cadence":null,"period":null,"map":null,"spawned_at":null}'
expect "parsed ours" "$(jq -c '.parsed[0] | [.cadence, .spawned_at]' "$o")" "[\"weekly\",$now]"
expect "waiting" "$(jq -c .waiting "$o")" \
  "[{\"session\":\"$ours\",\"options\":[\"1. Yes\",\"2. No\"],\"cursor\":0,\"question\":\"Do you want to proceed?\"}]"
expect "progress" "$(jq -c '[.progress[] | [.session, .transcript, (.moved_at | type)]]' "$o")" \
  "[[\"$ours\",false,\"number\"],[\"$odd\",false,\"null\"]]"
expect "limits" "$(jq -c '[.limits[] | [.session, .message]]' "$o")" "[[\"$odd\",\"You've hit your limit · resets 3pm\"]]"
expect "held" "$(jq -c '[.held[] | [.cadence, .period, .reason]]' "$o")" '[["monthly","2026-11","signed_out"]]'
expect "completed" "$(jq -c --arg s "$done_round" '[.completed[] | select(.session == $s) | .reason]' "$o")" '["sentinel"]'
expect "signed out" "$(jq -c '[.signed_out, .waiting_on_system]' "$o")" '[[],[]]'

pane=$(get "/dreamer/sessions/pane?name=$ours")
expect "our pane" "$(jq -r '.ok, .session' <<<"$pane" | tr '\n' ' ')" "true $ours "
jq -r .pane <<<"$pane" | grep -qF "Do you want to proceed?" || fail "the pane lacks the menu: $pane"
expect "their pane" "$(get "/dreamer/sessions/pane?name=$foreign")" \
  "{\"error\":\"session $foreign is not one of this vault's (2 running)\",\"ok\":false,\"session\":\"$foreign\"}"

expect "kill work" "$(post /dreamer/sessions/kill '{"name":"work"}')" \
  "{\"error\":\"session work is not one of this vault's (2 running)\",\"ok\":false}"
expect "kill theirs" "$(post /dreamer/sessions/kill "{\"name\":\"$foreign\"}")" \
  "{\"error\":\"session $foreign is not one of this vault's (2 running)\",\"ok\":false}"
# A name without a vault tag is this vault's only while it runs: one that does not exist is refused.
expect "kill an untagged name that is not running" "$(post /dreamer/sessions/kill '{"name":"qbl-dreamer-weekly-1"}')" \
  "{\"error\":\"session qbl-dreamer-weekly-1 is not one of this vault's (2 running)\",\"ok\":false}"
tmux has-session -t =work: || fail "the work session was ended"
tmux has-session -t "=$foreign:" || fail "the other vault's session was ended"
expect "kill ours" "$(post /dreamer/sessions/kill "{\"name\":\"$ours\"}")" '{"ok":true}'
tmux has-session -t "=$ours:" 2>/dev/null && fail "our round was not ended"
announced() { grep -qF "\"event\":\"dreamer-session-killed\",\"payload\":{\"name\":\"$ours\"}" "$scratch/events"; }
wait_for 30 announced || fail "the end was not announced: $(cat "$scratch/events")"
grep -qF '"name":"work"' "$scratch/events" && fail "a refused kill was announced"

# The person's own session: a note of blanks is no note, so no consent is asked; a real note
# without the person's acceptance is refused and starts nothing.
own_sessions() { tmux list-sessions -F '#{session_name}' 2>/dev/null | grep -c "^qbl-yours-$tag-"; }
refusal=$(post /dreamer/sessions/start '{"note":"Look at the March receipts"}')
expect "refused start" "$(jq -r '.ok, .refused' <<<"$refusal" | tr '\n' ' ')" "false consent-pending "
expect "nothing started" "$(own_sessions)" 0
started=$(post /dreamer/sessions/start '{"note":"   "}')
expect "blank note" "$(jq -r .ok <<<"$started")" true
own=$(jq -r .session <<<"$started")
[[ "$own" == qbl-yours-$tag-* ]] || fail "the own session is named $own"
tmux has-session -t "=$own:" 2>/dev/null || fail "the own session $own is not running"
own_announced() { grep -qF "\"event\":\"own-session-started\",\"payload\":{\"name\":\"$own\"}" "$scratch/events"; }
wait_for 30 own_announced || fail "the own session was not announced: $(cat "$scratch/events")"
get /dreamer/sessions | jq -e --arg s "$own" 'any(.sessions[]; . == $s)' >/dev/null || fail "the own session is not listed"

kill -TERM "$pid"
wait_exit 30
[ "$rc" -eq 124 ] && fail "the service did not stop"

[ "$failures" -eq 0 ] && echo "dreamer sessions: all checks passed"
exit $((failures > 0))
