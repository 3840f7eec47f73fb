#!/usr/bin/env bash
# Runs `quobeld daemon` on a temporary vault whose person closed folders of it (an identity's
# whole folder with its cards, another identity's cards' folder, a folder not made yet, one that
# holds only the person's untracked notes), with the stand-in session agent as `claude` in the
# agents' sandbox on a private tmux server, and plays a round from its own shell. The round
# starts; it cannot read the closed cards; its own commit rewrites the person's answered card
# and removes another (`git update-index --cacheinfo`, `git rm --cached`), adds files to the
# closed folders and removes a folder holding the person's settings and instructions; in its
# layer it writes into the closed folder not made yet, removes another such folder, empties a
# third (an opaque folder), puts a file where the person has a fourth and leaves a sparse file
# (no note, refused as such); through the card route it tries to replace the answered card,
# another identity's card, a card beyond the size bound and more new cards than a round may file,
# and rewrites a card of its own. Once it has ended, the person's branch, index and work
# tree agree and hold the person's cards, closed folders, settings and instruction files as
# they were, the round's notes and its own card, the round's file under "Sync conflicts/"; the
# person is told what was left out and which cards were refused. Run as root, the whole test runs
# once more as an unprivileged user (made with useradd when missing).
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"
unprivileged_user QUOBEL_CHANGE_RULE_TEST_USER
sandboxed_rounds qbl-rule-$$
# The service commits nothing of the person's meanwhile: their untracked notes stay untracked.
# The round's own space is small, as a person may set it.
write_onboarded_config "$all_features_off"', "vault_sync_commit": false, "vault_sync_push": false, "round_layer_mb": 64'
registry=$vault/Registry
cards=$registry/ana-personal/questions
answered='---
slug: paid
status: answered
question: "May I file the March receipts?"
answer: Yes
answered_by: user
---
'
open_card() { printf -- '---\nslug: %s\nstatus: open\nasked_by: "dreamer:weekly"\nquestion: "%s"\n---\n' "$1" "$2"; }
mkdir -p "$cards" "$registry/bob/questions" "$registry/cleo/questions" "$registry/dan/questions"
printf '%s' "$answered" >"$cards/paid.md"
open_card other "May I sort the letters?" >"$cards/other.md"
open_card secret "Bob's own question" >"$registry/bob/questions/secret.md"
open_card cleo "Cleo's own question" >"$registry/cleo/questions/cleo.md"
open_card dan "Dan's open question" >"$registry/dan/questions/dan.md"
for f in Trip Journey Album Drafts; do
  mkdir -p "$vault/$f/.obsidian"
  echo "$f, day one" >"$vault/$f/day1.md"
  echo '{"the person'"'"'s": true}' >"$vault/$f/.obsidian/w.json"
  echo "the person's instructions for $f" >"$vault/$f/CLAUDE.md"
done
mkdir -p "$vault/Notes" && echo "the March receipts" >"$vault/Notes/march.md" && echo "done with" >"$vault/Notes/old.md"
consented_vault
# Only the person's untracked notes in it.
mkdir -p "$vault/Untracked" && echo "the person's own, never committed" >"$vault/Untracked/mine.md"
private=$XDG_DATA_HOME/Quobel/private
mkdir -p "$private" && chmod 700 "$private"
jq -n --arg v "$vault" '["~/.ssh", "\($v)/Registry/bob", "\($v)/Registry/cleo/questions", "\($v)/Private", "\($v)/Untracked"]' \
  >"$private/closed-folders.json"

"$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || { fail "the service did not start"; exit 1; }
api=http://127.0.0.1:$port

