#!/usr/bin/env bash
# Runs `quobeld daemon` on a temporary vault cloned from a bare remote, with a round in its
# sandbox on a private tmux server, and stops that server (SIGSTOP) while the round runs, as a
# hung tmux or a busy machine does: every call of the service's there hangs until its limit
# (QUOBEL_TMUX_WAIT_SECONDS shortens it from 20 s, so the test waits seconds, not minutes). The
# sweeper does not know which sessions run then, and hands nothing over: the round stays
# watched, its layer and record stay, nothing of it reaches the branch. Once the server goes on,
# the round writes and commits again, and after it ends all of its work (commits and layer,
# before and after the stop) is on the branch, the index matching.
# Run as root, the test runs once more as an unprivileged user.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"
unprivileged_user QUOBEL_ROUND_SERVER_STOPPED_TEST_USER
sandboxed_rounds "qbl-stopped-$$"
export QUOBEL_TMUX_WAIT_SECONDS=3
server=
# A stopped server would hang the clean-up's own tmux calls: it goes on first.
trap '[ -n "$server" ] && kill -CONT "$server" 2>/dev/null; cleanup_rounds' EXIT
# shellcheck source=tests/quobeld/cloned_vault_lib.sh
source "$(dirname "$0")/cloned_vault_lib.sh"
write_onboarded_config "$all_features_off"', "vault_sync_commit": false, "vault_sync_push": false'
takes=$XDG_RUNTIME_DIR/tavrin-sessions/.takes
layers=$XDG_DATA_HOME/Quobel/round-layers

"$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || { fail "the service did not start"; exit 1; }
api=http://127.0.0.1:$port

# The round commits a note and leaves another in its layer, then, once the test says go (after
# the stop), does the same again.
commit_cmd() { echo "cd '$vault' && echo $1 >Notes/$1.md && git add Notes/$1.md && git -c user.name=Round -c user.email=round@example.org commit -qm $1 && echo $1-layer >Notes/$1-layer.md && echo wrote-$1"; }
jq -n --arg before "$(commit_cmd before)" \
  --arg after "while [ ! -e '$engine_logs/go' ]; do sleep 0.1; done; $(commit_cmd after)" \
  '{run: [$before, $after]}' >"$FAKE_AGENT_SCENARIO"
started=$(person_curl -s --max-time 60 -X POST -H 'Content-Type: application/json' --data-binary '{}' \
  "$api/dreamer/trigger" | jq -r '.outcome // .error')
[ "$started" = started ] || { fail "the round did not start: $started"; exit 1; }
wrote() { grep -q "wrote-$1" "$FAKE_AGENT_LOG" 2>/dev/null; }
wait_for 90 wrote before || { fail "the round did not write before the stop"; exit 1; }
session=$(tmux list-sessions -F '#{session_name}' 2>/dev/null | head -n 1)
record=$takes/$session.json
watched() {
  local upper
  [ "$(jq -r .state "$record" 2>/dev/null)" = watched ] && upper=$(round_upper "$session") && [ -d "$upper" ]
}
watched || fail "the round is not watched: $(cat "$record" 2>&1)"

server=$(tmux display-message -p '#{pid}')
kill -STOP "$server"
# The sweeper's next pass finds the listing cut off, or (as before) takes the round for ended.
unknown() { grep -q "sweeper: which sessions run is not known" "$scratch/err"; }
seen_or_taken() { unknown || [ ! -e "$record" ]; }
wait_for 60 seen_or_taken || fail "the sweeper made no pass while the server was stopped"
unknown || fail "the sweeper did not say it cannot list the sessions"
watched || fail "the running round was handed over while its server was stopped: $(cat "$record" 2>&1)"
g -C "$vault" cat-file -e main:Notes/before.md 2>/dev/null && fail "the running round's commit was taken"
kill -CONT "$server"
answers() { grep -q "sweeper: tmux answers again" "$scratch/err"; }
wait_for 60 answers || fail "the sweeper did not see the server answer again"
watched || fail "the round was handed over once the server answered again"

# The round goes on: its writes and commits after the stop work, and then it ends.
touch "$engine_logs/go"
wait_for 60 wrote after || fail "the round could not write or commit after the stop: $(tail -n 3 "$FAKE_AGENT_LOG")"
rounds_handed_back 90
for note in before after before-layer after-layer; do
  g -C "$vault" cat-file -e "main:Notes/$note.md" 2>/dev/null || fail "the round's Notes/$note.md is not on the branch"
done
expect "the person's notes after the take" "$(g -C "$vault" status --porcelain -- Notes)" ""
# The take removes its record before the layer (a layer left by a stop in between is swept later).
layer_gone() { [ ! -e "$layers/$session.layer" ]; }
wait_for 30 layer_gone || fail "the taken round's layer stays"
stop_daemon

again_as_unprivileged_user QUOBEL_ROUND_SERVER_STOPPED_TEST_USER "$0" "$@"
[ "$failures" -eq 0 ] && echo "a round on a stopped server ($(id -un)): all checks passed"
exit $((failures > 0))
