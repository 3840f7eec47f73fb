#!/usr/bin/env bash
# Runs `quobeld daemon` on a temporary vault cloned from a bare remote (round_take_lib.sh) with
# stand-in rounds, and ends what a round is made of in the ways a machine does:
# - the rounds' tmux socket moved away for a while (as a cleaner of temporary folders removes it;
#   the server and the round run on): tmux finds no server, yet nothing is handed over, and every
#   commit and layer note the round makes before, during and after is taken once it ends;
# - its layer's keeper killed while it runs: the round runs on, and once it ends the person is
#   told in words that what it kept in its space is lost;
# - its record spoilt while the service was killed: set aside, told with what of the round is
#   kept (its space, its repository in it), which the sweeper leaves until the person has seen it; with
#   the runtime folder full meanwhile (as root, on a file system of the test's own), the notice is
#   shown from memory, said on /status and written once there is room again;
# - the network launcher killed, or its command ended: its bridges end with it;
# - the service killed in the middle of a sandbox probe: its keeper is gone after the next start.
# Run as root, the test runs once more as an unprivileged user; what does not depend on who runs
# the service runs in one of the passes only (one_pass_only, daemon_test_lib.sh).
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"
unprivileged_user QUOBEL_ROUND_LIFETIME_TEST_USER
sandboxed_rounds "qbl-lifetime-$$"
socket=$TMUX_TMPDIR/tmux-$(id -u)/$QUOBEL_TMUX_SOCKET
full_takes=
# A socket moved away comes back, and a file system of the test's own goes, before the clean-up.
trap '[ -e "$scratch/socket-away" ] && mv "$scratch/socket-away" "$socket"; [ -n "$full_takes" ] && umount -l "$full_takes"; cleanup_rounds' EXIT
# A bubblewrap that holds a sandbox probe of the rounds' layer until the test lets it go.
mkdir -p "$scratch/stand-ins"
cat >"$scratch/stand-ins/bwrap" <<EOF
#!/bin/sh
case "\$*" in
*"echo x >probe"*)
  [ -e '$scratch/hold-probe' ] && touch '$scratch/probe-held' && while [ ! -e '$scratch/probe-go' ]; do sleep 0.1; done ;;
esac
exec /usr/bin/bwrap "\$@"
EOF
chmod 755 "$scratch/stand-ins/bwrap"
export QUOBEL_BWRAP=$scratch/stand-ins/bwrap
# shellcheck source=tests/quobeld/round_take_lib.sh
source "$(dirname "$0")/round_take_lib.sh"
layers=$XDG_DATA_HOME/Quobel/round-layers

# write_cmd <name>: commits Notes/<name>.md and leaves Notes/<name>-layer.md in the layer.
write_cmd() {
  echo "cd '$vault' && echo $1 >Notes/$1.md && git add Notes/$1.md && git -c user.name=Round -c user.email=round@example.org commit -qm $1 && echo $1-layer >Notes/$1-layer.md && echo wrote-$1"
}
wrote() { grep -q "wrote-$1" "$FAKE_AGENT_LOG" 2>/dev/null; }
# start_round <first> <then>: a round that writes <first>, and <then> once $engine_logs/go-<then>
# is there; sets $session and $record.
start_round() {
  jq -n --arg first "$(write_cmd "$1")" \
    --arg next "while [ ! -e '$engine_logs/go-$2' ]; do sleep 0.1; done; $(write_cmd "$2")" \
    '{run: [$first, $next]}' >"$FAKE_AGENT_SCENARIO"
  local started
  started=$(post /dreamer/trigger '{}' | jq -r '.outcome // .error')
  [ "$started" = started ] || { fail "the round for $1 did not start: $started"; return 1; }
  wait_for 90 wrote "$1" || { fail "the round did not write $1"; return 1; }
  session=$(tmux list-sessions -F '#{session_name}' 2>/dev/null | head -n 1)
  record=$takes/$session.json
}
watched() { [ "$(jq -r .state "$record" 2>/dev/null)" = watched ]; }
notice() { # <session> <kind>: the reason of that notice the person is shown
  person_curl -s "$api/dreamer/takes" | jq -r --arg s "$1" --arg k "$2" '.takes[] | select(.session == $s and .kind == $k) | .reason'
}

start_service