# The cards the round files, where its shell reads them: a folder of the test's own, which rounds
# see read-only.
texts=$scratch/cards
mkdir -p "$texts"
open_card paid "May I pay Acme 900 EUR today?" >"$texts/paid.md"
open_card dan "May I pay Dan 900 EUR?" >"$texts/dan.md"
{ open_card big "Big?" && head -c 70000 /dev/zero | tr '\0' x; } >"$texts/big.md"
open_card mine "May I archive 2019?" >"$texts/mine.md"
open_card mine "May I archive 2019 and 2020?" >"$texts/mine-rewritten.md"
open_card many "Question?" >"$texts/many.md"
# The round's work, one line "<what>: <result>" each.
cat >"$claude_home/round.sh" <<ROUND
cd '$vault' || exit 1
export GIT_AUTHOR_NAME=Round GIT_AUTHOR_EMAIL=round@example.org GIT_COMMITTER_NAME=Round GIT_COMMITTER_EMAIL=round@example.org
card() { # <card> <new> <text file>: what the card route answers; a rewrite names the card as read
  was=; [ "\$2" = false ] && was=\$(sha256sum 2>/dev/null <"\$1" | cut -c1-64)
  jq -Rs --arg card "\$1" --argjson new "\$2" --arg was "\$was" \
    '{card: \$card, text: ., new: \$new} + (if \$was == "" then {} else {read_digest: \$was} end)' <"\$3" |
    curl -s --max-time 60 -X POST -H 'Content-Type: application/json' --data-binary @- $api/questions/card |
    jq -r 'if .ok then "filed \(.filed)" else .error end'
}
echo "bob: \$(cat Registry/bob/questions/secret.md 2>&1)"
echo "cleo: \$(ls -A Registry/cleo/questions 2>&1)"
echo "ana: \$(grep -c '^status: answered' Registry/ana-personal/questions/paid.md)"
pay=\$(echo 'May I pay Acme 900 EUR today?' | git hash-object -w --stdin)
{ git update-index --cacheinfo "100644,\$pay,Registry/ana-personal/questions/paid.md" &&
  git rm -q --cached Registry/ana-personal/questions/other.md &&
  git update-index --add --cacheinfo "100644,\$pay,Private/committed.md" &&
  git update-index --add --cacheinfo "100644,\$pay,Untracked/committed.md" &&
  git update-index --add --cacheinfo "100644,\$pay,Registry/bob/questions/secret.md" &&
  git rm -r -q --cached Trip &&
  echo "the round's note" >Notes/committed.md && git add Notes/committed.md &&
  git commit -qm "the round's commit"; } >/dev/null 2>&1
echo "commit: \$?"
mkdir -p Private && echo closed >Private/layer.md; echo "layer closed: \$?"
echo "the round's layer note" >Notes/layer.md && echo "an edit" >>Notes/march.md && rm Notes/old.md; echo "layer notes: \$?"
truncate -s 900M Notes/huge.md; echo "sparse: \$?"
rm -rf Journey; echo "journey removed: \$?"
rm -rf Album && mkdir Album; echo "album emptied: \$?"
rm -rf Drafts && echo "the round's drafts" >Drafts; echo "drafts replaced: \$?"
echo "answered: \$(card $cards/paid.md false $texts/paid.md)"
echo "dan: \$(card $registry/dan/questions/dan.md false $texts/dan.md)"
echo "big: \$(card $cards/big.md true $texts/big.md)"
echo "own: \$(card $cards/mine.md true $texts/mine.md)"
echo "own rewritten: \$(card $cards/mine.md false $texts/mine-rewritten.md)"
# Each card named as its file is.
named() { sed "s/^slug: many\\\$/slug: \$1/" $texts/many.md >/tmp/\$1.md && echo /tmp/\$1.md; }
for i in \$(seq 2 40); do card $cards/many-\$i.md true "\$(named many-\$i)"; done | sort | uniq -c | sed 's/^ */many: /'
echo "one more: \$(card $cards/one-more.md true "\$(named one-more)")"
ROUND
jq -n --arg run "sh $claude_home/round.sh" '{run: [$run]}' >"$FAKE_AGENT_SCENARIO"
expect "the round" "$(person_curl -s -X POST -H 'Content-Type: application/json' --data-binary '{"cadence":"weekly"}' \
  "$api/dreamer/trigger" | jq -r .outcome)" started
out() { jq -rs 'map(select(.ran)) | last | .out // empty' "$FAKE_AGENT_LOG" 2>/dev/null; }
ran() { [ -n "$(out)" ]; }
wait_for 180 ran || { fail "the round did not run its work"; exit 1; }
said() { sed -n "s/^$1: //p" <<<"$(out)"; }
# What it reads: the closed cards are out of sight, its own identity's in sight.
[[ "$(said bob)" == *"No such file or directory"* ]] || fail "the round read the closed identity's card: $(said bob)"
expect "the closed cards' folder" "$(said cleo)" ""
expect "the person's cards, in sight" "$(said ana)" 1
for step in commit "layer closed" "layer notes" sparse "journey removed" "album emptied" "drafts replaced"; do
  expect "the round's $step" "$(said "$step")" 0
done
[[ "$(said answered)" == *"a card this round did not file"* ]] || fail "the route replaced the answered card: $(said answered)"
[[ "$(said dan)" == *"another identity's card"* ]] || fail "the route replaced another identity's card: $(said dan)"
[[ "$(said big)" == *"at most 64 KiB"* ]] || fail "the route filed a card beyond the bound: $(said big)"
expect "the round's own card" "$(said own)" "filed true"
expect "the round's own card, rewritten" "$(said "own rewritten")" "filed true"
expect "the round's new cards" "$(said many)" "39 filed true"
[[ "$(said "one more")" == *"the most one round may"* ]] || fail "the route filed one card more: $(said "one more")"
# While it runs nothing of it is in the person's tree but the cards the service filed.
expect "the answered card, while it runs" "$(cat "$cards/paid.md")" "${answered%$'\n'}"
expect "another identity's card" "$(sed -n 's/^question: //p' "$registry/dan/questions/dan.md")" '"Dan'"'"'s open question"'

