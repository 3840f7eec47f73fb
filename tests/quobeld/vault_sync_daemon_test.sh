#!/usr/bin/env bash
# Runs `quobeld daemon` on a vault cloned from a bare remote with pushing on, edits a note and
# asks POST /vault-sync/now: the edit must reach the remote, the report's keys come in their
# order, and the remote's repository stays sound. The vault's branch is stored as git may hold it
# ("<id>", a NUL and more) and its packed references with CRLF line ends, which git cannot read:
# the branch is kept and pushed, the list mended.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"

g() { git -c user.name=Tester -c user.email=tester@example.org -c init.defaultBranch=main "$@"; }

rm -rf "$scratch/vault"
g init -q --bare "$scratch/remote.git"
g clone -q "$scratch/remote.git" "$scratch/vault" 2>/dev/null
mkdir -p "$scratch/vault/Notes"
echo "first" >"$scratch/vault/Notes/a.md"
g -C "$scratch/vault" add -A
g -C "$scratch/vault" commit -qm start
g -C "$scratch/vault" push -q origin HEAD:main
g -C "$scratch/vault" pack-refs --all
start=$(g -C "$scratch/vault" rev-parse HEAD)
sed -i 's/$/\r/' "$scratch/vault/.git/packed-refs"
printf '%s\0and more\n' "$start" >"$scratch/vault/.git/refs/heads/main"

write_onboarded_config '"vault_sync_commit": true, "vault_sync_push": true'
"$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
if ! wait_for_port; then
  fail "the service wrote no daemon.port"
else
  echo "edited through the service" >"$scratch/vault/Notes/a.md"
  # What writers killed between their temporary file and its rename leave (this version's and
  # earlier ones'), under a .gitignore a peer emptied: none of it is ever committed.
  printf '# nothing ignored\n' >"$scratch/vault/.gitignore"
  temporaries=(".claude/settings.json.3c1f0a2b7.app-tmp" ".claude/settings.json.4242-0.tmp"
    "Notes/n.md.Ab12Cd.requeue-tmp" "Notes/intro.md.review-tmp-4242-0" "Notes/a.md.9f8e7d6c1.app-tmp")
  for t in "${temporaries[@]}"; do mkdir -p "$(dirname "$scratch/vault/$t")" && echo partial >"$scratch/vault/$t"; done
  # Asked the moment the port is announced: a worker still starting is waited for, once.
  code=$(curl -s --max-time 290 -o "$scratch/now" -w '%{http_code}' -X POST "http://127.0.0.1:$port/vault-sync/now")
  [ "$code" = 200 ] || fail "/vault-sync/now answered $code: $(cat "$scratch/now")"
  grep -q '^{"outcome":"Synced: this vault and the remote are at the same commit; [0-9]* file(s) left uncommitted.","vault_sync":{"commit_enabled":true,"last_commit_at":' "$scratch/now" ||
    fail "unexpected report: $(cat "$scratch/now")"
  shown=$(g -C "$scratch/remote.git" show main:Notes/a.md 2>&1)
  [ "$shown" = "edited through the service" ] || fail "the remote holds: $shown"
  tree=$(g -C "$scratch/remote.git" ls-tree -r --name-only main)
  for t in "${temporaries[@]}"; do
    grep -qxF "$t" <<<"$tree" && fail "the sync committed the temporary file $t"
  done
  [ -e "$scratch/vault/.git/refs.set-aside" ] && fail "the branch git reads was set aside"
  roots=$(g -C "$scratch/remote.git" rev-list --max-parents=0 main)
  [ "$roots" = "$start" ] || fail "the pushed branch does not grow from the vault's own: roots $roots"
  grep -q $'\r' "$scratch/vault/.git/packed-refs" && fail "packed-refs still holds CRLF line ends"
  grep -q "packed-refs had [0-9]* line(s) ending in a carriage return" "$scratch/err" ||
    fail "the log does not tell of the mended packed-refs"
  g -C "$scratch/vault" fetch -q origin 2>&1 || fail "git itself cannot fetch in the vault"
  author=$(g -C "$scratch/remote.git" log -1 --format=%an main)
  [ "$author" = "quobel daemon" ] || fail "the commit's author is $author"
  # The dry run reads the same vault (the configuration names only the data folder).
  plan=$(curl -s --max-time 60 -X POST "http://127.0.0.1:$port/vault-sync/plan")
  case "$plan" in
  '{"ok":true,"plan":{"conflicts":0,"fetched":true,"files":[],"kind":"up-to-date",'*) ;;
  *) fail "unexpected plan: $plan" ;;
  esac
  # Replies sort their keys, the status record's vault_sync too.
  pull=$(person_curl -s --max-time 60 -X POST "http://127.0.0.1:$port/vault-sync/pull")
  case "$pull" in
  '{"accepted":true,"outcome":"read /status.vault_sync.last_pull_at","vault_sync":{"commit_enabled":true,"last_commit_at":'*'"repo":{"ahead":0,"behind":0,"branch":"main","conflicts":0,"dirty":'*) ;;
  *) fail "unexpected pull answer: $pull" ;;
  esac
  curl -s --max-time 60 "http://127.0.0.1:$port/status" | grep -qF '"repo":{"ahead":0,"behind":0,"branch":"main",' ||
    fail "GET /status does not write vault_sync.repo in key order"
  g -C "$scratch/remote.git" fsck --no-progress >/dev/null 2>&1 || fail "git fsck of the remote failed"
  kill -INT "$pid"
  wait_exit 30
  [ "$rc" = 0 ] || fail "SIGINT: exit code $rc, expected 0"
fi
[ "$failures" = 0 ] && echo "vault sync through the service: ok"
exit "$failures"
