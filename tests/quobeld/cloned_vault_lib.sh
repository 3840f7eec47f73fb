# The temporary vault of the tests whose rounds commit, sourced after daemon_test_lib.sh's
# sandboxed_rounds: cloned from a bare remote ($remote) with the person's first commit pushed, the
# browser hand-over accepted; g is git as the person.
g() { git -c user.name=Ana -c user.email=ana@example.org -c init.defaultBranch=main "$@"; }

remote=$scratch/remote.git
g init -q --bare "$remote"
rmdir "$vault" && g clone -q "$remote" "$vault" 2>/dev/null || fail "no clone"
mkdir -p "$vault/Notes" "$vault/.quobel"
echo '{"acceptedAt": "2026-12-18T10:00:00Z"}' >"$vault/.quobel/browser-handover.json"
echo "the March receipts" >"$vault/Notes/march.md"
g -C "$vault" add -A && g -C "$vault" commit -qm start && g -C "$vault" push -q origin HEAD:main || fail "no remote"
