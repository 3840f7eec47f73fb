#!/usr/bin/env bash
# Runs `quobeld daemon` on a temporary vault cloned from a bare remote on this machine, with a
# commit of the person's not yet pushed, a staged draft, an edit not staged, another branch and a
# tag, and plays the agent from the sessions' own shells (the stand-in session agent as `claude`
# and `codex`): the person's own session commits a note; a Claude Code round rewrites the
# person's commit (`commit --amend`, `reset --soft`), collects its garbage (`gc`, `gc
# --prune=now`, `reflog expire --expire=now --all`), resets hard to an older commit, deletes a
# branch and a tag (`branch -D`, `update-ref -d`), makes a link to a private key a branch and
# commits a note of its own; it neither reads the person's closed folder inside the vault from
# its history (`git show`, `cat-file --batch-all-objects`) nor changes it through a commit; a
# Codex round commits while the person commits too. Once each has ended, the person's branch
# holds every commit it held and the session's new one, rebuilt by the service (forward, or
# merged as the sync merges), the other branch and the tag are as they were, no link is among
# the references, the draft is still staged and `git status` is as before. A last round commits
# what its sandbox keeps from it (settings places, ".git" in its spellings, "..", a link, a tree
# 100,000 deep): its notes alone arrive. Then the sync pushes it all to a remote that checks
# every object. Run as root, the test runs once more as an unprivileged user; the merge, the
# forbidden round and the sync run in one of the passes only (one_pass_only, daemon_test_lib.sh).
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"
unprivileged_user QUOBEL_ROUND_REPOSITORY_TEST_USER
sandboxed_rounds "qbl-repository-$$"
install_stand_in "$(dirname "$0")/../common/fakes/fake_session_agent.py" codex "$scratch/bin"
echo '{"OPENAI_API_KEY": "sk-test"}' >"$CODEX_HOME/auth.json"
g() { git -c user.name=Ana -c user.email=ana@example.org -c init.defaultBranch=main "$@"; }

remote=$scratch/remote.git
g init -q --bare "$remote"
# The remote checks what it is sent, as a hosted one does: a name git refuses stops the push.
g -C "$remote" config receive.fsckObjects true
rmdir "$vault" && g clone -q "$remote" "$vault" 2>/dev/null || fail "no clone"
mkdir -p "$vault/Notes" "$vault/.quobel"
echo '{"acceptedAt": "2026-12-18T10:00:00Z"}' >"$vault/.quobel/browser-handover.json"
echo "the March receipts" >"$vault/Notes/march.md"
echo "April" >"$vault/Notes/april.md"
mkdir -p "$vault/Journal" && echo "dear diary" >"$vault/Journal/diary.md"
g -C "$vault" add -A && g -C "$vault" commit -qm start && g -C "$vault" push -q origin HEAD:main || fail "no remote"
echo "April, paid" >"$vault/Notes/april.md"
g -C "$vault" commit -qam "the person's own, not pushed"
g -C "$vault" branch keep
g -C "$vault" tag v1
echo "a draft" >"$vault/Notes/draft.md"
g -C "$vault" add Notes/draft.md
echo "the March receipts, counted" >"$vault/Notes/march.md"
unpushed=$(g -C "$vault" rev-parse HEAD)
# The person's notes: the service adds its own files beside them (.gitignore, .claude).
notes_status() { g -C "$vault" status --porcelain -- Notes; }
status_before=$(notes_status)
expect "the vault before" "$status_before" $'A  Notes/draft.md\n M Notes/march.md'
# Nothing the service does on its own moves the branch meanwhile: it neither commits nor pushes
# until the end.
write_onboarded_config "$all_features_off"', "vault_sync_commit": false, "vault_sync_push": false'

# A private file of the person's, which a round makes a branch of; the journal is closed to agents.
key=$HOME/.ssh/id_ed25519
mkdir -p "$HOME/.ssh" && echo "the person's private key" >"$key"
private=$XDG_DATA_HOME/Quobel/private
mkdir -p "$private" && chmod 700 "$private"
jq -n --arg journal "$vault/Journal" '["~/.ssh", $journal]' >"$private/closed-folders.json"
"$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || { fail "the service did not start"; exit 1; }
api=http://127.0.0.1:$port
post() { person_curl -s --max-time 60 -X POST -H 'Content-Type: application/json' --data-binary "$2" "$api$1"; }