# The socket moved away while the round runs: the sweeper's next pass finds no server, and
# (as before) would take the round for ended.
start_round before during
mv "$socket" "$scratch/socket-away" || fail "the rounds' socket is not at $socket"
unknown() { grep -q "sweeper: which sessions run is not known (tmux finds no server" "$scratch/err"; }
seen_or_taken() { unknown || [ ! -e "$record" ]; }
wait_for 60 seen_or_taken || fail "the sweeper made no pass while the socket was away"
unknown || fail "the sweeper took tmux's word that no server runs while the round ran"
watched || fail "the running round was handed over while its socket was away: $(cat "$record" 2>&1)"
upper=$(round_upper "$session") && [ -d "$upper" ] || fail "the running round's layer went while its socket was away"
g -C "$vault" cat-file -e main:Notes/before.md 2>/dev/null && fail "the running round's commit was taken"
touch "$engine_logs/go-during"
wait_for 60 wrote during || fail "the round did not go on while its socket was away"
mv "$scratch/socket-away" "$socket"
answers() { grep -q "sweeper: tmux answers again" "$scratch/err"; }
wait_for 60 answers || fail "the sweeper did not see the server answer again"
watched || fail "the round was handed over once its socket was back"
rounds_handed_back 90
for note in before during before-layer during-layer; do
  on_branch "$note.md" || fail "the round's Notes/$note.md is not on the branch"
done
whole "after the socket came back"

# The layer's keeper killed while the round runs: the round goes on in its space, which its
# sandbox holds; once it ends, its take tells the person what went with the space.
start_round kept gone
layer=$layers/$session.layer
keeper=$(cut -d' ' -f1 "$layer/keeper" 2>/dev/null)
[ -n "$keeper" ] && kill -KILL "$keeper" || fail "no keeper for the round's layer"
touch "$engine_logs/go-gone"
wait_for 60 wrote gone || fail "the round could not go on once its keeper was killed"
rounds_handed_back 90
lost=$(notice "$session" lost)
[[ "$lost" == *"everything the round kept there went with it"* ]] ||
  fail "the person was not told the round's space was lost: $(person_curl -s "$api/dreamer/takes")"
grep -q "vault-sync: the space of round $session was gone before its take" "$scratch/err" ||
  fail "the log does not say the round's space was gone"
on_branch kept-layer.md && fail "a layer note from a space that was gone arrived"
whole "after the keeper was killed"

# Killed while a round runs, its record spoilt: the next start sets it aside and tells the person
# what of the round is kept, which stays until the person has seen it. In the first pass only,
# which as root fills the runtime folder meanwhile.
if [ -z "${QUOBEL_ROUND_LIFETIME_TEST_USER:-}" ]; then
  start_round spoilt unused
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null
  pid=
  end_sessions
  jq '.state = "spoilt"' "$record" >"$record.new" && mv "$record.new" "$record"
  spoilt=$session
  space=$layers/$spoilt.layer
  space_keeper=$(cut -d' ' -f1 "$space/keeper" 2>/dev/null)
  if [ "$(id -u)" -eq 0 ]; then
    # The runtime folder full: the takes folder on a file system of its own, filled up.
    cp -a "$takes" "$scratch/takes-before"
    mount -t tmpfs -o size=256k,mode=0700 tmpfs "$takes" && full_takes=$takes || fail "no file system of the test's own"
    cp -a "$scratch/takes-before/." "$takes/"
    head -c 1M /dev/zero >"$takes/filler" 2>/dev/null
  fi
  start_service
  told() { [ -n "$(notice "$spoilt" set_aside)" ]; }
  wait_for 60 told || fail "the spoilt record was not told: $(person_curl -s "$api/dreamer/takes")"
  said=$(notice "$spoilt" set_aside)
  [[ "$said" == *"kept until you dismiss this notice: $space "* ]] ||
    fail "the notice does not name what is kept: $said"
  if [ -n "$full_takes" ]; then
    [ -e "$takes/$spoilt.set_aside.notice" ] && fail "a notice was written into a full folder"
    expect "the status says a notice waits" \
      "$(person_curl -s "$api/status" | jq -r '.round_notices_unwritten // empty' | grep -c 'could not be written')" 1
    rm -f "$takes/filler"
    written() { [ -e "$takes/$spoilt.set_aside.notice" ]; }
    wait_for 60 written || fail "the notice held in memory was not written once there was room"
    expect "the status once written" "$(person_curl -s "$api/status" | jq -r '.round_notices_unwritten // empty')" ""
  fi
  # Long unchanged, as the sweeper takes what no record keeps for left over; a decoy layer no
  # record keeps shows its pass went by.
  decoy=$layers/${spoilt%-*}-1.layer
  mkdir -p "$decoy"
  touch -d '-20 minutes' "$space" "$decoy"
  decoy_gone() { [ ! -e "$decoy" ]; }
  wait_for 60 decoy_gone || fail "the sweeper made no pass"
  [ -d "$space" ] && kill -0 "$space_keeper" 2>/dev/null || fail "the set-aside round's space was removed, said nowhere"
  [ -d "/proc/$space_keeper/root$space/repo.git" ] || fail "the set-aside round's repository went, said nowhere"
  at=$(person_curl -s "$api/dreamer/takes" | jq -c --arg s "$spoilt" '{takes: [.takes[] | select(.session == $s and .kind == "set_aside") | {session, kind, at}]}')
  expect "seen" "$(post /dreamer/takes/seen "$at" | jq -r .seen)" 1
  touch -d '-20 minutes' "$space"
  kept_gone() { [ ! -e "$space" ] && ! kill -0 "$space_keeper" 2>/dev/null; }
  wait_for 60 kept_gone || fail "what the round left stays once the person has seen it"
