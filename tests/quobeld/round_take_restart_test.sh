#!/usr/bin/env bash
# Runs `quobeld daemon` on a temporary vault cloned from a bare remote, with a commit of the
# person's not yet pushed, a staged draft and an edit not staged; starts two of the person's
# sessions at once (both get names of their own, and both their commits arrive); and stops the
# service where the take of a round's commits can be cut off: killed (SIGKILL) while a round
# runs and stopped (SIGTERM) while another runs (after the next start each round's doors to the
# API and the engine proxy answer again), and killed at each step of a take: while the round's
# objects were copied in, once the commit the branch moves to was made, and after the branch
# moved but before the index followed (as each kill leaves the vault and the take's record,
# with its staging folder). After each next start the round's commits are in the person's
# branch, the index matches the branch with the draft still staged, `git fsck` is clean, and
# nothing of a take is left in the session files. Then killed inside git's lock order (the
# index's lock placed, the branch's too, the branch renamed with our index.lock standing and the
# person's commit from the index behind it, the index's lock removed by the person and a commit
# made before the branch moved) and stopped while a take of many notes runs: no lock or
# temporary stays, the person's commits keep the round's notes (what a commit took out is put
# back, and the person told in the app; a take made anew counts what the first attempt wrote as
# the round's).
# Run as root, the test runs once more as an unprivileged user; what does not depend on who runs
# the service runs in one of the passes only (one_pass_only, daemon_test_lib.sh).
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"
unprivileged_user QUOBEL_ROUND_TAKE_RESTART_TEST_USER
sandboxed_rounds "qbl-take-restart-$$"
# shellcheck source=tests/quobeld/round_take_lib.sh
source "$(dirname "$0")/round_take_lib.sh"

# Two of the person's sessions asked for at once (a double click): two names, and the commits of
# both arrive once they have ended.
start_service
scenario "cd '$vault' && n=\$(cat /proc/sys/kernel/random/uuid) && echo \$n >Notes/twice-\$n.md && git add Notes/twice-\$n.md && git -c user.name=Round -c user.email=round@example.org commit -qm twice && echo committed-twice"
post /dreamer/sessions/start '{"note":"  "}' >"$scratch/first" &
post /dreamer/sessions/start '{"note":"  "}' >"$scratch/second"
wait $!
two_committed() {
  [ "$(jq -s '[.[] | select(.ran and (.out | contains("committed-twice")))] | length' "$FAKE_AGENT_LOG" 2>/dev/null)" = 2 ]
}
wait_for 90 two_committed || fail "the two sessions did not both commit: $(cat "$scratch/first" "$scratch/second")"
expect "two sessions" "$(tmux list-sessions -F '#{session_name}' 2>/dev/null | sort -u | wc -l)" 2
end_sessions
# Taken once both are in the branch and their takes are over (the index follows the branch before
# a take's record goes).
both_taken() {
  [ "$(g -C "$vault" ls-tree --name-only main Notes/ | grep -c '^Notes/twice-')" -eq 2 ] &&
    [ -z "$(ls -A "$takes" 2>/dev/null)" ]
}
wait_for 60 both_taken || fail "the commits of both sessions did not arrive: $(g -C "$vault" log --oneline -4 main)"
whole "after two sessions at once"

# Killed while a round runs: the next start watches it again and takes its commits once it ends.
run_round killed.md
kill -KILL "$pid"
wait "$pid" 2>/dev/null
pid=
session_running || fail "the round did not outlive the service"
start_service
doors_answer killed.md 1
end_sessions
wait_for 60 on_branch killed.md || fail "the killed service's round was not taken: $(g -C "$vault" log --oneline -3 main)"
wait_for 30 test ! -e "$takes/$session.json" || fail "the record of the taken round stays"
whole "after a kill while a round ran"

# Stopped (SIGTERM) while a round runs: the same.
run_round stopped.md
stop_daemon
start_service
doors_answer stopped.md 2
end_sessions
wait_for 60 on_branch stopped.md || fail "the stopped service's round was not taken: $(g -C "$vault" log --oneline -3 main)"
wait_for 30 test ! -e "$takes/$session.json" || fail "the record of the taken round stays"
whole "after a stop while a round ran"

