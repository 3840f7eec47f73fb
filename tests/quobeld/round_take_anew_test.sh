#!/usr/bin/env bash
# Runs `quobeld daemon` on a temporary vault cloned from a bare remote (round_take_lib.sh) with
# stand-in rounds, and takes their work anew after the take was cut off in its work-tree step (a
# write the file system refuses, after which what it wrote is put back; the service killed there,
# its locks refusing the person's commit until the person removes them): every note of the
# round's layer is on the branch, the index matches it with the person's staged entries kept, and
# what went under "Sync conflicts/" is told. Then the person's 1,000 notes staged while
# three takes run all stay staged; a round run while the person's HEAD is detached waits, told,
# and arrives once HEAD is back, its ISO-8859-1 message shown without a terminal control; planted
# records naming git's own files or the person's commits are set aside and told, the vault as it
# was, and what the person was told outlives a restart until seen.
# Run as root, the test runs once more as an unprivileged user; what does not depend on who runs
# the service runs in one of the passes only (one_pass_only, daemon_test_lib.sh).
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"
unprivileged_user QUOBEL_ROUND_TAKE_ANEW_TEST_USER
sandboxed_rounds "qbl-take-anew-$$"
# shellcheck source=tests/quobeld/round_take_lib.sh
source "$(dirname "$0")/round_take_lib.sh"

start_service

# cut_at_work_tree <refused|killed>: a round leaves notes in its layer, one of them larger than
# the service started next may write (start_service), and ends under it: the take fails in the
# middle of its work-tree step and says so, what it wrote put back, or is killed there, its
# locks standing (the person's commit is refused until the person removes them as git says), and
# the person commits a note of their own. The person writes one of the round's notes. The start after,
# without the limit, takes the round anew: every note of its layer is on the branch, the index
# matches it with the person's staged entries kept, and the note the person changed is theirs,
# the round's under "Sync conflicts/", told in the app.
cut_at_work_tree() {
  local how=$1 dir=Notes/cut-$1
  jq -n --arg w "cd '$vault' && mkdir -p $dir && for n in a-1 a-2 a-3 z-1 z-2; do echo \"the round's \$n\" >$dir/\$n.md; done && head -c 8388608 /dev/zero >$dir/m-big.md && echo wrote-$how" \
    --arg wait "while [ ! -e '$engine_logs/go-$how' ]; do sleep 0.1; done" '{run: [$w, $wait]}' >"$FAKE_AGENT_SCENARIO"
  [ "$(post /dreamer/trigger '{}' | jq -r '.outcome // .session')" = started ] || fail "$how: the round did not start"
  wrote() { grep -q "wrote-$how" "$FAKE_AGENT_LOG" 2>/dev/null; }
  wait_for 90 wrote || fail "$how: the round did not write its layer"
  session=$(tmux list-sessions -F '#{session_name}' 2>/dev/null | head -n 1)
  stop_daemon
  start_service "$how"
  touch "$engine_logs/go-$how"
  end_sessions
  first_wrote() { [ -e "$vault/$dir/a-1.md" ]; }
  if [ "$how" = refused ]; then
    refused() { grep -q "were not taken, and the vault's history is as it was: .*File too large" "$scratch/err"; }
    wait_for 60 refused || fail "$how: the take did not fail at the work tree"
    first_wrote && fail "$how: what the failed attempt wrote stays in the work tree"
    [ -e "$vault/.git/index.lock" ] && fail "$how: the failed attempt left index.lock"
    expect "$how: the status after the failed attempt" "$(notes_status)" "$status_before"
    mkdir -p "$vault/$dir" && echo "the person's a-2" >"$vault/$dir/a-2.md"
    stop_daemon
  else
    wait_exit 60
    expect "$how: the service's end" "$rc" 153 # SIGXFSZ
    first_wrote || fail "$how: the first attempt wrote nothing into the work tree"
    echo "the person's a-2" >"$vault/$dir/a-2.md"
    echo "the person's own" >"$vault/Notes/person-$how.md"
    g -C "$vault" add "Notes/person-$how.md" 2>/dev/null && fail "$how: the person's git went in while the take's locks stood"
    # As git's message tells the person.
    rm -f "$vault/.git/index.lock" "$vault/.git/refs/heads/main.lock"
    g -C "$vault" add "Notes/person-$how.md" && g -C "$vault" commit -qm "the person's own" -- "Notes/person-$how.md" ||
      fail "$how: the person could not commit"
  fi
  start_service
  all_there() {
    local n
    for n in a-1 a-2 a-3 m-big z-1 z-2; do g -C "$vault" cat-file -e "main:$dir/$n.md" 2>/dev/null || return 1; done
    [ ! -e "$takes/$session.json" ]
  }
  wait_for 60 all_there || fail "$how: the round's notes are not all on the branch: $(g -C "$vault" ls-tree --name-only main "$dir/")"
  expect "$how: a note the first attempt wrote" "$(g -C "$vault" show "main:$dir/a-1.md" 2>&1)" "the round's a-1"
  expect "$how: the big note" "$(g -C "$vault" cat-file -s "main:$dir/m-big.md" 2>&1)" 8388608
  expect "$how: the person's note" "$(cat "$vault/$dir/a-2.md")" "the person's a-2"
  expect "$how: the round's beside it" "$(cat "$vault/Sync conflicts/$dir/a-2.md" 2>&1)" "the round's a-2"
  expect "$how: the status" "$(notes_status)" " M $dir/a-2.md"$'\n'"$status_before"
  expect "$how: the person told" \
    "$(person_curl -s "$api/dreamer/takes" | jq -c --arg s "$session" '[.takes[] | select(.session == $s and .kind == "kept_aside") | .paths]')" \
    "[[\"Sync conflicts/$dir/a-2.md\"]]"
  g -C "$vault" checkout -q -- "$dir/a-2.md" && rm -rf "$vault/Sync conflicts"
  whole "after a take cut off at the work tree ($how)"
}
cut_at_work_tree refused
cut_at_work_tree killed