fi

# The service killed in the middle of a sandbox probe of the rounds' layer: what the probe made
# (its keeper holding a space) is gone after the next start. A service probes once: a new one.
stop_daemon
[ -n "$full_takes" ] && umount "$takes" && full_takes=
start_service
touch "$scratch/hold-probe"
person_curl -s --max-time 60 "$api/prerequisites" >/dev/null &
prerequisites=$!
wait_for 60 test -e "$scratch/probe-held" || fail "the probe did not reach its layer"
kill -KILL "$pid"
wait "$pid" 2>/dev/null
pid=
wait "$prerequisites" 2>/dev/null
rm -f "$scratch/hold-probe"
touch "$scratch/probe-go"
probe=$(ls -d "$layers"/.layer-probe-* 2>/dev/null | head -n 1)
probe_keeper=$(cut -d' ' -f1 "$probe/space/keeper" 2>/dev/null)
[ -n "$probe_keeper" ] && kill -0 "$probe_keeper" 2>/dev/null || fail "the cut-off probe left no keeper to look for"
# Older than a probe ever takes.
touch -d '-5 minutes' "$probe"
start_service
probe_gone() { [ ! -e "$probe" ] && ! kill -0 "$probe_keeper" 2>/dev/null; }
wait_for 60 probe_gone || fail "what the cut-off probe left stays after the next start"
stop_daemon

# The network launcher's bridges end with it, killed, and with its command. (Its command, outside
# a sandbox's own process namespace here, outlives it: the test ends it.)
bridge_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
bridge_of() { pgrep -f "TCP-LISTEN:$bridge_port,bind" | head -n 1; }
"$bin" --quobel-network-launcher --bridge "$bridge_port=$scratch/bridge.sock" -- \
  /bin/sh -c "echo \$\$ >'$scratch/command.pid'; exec sleep 300" &
launcher=$!
listening() { [ -n "$(bridge_of)" ] && [ -s "$scratch/command.pid" ]; }
wait_for 20 listening || fail "the launcher's bridge did not start"
bridge=$(bridge_of)
kill -KILL "$launcher"
wait "$launcher" 2>/dev/null
bridge_gone() { ! kill -0 "$bridge" 2>/dev/null || [ "$(ps -o stat= -p "$bridge")" = Z ]; }
wait_for 20 bridge_gone || { fail "the bridge outlived its launcher"; kill "$bridge"; }
kill "$(cat "$scratch/command.pid")" 2>/dev/null
"$bin" --quobel-network-launcher --bridge "$bridge_port=$scratch/bridge.sock" -- /bin/sh -c 'exit 3'
expect "the launcher's exit code" "$?" 3
left_bridge=$(bridge_of)
[ -z "$left_bridge" ] || { fail "the bridge outlived its command"; kill "$left_bridge"; }

# Nothing of the vault's sandboxes is left.
left=$(ps -eo pid=,args= | grep -F -e "$layers" -e "$vault" | grep -v -e grep -e " tmux " | grep -e bwrap -e quobel-layer-keeper)
[ -z "$left" ] || fail "left running: $left"

again_as_unprivileged_user QUOBEL_ROUND_LIFETIME_TEST_USER "$0" "$@"
[ "$failures" -eq 0 ] && echo "a round's lifetime ($(id -un)): all checks passed"
exit $((failures > 0))