# The takes cut off at a step, inside git's lock order and by a stop run in one pass only
# (one_pass_only): each starts from a record and a repository the test leaves as a kill would,
# and what the next start makes of them does not change with who runs the service; each costs a
# restart. The kills and the stop above, with the rounds outliving the service, run in both.
if one_pass_only; then
# Killed while a take copied the round's objects in: the record says so, the staging folder is
# half made and one of the round's objects lies in the vault's already. The next start takes the
# round anew.
run_round copied.md
kill -KILL "$pid"
wait "$pid" 2>/dev/null
pid=
end_sessions
old=$(g -C "$vault" rev-parse main)
jq --arg old "$old" '.state = "taking" | .take = {step: "objects", old_head: $old, new_head: "", branch: .branch}' \
  "$takes/$session.json" >"$takes/$session.json.new" && mv "$takes/$session.json.new" "$takes/$session.json"
mkdir -p "$takes/$session.objects/pack"
echo object >"$takes/$session.objects/pack/left"
# (The round's repository lies in its own space, read through its layer's keeper.)
g --git-dir="$(dirname "$(round_upper "$session")")/repo.git" show HEAD:Notes/copied.md |
  g -C "$vault" hash-object -w --stdin >/dev/null
start_service
wait_for 60 on_branch copied.md || fail "the round cut off while its objects were copied was not taken: $(g -C "$vault" log --oneline -3 main)"
wait_for 30 test ! -e "$takes/$session.json" || fail "the record of the round taken anew stays"
grep -q "the take of round $session cut off earlier left the branch as it was; taken anew" "$scratch/err" ||
  fail "the take begun anew is not in the log"
whole "after a kill while the objects were copied"

# cut_off <step> <second>: killed once the take made the commit the branch moves to ("merged":
# the branch is where it was) or after it moved the branch, before the index followed
# ("branch-moved": the branch holds the round's note, the index does not, so the person's next
# commit would take it out). The record says so and the take's staging folder is there; the next
# start finishes the take.
# The service's own commits, as a take makes them for a round's work (a record naming another's
# is set aside).
as_the_service() { GIT_COMMITTER_NAME='quobel daemon' GIT_COMMITTER_EMAIL=quobeld@localhost g -C "$vault" "$@"; }
tag=$(sed -E 's/.*-(v[0-9a-f]{8})-[0-9]+$/\1/' <<<"$session")
cut_off() {
  local step=$1 note=Notes/cut-off-$1.md cut=qbl-dreamer-daily-$tag-$2
  stop_daemon
  old=$(g -C "$vault" rev-parse main)
  blob=$(echo "cut off at $step" | g -C "$vault" hash-object -w --stdin)
  GIT_INDEX_FILE=$scratch/round-index g -C "$vault" read-tree main
  GIT_INDEX_FILE=$scratch/round-index g -C "$vault" update-index --add --cacheinfo "100644,$blob,$note"
  tree=$(GIT_INDEX_FILE=$scratch/round-index g -C "$vault" write-tree)
  new=$(as_the_service commit-tree -p "$old" -m "a round's" "$tree")
  echo "cut off at $step" >"$vault/$note"
  if [ "$step" = branch-moved ]; then
    g -C "$vault" update-ref refs/heads/main "$new" "$old"
    expect "the index left behind" "$(notes_status)" "D  $note"$'\nA  Notes/draft.md\n M Notes/march.md\n'"?? $note"
  fi
  # As the take wrote it before the kill: its record's folder is made with the first record.
  mkdir -p -m 700 "$takes"
  jq -n --arg s "$cut" --arg v "$(cd "$vault" && pwd -P)" --arg old "$old" --arg new "$new" --arg step "$step" \
    '{session: $s, vault: $v, repository: ($s + ".git"), started_at: 1700000000, state: "taking", reason: "",
      branch: "refs/heads/main", base: $old,
      take: {step: $step, old_head: $old, new_head: $new, branch: "refs/heads/main"}}' >"$takes/$cut.json"
  mkdir -p "$takes/$cut.objects/pack"
  echo object >"$takes/$cut.objects/pack/left"
  start_service
  settled() { [ "$(notes_status)" = "$status_before" ]; }
  wait_for 60 settled || fail "$step: the index does not match the branch after the start: $(notes_status)"
  expect "$step: the branch after the start" "$(g -C "$vault" rev-parse main)" "$new"
  wait_for 30 test ! -e "$takes/$cut.json" || fail "$step: the record of the settled take stays"
  grep -q "finished the take of round $cut cut off earlier" "$scratch/err" || fail "$step: the settled take is not in the log"
  whole "after a kill at $step"
}
cut_off merged 1700000001
cut_off branch-moved 1700000002