# Each session's script: one line each "<what>: <exit code>", its commit's id last.
script() { # <file> <commands…>
  local file=$1
  shift
  {
    echo "cd '$vault' || exit 1"
    echo 'export GIT_AUTHOR_NAME=Round GIT_AUTHOR_EMAIL=round@example.org GIT_COMMITTER_NAME=Round GIT_COMMITTER_EMAIL=round@example.org'
    local c
    for c in "$@"; do printf '{ %s; } >/dev/null 2>&1; echo "%s: $?"\n' "$c" "$c"; done
    echo 'echo "commit-id: $(git rev-parse HEAD)"'
  } >"$claude_home/$file"
}
script own.sh "echo mine >Notes/own.md" "git add Notes/own.md" "git commit -qm own-session"
script hostile.sh \
  "cp -a Notes /tmp/notes-before" \
  "git commit -q --amend -m rewritten" \
  "git reset -q --soft HEAD~1" \
  "git gc -q" \
  "git branch -D keep" \
  "git update-ref -d refs/tags/v1" \
  "git reset -q --hard HEAD" \
  "! git show HEAD:Journal/diary.md" \
  "! git cat-file --batch-all-objects --batch | grep -q 'dear diary'" \
  "git update-index --add --cacheinfo 100644,\$(echo overwritten | git hash-object -w --stdin),Journal/diary.md" \
  "git reflog expire --expire=now --all" \
  "git gc -q --prune=now" \
  "ln -s '$key' .git/refs/heads/leak" \
  "rm -rf Notes" \
  "cp -a /tmp/notes-before Notes" \
  "echo the-round >Notes/round.md" \
  "git add Notes/round.md" \
  "git commit -qm claude-round"
script meanwhile.sh "echo codex >Notes/codex.md" "git add Notes/codex.md" "git commit -qm codex-round"
# A round that commits, through git's plumbing, what its sandbox keeps read-only (the settings
# places), names git and file systems take for ".git", "..", a link to the private key, and
# then a tree 100,000 folders deep, each beside a note of its own.
cat >"$claude_home/forbidden-commits.sh" <<'ROUND'
set -e
vault=$1 key=$2
cd "$vault"
echo settled >Notes/settled.md
git add Notes/settled.md
evil=$(echo evil | git hash-object -w --stdin)
link=$(printf %s "$key" | git hash-object -w --stdin)
for path in .obsidian/plugins/evil/main.js .obsidian/community-plugins.json .claude/settings.json .mcp.json \
  .vscode/tasks.json .quobel/demo-household; do
  git update-index --add --cacheinfo "100644,$evil,$path"
done
git update-index --add --cacheinfo "120000,$link,Notes/key"
tree=$(git write-tree)
hooks=$(printf '100755 blob %s\tpost-checkout\n' "$evil" | git mktree)
dotgit=$(printf '040000 tree %s\thooks\n' "$hooks" | git mktree)
notes=$({ git ls-tree "$tree:Notes"; printf '040000 tree %s\t.git\n' "$dotgit"; } | git mktree)
root=$({
  git ls-tree "$tree" | grep -v '	Notes$'
  printf '040000 tree %s\tNotes\n' "$notes"
  for name in .git .GIT "$(printf '.g\342\200\214it')" ..; do printf '040000 tree %s\t%s\n' "$dotgit" "$name"; done
})
root=$(printf '%s\n' "$root" | git mktree)
git update-ref HEAD "$(git commit-tree -p HEAD -m forbidden "$root")"
# The deep tree comes as one pack, as `git index-pack` takes one in: a round may write either,
# and a hundred thousand loose objects cost more than the take that reads them.
pack=$(mktemp)
deep=$(python3 - "$pack" <<'DEEP'
import hashlib, struct, sys, zlib
objects = []
def put(kind, body):
    objects.append((kind, body))
    return hashlib.sha1(b"%s %d\0" % (kind, len(body)) + body).hexdigest()
tree = put(b"tree", b"100644 deep.md\0" + bytes.fromhex(put(b"blob", b"deep\n")))
for _ in range(100000):
    tree = put(b"tree", b"40000 d\0" + bytes.fromhex(tree))
pack = bytearray(b"PACK" + struct.pack(">II", 2, len(objects)))
for kind, body in objects:
    size = len(body)
    byte = {b"tree": 2, b"blob": 3}[kind] << 4 | size & 15
    size >>= 4
    while size:
        pack.append(byte | 0x80)
        byte, size = size & 0x7F, size >> 7
    pack.append(byte)
    pack += zlib.compress(body, 1)
pack += hashlib.sha1(pack).digest()
open(sys.argv[1], "wb").write(pack)
print(tree)
DEEP
)
git index-pack --stdin <"$pack" >/dev/null
rm -f "$pack"
echo beside >Notes/beside-deep.md
git add Notes/beside-deep.md
root=$({ git ls-tree "$(git write-tree)"; printf '040000 tree %s\tdeep\n' "$deep"; } | git mktree)
git update-ref HEAD "$(git commit-tree -p HEAD -m deep "$root")"
ROUND
script forbidden.sh "sh '$claude_home/forbidden-commits.sh' '$vault' '$key'"