# What follows does not depend on who runs the service.
if one_pass_only; then
# Three of the person's sessions commit 300 notes each; while their takes run the person stages
# 1,000 notes of their own, one `git add` at a time (again when git finds the index locked):
# every one stays staged.
jq -n --arg c "cd '$vault' && n=\$(cat /proc/sys/kernel/random/uuid) && mkdir -p Notes/three-\$n && for i in \$(seq 300); do echo \$i >Notes/three-\$n/\$i.md; done && git add Notes/three-\$n && git -c user.name=Round -c user.email=round@example.org commit -qm three && echo committed-three" \
  '{run: [$c]}' >"$FAKE_AGENT_SCENARIO"
post /dreamer/sessions/start '{"note":"  "}' >"$scratch/first" &
first=$!
post /dreamer/sessions/start '{"note":"  "}' >"$scratch/second" &
second=$!
post /dreamer/sessions/start '{"note":"  "}' >"$scratch/third"
wait "$first" "$second"
three_committed() {
  [ "$(jq -s '[.[] | select(.ran and (.out | contains("committed-three")))] | length' "$FAKE_AGENT_LOG" 2>/dev/null)" = 3 ]
}
wait_for 90 three_committed || fail "the three sessions did not all commit: $(cat "$scratch/first" "$scratch/second" "$scratch/third")"
end_sessions
taking() {
  local f
  for f in "$takes"/*.json; do [ "$(jq -r .state "$f" 2>/dev/null)" = taking ] && return 0; done
  g -C "$vault" ls-tree -d --name-only main Notes/ | grep -q '^Notes/three-'
}
wait_for 60 taking || fail "the three takes did not begin"
mkdir -p "$vault/Notes/staged"
refused_adds=0
for i in $(seq 1000); do
  echo "the person's $i" >"$vault/Notes/staged/$i.md"
  until g -C "$vault" add "Notes/staged/$i.md" 2>/dev/null; do
    refused_adds=$((refused_adds + 1))
    [ "$refused_adds" -lt 100000 ] || break
  done
done
three_taken() {
  [ "$(g -C "$vault" ls-tree -d --name-only main Notes/ | grep -c '^Notes/three-')" -eq 3 ] &&
    [ -z "$(find "$takes" -name '*.json')" ]
}
wait_for 90 three_taken || fail "the three sessions' commits did not all arrive"
expect "the person's notes staged during three takes" \
  "$(g -C "$vault" diff --cached --name-only --diff-filter=A -- Notes/staged | wc -l)" 1000
g -C "$vault" rm -rq --cached Notes/staged && rm -rf "$vault/Notes/staged"
whole "after staging during three takes"

# A round that runs while the person's HEAD is detached (an older commit checked out), its commit
# declaring ISO-8859-1 with the byte 0x9B in its message: its take waits and says so, its record
# and repository kept; once HEAD is back on main its work arrives, and the person's log prints no
# terminal control.
g -C "$vault" checkout -q --detach HEAD~1 || fail "the person could not check out an older commit"
jq -n --arg c "cd '$vault' && echo detached >Notes/detached.md && echo layered >Notes/detached-layer.md && git add Notes/detached.md && printf 'latin \\351 \\233[2J done\\n' >/tmp/message && git -c user.name=Round -c user.email=round@example.org -c i18n.commitEncoding=ISO-8859-1 commit -q -F /tmp/message && echo committed-detached" \
  '{run: [$c]}' >"$FAKE_AGENT_SCENARIO"
[ "$(post /dreamer/trigger '{}' | jq -r '.outcome // .session')" = started ] || fail "the round on a detached HEAD did not start"
wait_for 90 grep -q committed-detached "$FAKE_AGENT_LOG" || fail "the round on a detached HEAD did not commit"
session=$(tmux list-sessions -F '#{session_name}' 2>/dev/null | head -n 1)
end_sessions
waits() { [ "$(jq -r .state "$takes/$session.json" 2>/dev/null)" = waiting ]; }
wait_for 60 waits || fail "the round's take does not wait for HEAD: $(cat "$takes/$session.json" 2>&1)"
expect "the person told it waits" \
  "$(person_curl -s "$api/dreamer/takes" | jq -r --arg s "$session" '.takes[] | select(.session == $s) | .kind')" waiting
# Its repository lies in its own space, kept while its take waits.
upper=$(round_upper "$session") && [ -d "$(dirname "$upper")/repo.git" ] || fail "the waiting round's repository went"
g -C "$vault" checkout -q main || fail "the person could not check out main again"
arrived() { on_branch detached.md && on_branch detached-layer.md && [ ! -e "$takes/$session.json" ]; }
wait_for 60 arrived || fail "the waiting round's work did not arrive: $(g -C "$vault" log --oneline -3 main)"
g -C "$vault" log -p main | python3 -c '
import sys, unicodedata
text = sys.stdin.buffer.read().decode("utf-8")
bad = [c for c in text if c not in "\n\t" and unicodedata.category(c) == "Cc"]
sys.exit(1 if bad else 0)' || fail "the person's log prints a terminal control: $(g -C "$vault" log -1 --format=%B main | od -c | head -n 3)"
expect "the round's message" "$(g -C "$vault" log -1 --format=%B --grep='^latin' main)" "latin é \u009b[2J done"
expect "the encoding headers on the branch" "$(g -C "$vault" log --format=%e main | sort -u)" ""
[ -z "$(person_curl -s "$api/dreamer/takes" | jq -r --arg s "$session" '.takes[] | select(.session == $s and .kind == "waiting")')" ] ||
  fail "the person is still told the taken round waits"
whole "after a round on a detached HEAD"

# Records no take of the service's wrote: their branch one of git's own files or a note, or their
# commits two of the person's own (the branch would move back). Each is set aside and told, the
# vault as it was, and the notices outlive the next start until the person has seen them.
stop_daemon
echo "the person's x" >"$vault/Notes/x.md"
g -C "$vault" add Notes/x.md && g -C "$vault" commit -qm "the person's x" -- Notes/x.md
vault_sums() {
  (cd "$vault/.git" && sha256sum config packed-refs index HEAD) && sha256sum "$vault/Notes/x.md" && g -C "$vault" rev-parse main
}
sums_before=$(vault_sums)
real=$(cd "$vault" && pwd -P)
plant() { # <second> <branch> <old> <new>
  local cut=qbl-dreamer-daily-$tag-$1
  jq -n --arg s "$cut" --arg v "$real" --arg branch "$2" --arg old "$3" --arg new "$4" \
    '{session: $s, vault: $v, repository: ($s + ".git"), started_at: 1700000000, state: "taking", reason: "",
      branch: "", base: null,
      take: {step: "merged", old_head: (if $old == "" then null else $old end), new_head: $new, branch: $branch}}' >"$takes/$cut.json"
}
tag=$(sed -E 's/.*-(v[0-9a-f]{8})-[0-9]+$/\1/' <<<"$session")
mkdir -p -m 700 "$takes"
head=$(g -C "$vault" rev-parse main)
second=1700000010
for branch in config packed-refs index HEAD ../Notes/x.md; do
  plant "$second" "$branch" "" "$head"
  second=$((second + 1))
done
plant "$second" refs/heads/main "$head" "$(g -C "$vault" rev-parse main~1)"
start_service
set_aside_told() {
  [ "$(person_curl -s "$api/dreamer/takes" | jq '[.takes[] | select(.kind == "set_aside")] | length')" = 6 ]
}
wait_for 60 set_aside_told || fail "the planted records were not all set aside and told: $(person_curl -s "$api/dreamer/takes")"
expect "the vault after the planted records" "$(vault_sums)" "$sums_before"
expect "the records set aside" "$(find "$takes" -name '*.json.set-aside' | wc -l)" 6
g -C "$vault" fsck --strict --no-dangling >/dev/null 2>&1 || fail "the repository is not whole after the planted records"
stop_daemon
start_service
wait_for 30 set_aside_told || fail "a restart lost what the person was told: $(person_curl -s "$api/dreamer/takes")"
seen=$(person_curl -s "$api/dreamer/takes" | jq -c '{takes: [.takes[] | select(.kind == "set_aside") | {session, kind, at}]}')
expect "marked seen" "$(post /dreamer/takes/seen "$seen" | jq -r .seen)" 6
expect "seen" "$(person_curl -s "$api/dreamer/takes" | jq '[.takes[] | select(.kind == "set_aside")] | length')" 0
fi
stop_daemon

again_as_unprivileged_user QUOBEL_ROUND_TAKE_ANEW_TEST_USER "$0" "$bin"
[ "$failures" -eq 0 ] && echo "round takes made anew ($(id -un)): all checks passed"
exit $((failures > 0))