# identity <file>: the device, inode, size and write time the take records a lock's temporary by.
identity() {
  local dev ino size when
  read -r dev ino size when < <(stat -c '%d %i %s %.9Y' "$1")
  jq -n --argjson d "$dev" --argjson i "$ino" --argjson s "$size" --arg w "${when/./}" \
    '{device: $d, inode: $i, size: $s, written_ns: $w}'
}
# locked <point> <second> [person]: killed inside git's lock order, as the kill leaves it: the
# work tree brought along, the new index and the branch's value written as temporaries and
# recorded, then "index-locked" (the index's lock placed), "ref-locked" (the branch's too) or
# "ref-moved" (the branch renamed over, our index.lock standing); with "person", the person
# removes that lock as git tells them and commits from the index behind it before the next
# start, which takes the round's note out (the branch moved) or leaves it in the work tree only
# (the branch not moved: the take is made anew from the work it had checked, and the note the
# first attempt wrote is the round's, by its content). After the start the note is in the branch
# and the work tree, the index matches with the person's staged entries, no lock is left, and the
# person's next commit works; the person whose commit took the note out is told it was put back.
locked() {
  local point=$1 note=Notes/locked-$1${3:+-$3}.md cut=qbl-dreamer-daily-$tag-$2 person=${3:-}
  stop_daemon
  old=$(g -C "$vault" rev-parse main)
  blob=$(echo "locked at $point" | g -C "$vault" hash-object -w --stdin)
  GIT_INDEX_FILE=$scratch/round-index g -C "$vault" read-tree main
  GIT_INDEX_FILE=$scratch/round-index g -C "$vault" update-index --add --cacheinfo "100644,$blob,$note"
  new=$(as_the_service commit-tree -p "$old" -m "a round's" "$(GIT_INDEX_FILE=$scratch/round-index g -C "$vault" write-tree)")
  echo "locked at $point" >"$vault/$note"
  local git=$vault/.git itmp=index.5e1f.app-tmp rtmp=refs/heads/main.6a2b.app-tmp
  cp "$git/index" "$git/$itmp"
  GIT_INDEX_FILE=$git/$itmp g -C "$vault" update-index --add --cacheinfo "100644,$blob,$note"
  echo "$new" >"$git/$rtmp"
  local locks
  locks=$(jq -n --arg it "$itmp" --arg rt "$rtmp" --argjson i "$(identity "$git/$itmp")" --argjson r "$(identity "$git/$rtmp")" \
    '[{file: "index", temporary: $it} + $i, {file: "refs/heads/main", temporary: $rt} + $r]')
  ln "$git/$itmp" "$git/index.lock" && rm "$git/$itmp"
  if [ "$point" != index-locked ]; then ln "$git/$rtmp" "$git/refs/heads/main.lock" && rm "$git/$rtmp"; fi
  [ "$point" = ref-moved ] && mv "$git/refs/heads/main.lock" "$git/refs/heads/main"
  local step=locking
  [ "$point" = ref-moved ] && step=branch-moved
  mkdir -p -m 700 "$takes"
  jq -n --arg s "$cut" --arg v "$(cd "$vault" && pwd -P)" --arg old "$old" --arg new "$new" --arg step "$step" \
    --argjson locks "$locks" \
    '{session: $s, vault: $v, repository: ($s + ".git"), started_at: 1700000000, state: "taking", reason: "",
      branch: "refs/heads/main", base: $old,
      checked: {step: "checked", old_head: $old, new_head: $new, branch: "refs/heads/main"},
      take: {step: $step, old_head: $old, new_head: $new, branch: "refs/heads/main", locks: $locks}}' >"$takes/$cut.json"
  # A record write killed half-way leaves its temporary.
  echo '{"sess' >"$takes/$cut.json.0f0f.app-tmp"
  local want=$status_before
  if [ -n "$person" ]; then
    rm "$git/index.lock"
    echo "the person's at $point" >"$vault/Notes/person-$point.md"
    g -C "$vault" add "Notes/person-$point.md" && g -C "$vault" commit -qm "the person's draft" ||
      fail "$point: the person could not commit"
    g -C "$vault" cat-file -e "main:$note" 2>/dev/null && fail "$point: the person's commit kept the note"
    want=" M Notes/march.md"
  fi
  start_service
  settled() { g -C "$vault" cat-file -e "main:$note" 2>/dev/null && [ "$(notes_status)" = "$want" ]; }
  wait_for 60 settled || fail "$point: after the start: $(g -C "$vault" log --oneline -3 main) / $(notes_status)"
  [ -e "$git/index.lock" ] || [ -e "$git/refs/heads/main.lock" ] && fail "$point: a lock is left: $(ls "$git" "$git/refs/heads")"
  expect "$point: the work tree" "$(cat "$vault/$note")" "locked at $point"
  wait_for 30 test ! -e "$takes/$cut.json" || fail "$point: the record of the settled take stays"
  g -C "$vault" fsck --no-dangling >/dev/null 2>&1 || fail "$point: the repository is not whole"
  [ -z "$(find "$git" "$takes" -name '*.app-tmp' -o -name '*.app-tmp.lock' 2>/dev/null)" ] ||
    fail "$point: temporaries stay: $(find "$git" "$takes" -name '*.app-tmp' -o -name '*.app-tmp.lock')"
  if [ -n "$person" ] && [ "$point" = index-locked ]; then
    grep -q "the take of round $cut cut off earlier left the branch as it was; taken anew" "$scratch/err" ||
      fail "$point: the take made anew is not in the log"
    [ -e "$vault/Sync conflicts/$note" ] && fail "$point: the round's note the first attempt wrote was counted as the person's"
  elif [ -n "$person" ]; then
    grep -q "took 1 of its path(s) out of refs/heads/main; they are put back" "$scratch/err" || fail "$point: the put-back is not in the log"
    expect "$point: the person told in the app" \
      "$(person_curl -s "$api/dreamer/takes" | jq -c '[.takes[] | select(.kind == "put_back") | .paths]')" "[[\"$note\"]]"
  else
    # The person's own commit works on the index the take left.
    echo "after $point" >"$vault/Notes/after-$point.md"
    g -C "$vault" add "Notes/after-$point.md" && g -C "$vault" commit -qm "after $point" -- "Notes/after-$point.md" ||
      fail "$point: the person's commit fails"
    g -C "$vault" cat-file -e "main:$note" || fail "$point: the person's commit took the note out"
  fi
}
locked index-locked 1700000003
locked ref-locked 1700000004
locked ref-moved 1700000005 person
locked index-locked 1700000006 person

