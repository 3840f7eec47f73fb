#!/usr/bin/env bash
# Runs `quobeld daemon` on a temporary vault cloned from a bare remote (round_take_lib.sh) with
# stand-in rounds, each of which commits 1,000 notes and an edit of the person's April, and races
# the person's git against the take: the service is stopped (SIGSTOP) the moment the take first
# writes into the person's work tree, and the person runs `git checkout --detach`, `git checkout
# <another branch>`, `git stash` or `git commit -a` then. Each is refused (the take holds git's
# index.lock from before its first file), and once the service goes on the branch holds the
# round's work, the index, stash and work tree only the person's own changes. Then the service is
# killed there: its locks refuse the person's checkout until the person removes them as git says
# and checks out another commit; the next start puts back what the take wrote, waits (told) and
# takes the round's work once main is checked out again, which works. Last, the person's merge
# under way holds a round back, told, until it is given up.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"
sandboxed_rounds "qbl-take-racing-$$"
# shellcheck source=tests/quobeld/round_take_lib.sh
source "$(dirname "$0")/round_take_lib.sh"
g -C "$vault" branch keep

# stop_at_work_tree: once the take of the round that runs now writes a file into Notes/, the
# service is stopped (a watch on the folder, not a guess of the time); waits until it is.
stop_at_work_tree() {
  /usr/bin/python3 -c '
import ctypes, os, signal, sys
libc = ctypes.CDLL(None, use_errno=True)
fd = libc.inotify_init1(0)
# IN_CREATE | IN_MOVED_TO: a temporary made, or renamed into place.
if fd < 0 or libc.inotify_add_watch(fd, sys.argv[1].encode(), 0x100 | 0x80) < 0:
    sys.exit("no watch")
print("watching", flush=True)
os.read(fd, 4096)
os.kill(int(sys.argv[2]), signal.SIGSTOP)
print("stopped", flush=True)' "$vault/Notes" "$pid" >"$scratch/watch.out" 2>&1 &
  watcher=$!
  wait_for 10 grep -q '^watching' "$scratch/watch.out" || fail "the watch did not start"
  end_sessions
  stopped() { grep -q '^stopped' "$scratch/watch.out"; }
  wait_for 60 stopped || { fail "the take never wrote the work tree"; return 1; }
  wait "$watcher"
  # Stopped in the middle of the take's writes, which git's lock covers from the first to the last.
  [ -e "$vault/.git/index.lock" ] || fail "the take writes the work tree without git's index.lock"
}
# race_round <name>: a round that commits Notes/race-<name>/1…1000.md and an April of its own.
race_round() {
  jq -n --arg c "cd '$vault' && mkdir -p Notes/race-$1 && for i in \$(seq 1000); do echo \$i >Notes/race-$1/\$i.md; done && echo 'April, the round'\''s $1' >Notes/april.md && git add Notes/race-$1 Notes/april.md && git -c user.name=Round -c user.email=round@example.org commit -qm race-$1 && echo committed-$1" \
    '{run: [$c]}' >"$FAKE_AGENT_SCENARIO"
  [ "$(post /dreamer/trigger '{}' | jq -r '.outcome // .session')" = started ] || fail "$1: the round did not start"
  wait_for 90 grep -q "committed-$1" "$FAKE_AGENT_LOG" || fail "$1: the round did not commit"
  session=$(tmux list-sessions -F '#{session_name}' 2>/dev/null | head -n 1)
}
taken() { on_branch "race-$1/1000.md" && [ ! -e "$takes/$session.json" ]; }
# arrived <name>: the round's work on main, HEAD on it, and only the person's changes besides.
arrived() {
  wait_for 60 taken "$1" || fail "$1: the round's work did not arrive: $(g -C "$vault" log --oneline -3 main)"
  expect "$1: the branch's April" "$(g -C "$vault" show main:Notes/april.md)" "April, the round's $1"
  expect "$1: HEAD" "$(g -C "$vault" symbolic-ref -q HEAD)" refs/heads/main
  expect "$1: the stash" "$(g -C "$vault" stash list)" ""
  expect "$1: the person's commits" "$(g -C "$vault" log --format=%an main | grep -c Ana)" "$person_commits"
  whole "$1"
  g -C "$vault" checkout -q main || fail "$1: git checkout main fails"
}
person_commits=$(g -C "$vault" log --format=%an main | grep -c Ana)

start_service
# The person's git at the work-tree step, the service stopped there, then going on.
for way in "checkout -q --detach" "checkout -q keep" "stash -q" "commit -qam mine"; do
  name=${way%% *}-${way##* }
  race_round "$name"
  stop_at_work_tree || break
  # shellcheck disable=SC2086
  g -C "$vault" $way 2>/dev/null && fail "$name: the person's git went in between the take's steps"
  kill -CONT "$pid"
  arrived "$name"
done

# Killed at the work-tree step: its locks refuse the person's git; the person removes them as git
# says and checks out another commit before the next start.
april=$(g -C "$vault" show main:Notes/april.md)
main_before=$(g -C "$vault" rev-parse main)
race_round killed
stop_at_work_tree
kill -KILL "$pid"
wait "$pid" 2>/dev/null
pid=
for way in "checkout -q --detach" "checkout -q keep" "stash -q" "commit -qam mine"; do
  # shellcheck disable=SC2086
  g -C "$vault" $way 2>/dev/null && fail "killed: the person's $way went in while the take's locks stood"
done
rm -f "$vault/.git/index.lock"
g -C "$vault" checkout -q --detach || fail "killed: the person could not check out another commit"
start_service
waits() { [ "$(jq -r .state "$takes/$session.json" 2>/dev/null)" = waiting ]; }
wait_for 60 waits || fail "killed: the take does not wait for HEAD: $(cat "$takes/$session.json" 2>&1)"
expect "killed: the person told" \
  "$(person_curl -s "$api/dreamer/takes" | jq -r --arg s "$session" '.takes[] | select(.session == $s) | .kind')" waiting
expect "killed: main while HEAD is elsewhere" "$(g -C "$vault" rev-parse main)" "$main_before"
expect "killed: the work tree while it waits" "$(notes_status)" "$status_before"
expect "killed: April while it waits" "$(cat "$vault/Notes/april.md")" "$april"
[ -e "$vault/.git/index.lock" ] || [ -e "$vault/.git/refs/heads/main.lock" ] && fail "killed: a lock is left"
g -C "$vault" checkout -q main || fail "killed: git checkout main fails"
arrived killed

# The person's merge under way (git's MERGE_HEAD, as a conflict leaves it) holds a round back: the
# person is told, and once the merge is given up the round's work arrives.
g -C "$vault" rev-parse keep >"$vault/.git/MERGE_HEAD"
race_round merging
end_sessions
held_back() { [ -n "$(person_curl -s "$api/dreamer/takes" | jq -r --arg s "$session" '.takes[] | select(.session == $s and .kind == "waiting") | .reason')" ]; }
wait_for 60 held_back || fail "merging: the person was not told their merge holds the round back"
expect "merging: why" \
  "$(person_curl -s "$api/dreamer/takes" | jq -r --arg s "$session" '.takes[] | select(.session == $s) | .reason')" \
  "a merge of yours is under way in the vault and holds it back; it arrives once you have finished it (or aborted it)"
on_branch race-merging/1.md && fail "merging: the round's work went in during the person's merge"
rm "$vault/.git/MERGE_HEAD"
arrived merging
stop_daemon

[ "$failures" -eq 0 ] && echo "the person's git racing takes ($(id -un)): all checks passed"
exit $((failures > 0))