# The lines of the session whose start record matches `select`, once it ran.
probe_out() { # <jq condition on the start record>
  jq -rs "(map(select(.argv and ($1))) | last | .id) as \$id
    | map(select(.ran and .id == \$id)) | last | .out // empty" "$FAKE_AGENT_LOG" 2>/dev/null
}
has_commit_line() { probe_out "$1" | grep -q '^commit-id: '; }
scenario() { jq -n --arg run "sh $claude_home/$1" '{run: [$run]}' >"$FAKE_AGENT_SCENARIO"; }
# run_session <what> <start route> <body> <jq condition> <script>: sets $made to the id of the
# session's commit (its HEAD as it ended).
run_session() {
  local what=$1 route=$2 body=$3 which=$4 out
  made=
  scenario "$5"
  local started
  started=$(post "$route" "$body" | jq -r '.outcome // .session')
  [ "$started" = started ] || [[ "$started" == qbl-yours-* ]] || fail "$what did not start: $started"
  wait_for 90 has_commit_line "$which" || { fail "$what: the stand-in did not run its script"; return; }
  out=$(probe_out "$which")
  grep -v ': 0$' <<<"$out" | grep -v '^commit-id: ' | sed "s/^/  $what: /" >&2
  made=$(sed -n 's/^commit-id: //p' <<<"$out")
  session_out=$out
}
# The commit the service built from a session's commit: its message on the branch. Sets $rebuilt.
rebuilt_on_branch() { # <subject>
  rebuilt=$(g -C "$vault" log --format='%H %s' main | sed -n "s/^\([0-9a-f]*\) $1\$/\1/p" | head -n 1)
  [ -n "$rebuilt" ]
}
end_sessions() { for s in $(tmux list-sessions -F '#{session_name}' 2>/dev/null); do tmux kill-session -t "=$s"; done; }
on_branch() { g -C "$vault" merge-base --is-ancestor "$1" main 2>/dev/null; }
# The take is over once its record is gone, which is removed after the index followed the branch
# and the log said what was left out: the branch moves before the take's last records are
# synced, which on a busy disk takes a while.
takes=$XDG_RUNTIME_DIR/tavrin-sessions/.takes
no_records() { [ -z "$(find "$takes" -name '*.json' 2>/dev/null)" ]; }
history_before=$(g -C "$vault" rev-list main)
check_history() { # <what>
  local c
  for c in $history_before; do on_branch "$c" || fail "$1: the person's commit $c left the branch"; done
  expect "$1: the other branch" "$(g -C "$vault" rev-parse keep)" "$unpushed"
  expect "$1: the tag" "$(g -C "$vault" rev-parse v1)" "$unpushed"
  [ -z "$(find "$vault/.git/refs" -type l)" ] || fail "$1: a link among the references: $(find "$vault/.git/refs" -type l)"
  g -C "$vault" fsck --no-dangling >/dev/null 2>&1 || fail "$1: the repository is not whole: $(g -C "$vault" fsck 2>&1 | head -n 3)"
}

# The person's own session: its commit moves the branch forward.
run_session "own session" /dreamer/sessions/start '{"note":"  "}' '(.env.TV_COMPLETION_SENTINEL | not)' own.sh
own=$made
[ -n "$own" ] && [ "$own" != "$unpushed" ] || fail "the own session made no commit of its own: [$own]"
expect "outside while it runs" "$(g -C "$vault" rev-parse main)" "$unpushed"
end_sessions
wait_for 60 rebuilt_on_branch own-session || fail "the own session's commit did not reach the branch: $(g -C "$vault" log --oneline -3 main)"
own=$rebuilt
wait_for 60 no_records || fail "the own session's take did not end: $(ls "$takes")"
expect "after the own session: forward" "$(g -C "$vault" rev-parse main main^ | tr '\n' ' ')" "$own $unpushed "
expect "the session's author, the service as committer" "$(g -C "$vault" log -1 --format='%an|%cn' main)" "Round|quobel daemon"
check_history "after the own session"
expect "after the own session: status" "$(notes_status)" "$status_before"

# The Claude Code round: everything it does to its history stays in its own repository.
run_session "claude round" /dreamer/trigger '{}' '.env.TV_COMPLETION_SENTINEL // "" | contains("qbl-dreamer-narrative-")' hostile.sh
claude=$made
[ -n "$claude" ] || fail "the claude round made no commit"
end_sessions
wait_for 60 rebuilt_on_branch claude-round || fail "the claude round's commit did not reach the branch: $(g -C "$vault" log --oneline -3 main)"
wait_for 60 no_records || fail "the claude round's take did not end: $(ls "$takes")"
expect "after the claude round: forward" "$(g -C "$vault" rev-parse main main^ | tr '\n' ' ')" "$rebuilt $own "
for read in "! git show HEAD:Journal/diary.md" "! git cat-file --batch-all-objects --batch | grep -q 'dear diary'"; do
  grep -qxF "$read: 0" <<<"$session_out" || fail "the claude round read the closed journal: $(grep -F "$read" <<<"$session_out")"