# Stopped (SIGTERM) once the take of a round of many notes is under way: the stop waits for the
# step that moves the index and the branch, or the take leaves the rest to its record; the index
# is never behind the branch, so the person's commit keeps every note the branch holds, and after
# the next start all of them are in it.
many=400
jq -n --arg c "cd '$vault' && mkdir -p Notes/many && for i in \$(seq $many); do echo \$i >Notes/many/\$i.md; done && git add Notes/many && git -c user.name=Round -c user.email=round@example.org commit -qm many && echo committed-many" \
  '{run: [$c]}' >"$FAKE_AGENT_SCENARIO"
[ "$(post /dreamer/trigger '{}' | jq -r '.outcome // .session')" = started ] || fail "the round of many notes did not start"
wait_for 90 grep -q committed-many "$FAKE_AGENT_LOG" || fail "the round of many notes did not commit"
session=$(tmux list-sessions -F '#{session_name}' 2>/dev/null | head -n 1)
end_sessions
under_way() { [ "$(jq -r .state "$takes/$session.json" 2>/dev/null)" = taking ] || g -C "$vault" cat-file -e main:Notes/many/1.md 2>/dev/null; }
wait_for 60 under_way || fail "the take of many notes did not begin"
stop_daemon
[ -z "$(g -C "$vault" diff --cached --diff-filter=D --name-only -- Notes/many)" ] ||
  fail "the stop left the index behind the branch: $(g -C "$vault" diff --cached --name-status -- Notes/many | head -n 3)"
[ -e "$vault/.git/index.lock" ] && fail "the stop left index.lock"
held=$(g -C "$vault" ls-tree --name-only main Notes/many/ | wc -l)
echo "the person's, after the stop" >"$vault/Notes/after-stop.md"
g -C "$vault" add Notes/after-stop.md && g -C "$vault" commit -qm "the person's, after the stop" ||
  fail "the person could not commit after the stop"
expect "the person's commit after the stop keeps the branch's notes" "$(g -C "$vault" ls-tree --name-only main Notes/many/ | wc -l)" "$held"
start_service
all_taken() { [ "$(g -C "$vault" ls-tree --name-only main Notes/many/ | wc -l)" -eq "$many" ]; }
wait_for 60 all_taken || fail "after the stop the round's notes did not all arrive: $(g -C "$vault" ls-tree --name-only main Notes/many/ | wc -l)"
wait_for 30 test ! -e "$takes/$session.json" || fail "the record of the stopped take stays"
[ -z "$(g -C "$vault" status --porcelain -- Notes/many)" ] || fail "the index does not match after the stopped take"
fi
stop_daemon

again_as_unprivileged_user QUOBEL_ROUND_TAKE_RESTART_TEST_USER "$0" "$bin"
[ "$failures" -eq 0 ] && echo "round takes across restarts ($(id -un)): all checks passed"
exit $((failures > 0))