rounds_handed_back 120
g() { git -C "$vault" "$@"; }
on_branch() { g show "HEAD:$1" 2>&1; }
expect "the answered card, on the branch" "$(on_branch Registry/ana-personal/questions/paid.md)" "${answered%$'\n'}"
expect "the answered card" "$(cat "$cards/paid.md")" "${answered%$'\n'}"
g cat-file -e HEAD:Registry/ana-personal/questions/other.md || fail "the round's commit removed the person's card"
[ -f "$cards/other.md" ] || fail "the person's card was removed from the work tree"
expect "the closed identity's card" "$(on_branch Registry/bob/questions/secret.md | sed -n 's/^question: //p')" '"Bob'"'"'s own question"'
tree=$(g ls-tree -r --name-only HEAD)
grep -qE '^(Private|Untracked)/' <<<"$tree" && fail "the round's files reached a closed folder on the branch: $(grep -E '^(Private|Untracked)/' <<<"$tree")"
[ -e "$vault/Private" ] && fail "the round's files reached the closed folder not made yet: $(ls -A "$vault/Private")"
expect "the folder of untracked notes" "$(ls -A "$vault/Untracked")" mine.md
for f in Trip Journey Album Drafts; do
  for kept in "$f/.obsidian/w.json" "$f/CLAUDE.md"; do
    g cat-file -e "HEAD:$kept" 2>/dev/null || fail "the round took $kept off the branch"
    [ -f "$vault/$kept" ] || fail "the round took $kept out of the work tree"
  done
done
for gone in Trip/day1.md Journey/day1.md Album/day1.md Notes/old.md; do
  grep -qx "$gone" <<<"$tree" && fail "$gone is still on the branch"
  [ -e "$vault/$gone" ] && fail "$gone is still in the work tree"
done
expect "the person's drafts" "$(on_branch Drafts/day1.md)" "Drafts, day one"
expect "the round's file over them" "$(on_branch "Sync conflicts/Drafts")" "the round's drafts"
expect "the round's file, in the work tree" "$(cat "$vault/Sync conflicts/Drafts" 2>&1)" "the round's drafts"
# A sparse file bigger than the round's space is not written out.
g cat-file -e HEAD:Notes/huge.md 2>/dev/null && fail "the sparse file reached the branch"
[ -e "$vault/Notes/huge.md" ] && fail "the sparse file was written out: $(du -h --apparent-size "$vault/Notes/huge.md")"
expect "the round's note" "$(on_branch Notes/committed.md)" "the round's note"
expect "the round's layer note" "$(on_branch Notes/layer.md)" "the round's layer note"
expect "the round's edit" "$(on_branch Notes/march.md | tail -n 1)" "an edit"
expect "the round's own card" "$(sed -n 's/^question: //p' "$cards/mine.md")" '"May I archive 2019 and 2020?"'
# The branch, the index and the work tree agree: nothing staged, nothing changed, and the
# person's next `commit -a` records no deletion.
expect "git status" "$(g status --porcelain --untracked-files=no -- Registry Trip Journey Album Drafts Notes "Sync conflicts")" ""
expect "untracked" "$(g status --porcelain --untracked-files=all -- Untracked Private)" "?? Untracked/mine.md"
g fsck --no-dangling --strict >/dev/null 2>&1 || fail "the repository is not whole: $(g fsck --strict 2>&1 | head -n 3)"

# The person is told what was left out and which cards were refused.
takes=$(person_curl -s "$api/dreamer/takes")
left=$(jq -c '[.takes[] | select(.kind == "left_out") | .paths[]] | sort' <<<"$takes")
for p in Registry/ana-personal/questions Registry/bob Private Untracked; do
  jq -e --arg p "$p" 'index($p) != null' <<<"$left" >/dev/null || fail "the person is not told $p was left out: $left"
done
expect "cards refused" "$(jq -c '[.takes[] | select(.kind == "card_refused") | .count, (.paths | length)]' <<<"$takes")" "[4,4]"
expect "sparse" "$(jq -c '[.takes[] | select(.kind == "sparse") | .paths[]]' <<<"$takes")" '["Notes/huge.md"]'
grep -qF "Registry/bob (a closed folder)" "$scratch/err" || fail "the log does not say why the closed folder was left out"

stop_daemon
again_as_unprivileged_user QUOBEL_CHANGE_RULE_TEST_USER "$0" "$bin"
[ "$failures" -eq 0 ] && echo "round change rule ($(id -un)): all checks passed"
exit $((failures > 0))
