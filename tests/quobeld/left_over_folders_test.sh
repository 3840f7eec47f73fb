#!/usr/bin/env bash
# Runs `quobeld daemon` beside what services of vaults that are gone left in the runtime folder
# (as a test's service leaves it when its vault goes with the test): their sessions' doors
# folders, and their rounds' session files (take records, round repositories, launch scripts,
# transcripts, sentinel folders, staged objects, layers). At its start the service removes the
# doors folders of vaults that are gone, and its sweeper the files of their sessions, once they
# are ten minutes old: only those, provably left over (a vault's mark, written by its service,
# names the vault, and the folder is the one that vault's gets). It keeps another vault's that is
# there, a vault's whose drive is only unmounted (its mark's device is not where it lay), a
# folder a running program holds, a folder whose mark names another vault, a link, and every mark
# that does not read (a FIFO, a link out, a NUL, a truncated or a huge one).
# Run as root, the test runs once more as an unprivileged user.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"
unprivileged_user QUOBEL_LEFT_OVER_FOLDERS_TEST_USER
export XDG_RUNTIME_DIR=$scratch/run TMUX_TMPDIR=$scratch/tmux QUOBEL_TMUX_SOCKET=qbl-left-over-$$
mkdir -p -m 700 "$XDG_RUNTIME_DIR" "$TMUX_TMPDIR"
held=
trap '[ -n "$held" ] && kill "$held" 2>/dev/null; cleanup' EXIT
write_onboarded_config "$all_features_off"
mkdir -p "$vault/.quobel" "$scratch/outside"

key() { printf '%s' "$1" | tr '/' '_'; }
tag() { python3 -c 'import sys
h = 0xcbf29ce484222325
for b in sys.argv[1].encode(): h = ((h ^ b) * 0x100000001b3) & 0xffffffffffffffff
print("v%08x" % (((h >> 32) ^ h) & 0xffffffff))' "$1"; }
device=$(stat -c %d "$scratch")
mark() { jq -cn --arg v "$1" --argjson d "${2:-$device}" '{vault: $v, device: $d}'; }
doors_of() { echo "$XDG_RUNTIME_DIR/quobel-network-quobeld-$(key "$1")"; }
# doors <vault> <mark text> : a doors folder as a service of <vault> leaves it (its mark, its
# port file and a dead socket).
doors() {
  local dir
  dir=$(doors_of "$1")
  mkdir -p -m 700 "$dir"
  [ -n "$2" ] && printf '%s' "$2" >"$dir/vault"
  echo 4711 >"$dir/api-port"
  python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$dir/api.sock"
}

# The doors' folders.
gone=$scratch/gone/vault
live=$scratch/live
mkdir -p "$live"
doors "$gone" "$(mark "$gone")"
doors "$live" "$(mark "$live")"
doors "$scratch/gone/unplugged" "$(mark "$scratch/gone/unplugged" $((device + 1)))"
doors "$scratch/gone/other" "$(mark "$gone")"
doors "$scratch/gone/held" "$(mark "$scratch/gone/held")"
mkdir -p -m 700 "$scratch/outside/linked"
mark "$scratch/gone/linked" >"$scratch/outside/linked/vault"
ln -s "$scratch/outside/linked" "$(doors_of "$scratch/gone/linked")"
for bad in fifo link nul nul-byte truncated huge; do
  doors "$scratch/gone/$bad" ""
  file=$(doors_of "$scratch/gone/$bad")/vault
  case $bad in
    fifo) mkfifo "$file" ;;
    link) mark "$scratch/gone/$bad" >"$scratch/outside/mark-$bad" && ln -s "$scratch/outside/mark-$bad" "$file" ;;
    nul) printf '{"vault": "%s\\u0000x", "device": %s}' "$scratch/gone/$bad" "$device" >"$file" ;;
    nul-byte) printf '{"vault": "%s\0", "device": %s}' "$scratch/gone/$bad" "$device" >"$file" ;;
    truncated) mark "$scratch/gone/$bad" | head -c 20 >"$file" ;;
    huge) jq -cn --arg v "$scratch/gone/$bad" --argjson d "$device" --arg pad "$(head -c 20000 /dev/zero | tr '\0' ' ')" \
      '{vault: $v, device: $d, pad: $pad}' >"$file" ;;
  esac
done
# A running program of a vault that is gone holds its folder.
python3 -c 'import fcntl, os, signal, sys
fcntl.flock(os.open(sys.argv[1], os.O_RDONLY | os.O_DIRECTORY), fcntl.LOCK_EX)
print("held", flush=True)
signal.pause()' "$(doors_of "$scratch/gone/held")" >"$scratch/held.out" &
held=$!
wait_for 30 grep -qs '^held' "$scratch/held.out" || fail "the folder was not held"