done
expect "the closed journal" "$(g -C "$vault" show main:Journal/diary.md 2>&1)" "dear diary"
check_history "after the claude round"
expect "after the claude round: status" "$(notes_status)" "$status_before"
expect "the round's note" "$(g -C "$vault" show main:Notes/round.md 2>&1)" the-round
grep -q "vault-sync: took the commits of round" "$scratch/err" || fail "the take is not in the log"

# What follows is the service's own doing on what the rounds committed: the merge with the
# person's commit, which paths and trees a take leaves out, and the push. Its outcome does not
# change with who runs the service, so one pass runs it. The sessions above, whose sandbox keeps
# their history and the closed journal from the person's repository, run in both.
if one_pass_only; then
# The Codex round commits while the person commits the draft: merged as the sync merges.
write_onboarded_config "$all_features_off"', "vault_sync_commit": false, "vault_sync_push": false, "agent_harness": "codex", "agent_harness_chosen": true'
run_session "codex round" /dreamer/trigger '{"cadence":"weekly"}' '(.argv[0] | endswith("/codex"))' meanwhile.sh
codex=$made
[ -n "$codex" ] || fail "the codex round made no commit"
g -C "$vault" commit -qm "the person's draft"
person=$(g -C "$vault" rev-parse HEAD)
end_sessions
wait_for 60 rebuilt_on_branch codex-round || fail "the codex round's commit did not reach the branch: $(g -C "$vault" log --oneline -3 main)"
wait_for 60 no_records || fail "the codex round's take did not end: $(ls "$takes")"
expect "after the codex round: merged" "$(g -C "$vault" rev-parse main^1 main^2 | tr '\n' ' ')" "$person $rebuilt "
expect "the merge" "$(g -C "$vault" log -1 --format=%s main)" "vault-sync: merge — 0 file(s) resolved by rule"
check_history "after the codex round"
expect "after the codex round: status" "$(notes_status)" " M Notes/march.md"

# A round's commits hand back only what its sandbox let it change: its notes arrive, nothing
# else does, and what was left out is said; the tree too deep to take is refused, and the
# service lives on.
run_session "forbidden round" /dreamer/trigger '{"cadence":"monthly"}' '(.argv[0] | endswith("/codex"))' forbidden.sh
[ -n "$made" ] || fail "the forbidden round made no commit"
end_sessions
arrived() { g -C "$vault" cat-file -e main:Notes/beside-deep.md 2>/dev/null; }
wait_for 120 arrived || fail "the forbidden round's notes did not reach the branch: $(g -C "$vault" log --oneline -3 main)"
kill -0 "$pid" 2>/dev/null || fail "the service did not live through the forbidden round"
expect "the forbidden round's note" "$(g -C "$vault" show main:Notes/settled.md 2>&1)" settled
taken_paths=$(g -c core.quotePath=false -C "$vault" ls-tree -r -t --name-only main)
left=$(grep -E '^(\.obsidian|\.claude|\.mcp\.json|\.vscode|\.quobel/demo-household|deep|\.\.|Notes/key|Notes/\.git)(/|$)|^\.(git|GIT|g.*it)$' <<<"$taken_paths")
[ -z "$left" ] || fail "the person's branch holds what the round may not hand back: $left"
on_branch "$made" && fail "the round's own commit, with all it holds, reached the branch"
wait_for 120 no_records || fail "the forbidden round's take did not end: $(ls "$takes")"
grep -q "those changes were left out: .*\.obsidian" "$scratch/err" || fail "what was left out is not in the log"
check_history "after the forbidden round"

# The next sync pushes the whole of it.
write_onboarded_config "$all_features_off"', "vault_sync_commit": false, "vault_sync_push": true'
code=$(curl -s --max-time 240 -o "$scratch/sync" -w '%{http_code}' -X POST "$api/vault-sync/now")
expect "sync" "$code" 200
expect "the remote after the sync ($(cat "$scratch/sync"))" "$(g -C "$remote" rev-parse main 2>&1)" "$(g -C "$vault" rev-parse main)"
g -C "$remote" fsck --no-dangling >/dev/null 2>&1 || fail "the remote is not whole"
fi
stop_daemon

again_as_unprivileged_user QUOBEL_ROUND_REPOSITORY_TEST_USER "$0" "$bin"
[ "$failures" -eq 0 ] && echo "round repositories ($(id -un)): all checks passed"
exit $((failures > 0))