# The session files: a gone vault's round, ended and left (its record says its work is still to
# be taken), another vault's that is there, and the gone vault's newest files, written a minute
# ago. The session files are ten minutes old and more but for those.
files=$XDG_RUNTIME_DIR/tavrin-sessions
layers=$XDG_DATA_HOME/Quobel/round-layers
mkdir -p -m 700 "$files" "$files/.takes" "$files/.vaults" "$layers"
# round <vault> <second>: what a round of <vault> leaves; prints its session name.
round() {
  local s=qbl-dreamer-daily-$(tag "$1")-$2
  echo "exec true" >"$files/$s.launch.sh"
  echo '{"engine":"claude"}' >"$files/$s.transcript"
  mkdir -p -m 700 "$files/$s" "$files/$s.git/objects" "$files/.takes/$s.objects/pack" "$layers/$s.layer/upper/Notes"
  touch "$files/$s/done" "$layers/$s.layer/upper/Notes/work.md"
  jq -n --arg s "$s" --arg v "$1" '{session: $s, vault: $v, repository: ($s + ".git"), started_at: 1700000000,
    state: "watched", reason: "", branch: "refs/heads/main", base: "0000000000000000000000000000000000000000"}' \
    >"$files/.takes/$s.json"
  # What a record write cut off leaves.
  echo '{"session":' >"$files/.takes/$s.json.0f1e2d3c.app-tmp"
  echo "$s"
}
mark "$gone" >"$files/.vaults/$(tag "$gone")"
mark "$live" >"$files/.vaults/$(tag "$live")"
old_round=$(round "$gone" 1700000001)
live_round=$(round "$live" 1700000002)
touch -h -d '-11 minutes' "$files"/qbl-* "$files"/.takes/* "$layers"/*
new_round=$(round "$gone" 1700000003)
touch -h -d '-1 minute' "$files/$new_round"* "$files/.takes/$new_round"* "$layers/$new_round"*

"$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || { fail "the service did not start"; exit 1; }

# At the start: the doors folder of the gone vault goes, whatever it held; the rest stay.
[ -e "$(doors_of "$gone")" ] && fail "the doors folder of the gone vault stays: $(ls -A "$(doors_of "$gone")")"
grep -q "removed $(doors_of "$gone"): the doors of the vault $gone, which is gone" "$scratch/err" ||
  fail "the removal is not in the log"
for kept in "$live" "$scratch/gone/unplugged" "$scratch/gone/other" "$scratch/gone/held" \
  "$scratch/gone/fifo" "$scratch/gone/link" "$scratch/gone/nul" "$scratch/gone/nul-byte" "$scratch/gone/truncated" \
  "$scratch/gone/huge"; do
  [ -e "$(doors_of "$kept")/api-port" ] || fail "the doors folder for $kept went"
done
[ -L "$(doors_of "$scratch/gone/linked")" ] && [ -e "$scratch/outside/linked/vault" ] ||
  fail "the link, or the folder it leads to, went"
[ -e "$scratch/outside/mark-link" ] || fail "the mark a link led to went"

# The sweeper's pass: the gone vault's old files go, its newest and the other vault's stay.
swept() { grep -q "session sweeper: the vault of $old_round is gone" "$scratch/err"; }
wait_for 60 swept || fail "the sweeper did not clear the gone vault's round"
for f in "$files/$old_round.launch.sh" "$files/$old_round.transcript" "$files/$old_round" "$files/$old_round.git" \
  "$files/.takes/$old_round.json" "$files/.takes/$old_round.json.0f1e2d3c.app-tmp" "$files/.takes/$old_round.objects" \
  "$layers/$old_round.layer"; do
  [ -e "$f" ] && fail "$f of the gone vault's round stays"
done
for s in "$live_round" "$new_round"; do
  for f in "$files/$s.launch.sh" "$files/$s.transcript" "$files/$s/done" "$files/$s.git" "$files/.takes/$s.json" \
    "$files/.takes/$s.json.0f1e2d3c.app-tmp" "$layers/$s.layer/upper/Notes/work.md"; do
    [ -e "$f" ] || fail "$f went"
  done
done
[ -e "$files/.vaults/$(tag "$gone")" ] || fail "the gone vault's mark went while files of its are left"
[ -e "$files/.vaults/$(tag "$live")" ] || fail "the other vault's mark went"
# A service that started no round leaves no mark of its vault.
[ -e "$files/.vaults/$(tag "$vault")" ] && fail "the service marked its vault without a round"
stop_daemon

again_as_unprivileged_user QUOBEL_LEFT_OVER_FOLDERS_TEST_USER "$0" "$@"
[ "$failures" -eq 0 ] && echo "folders left over ($(id -un)): all checks passed"
exit $((failures > 0))
