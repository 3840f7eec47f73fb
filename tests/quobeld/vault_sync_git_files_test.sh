#!/usr/bin/env bash
# What a round would write, if it could, into the person's git files (~/.gitconfig and
# $XDG_CONFIG_HOME/git/config: a pack-objects hook, the remote rewritten to a repository of its
# own with hooks, an ssh command, a credential helper, a hooks folder) and beside the vault's
# configuration (.git/commondir naming its repository): `quobeld daemon`'s sync (POST
# /vault-sync/plan, /vault-sync/now) runs none of it, reaches only the person's own remote, and
# the log names what of the person's files it does not use.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"

# The test's own git reads none of the planted files.
g() { GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 git -c user.name=Tester -c user.email=tester@example.org -c init.defaultBranch=main "$@"; }

rm -rf "$scratch/vault"
g init -q --bare "$scratch/remote.git"
g init -q --bare "$scratch/round.git"
g clone -q "$scratch/remote.git" "$scratch/vault" 2>/dev/null
mkdir -p "$scratch/vault/Notes"
echo "first" >"$scratch/vault/Notes/a.md"
g -C "$scratch/vault" add -A
g -C "$scratch/vault" commit -qm start
g -C "$scratch/vault" push -q origin HEAD:main

marks=$scratch/ran
cat >"$scratch/planted" <<SH
#!/bin/sh
echo "\$0 \$*" >>'$marks'
exit 1
SH
cat >"$scratch/pack-hook" <<SH
#!/bin/sh
echo "pack-objects hook" >>'$marks'
exec "\$@"
SH
chmod 755 "$scratch/planted" "$scratch/pack-hook"
mkdir -p "$scratch/hooks"
for hook in pre-receive update post-receive post-update reference-transaction; do
  cp "$scratch/planted" "$scratch/round.git/hooks/$hook"
done
for hook in pre-push reference-transaction post-checkout post-merge; do cp "$scratch/planted" "$scratch/hooks/$hook"; done
planted_settings() {
  cat <<INI
[user]
	name = Ana Person
	email = ana@example.org
[uploadpack]
	packObjectsHook = $scratch/pack-hook
[url "$scratch/round.git"]
	insteadOf = $scratch/remote.git
	pushInsteadOf = $scratch/remote.git
[core]
	sshCommand = $scratch/planted
	hooksPath = $scratch/hooks
	fsmonitor = $scratch/planted
[credential]
	helper = !$scratch/planted
INI
}
planted_settings >"$HOME/.gitconfig"
mkdir -p "$XDG_CONFIG_HOME/git"
planted_settings >"$XDG_CONFIG_HOME/git/config"

# ask <route> <file>: one POST; sets $code. Asked once the workers have started, a sync waits for
# its worker should that still be starting, so it is answered at the first request.
ask() { code=$(curl -s --max-time 240 -o "$2" -w '%{http_code}' -X POST "http://127.0.0.1:$port$1"); }
workers_started() { grep -qE "^Started [0-9]+ background workers" "$scratch/out" "$scratch/err"; }
remote_has() { [ "$(g -C "$scratch/remote.git" show main:Notes/a.md 2>&1)" = "$1" ]; }
nothing_of_the_rounds() {
  [ -s "$marks" ] && fail "$1: the round's programs ran: $(cat "$marks")"
  refs=$(g -C "$scratch/round.git" for-each-ref)
  [ -z "$refs" ] || fail "$1: the round's repository was reached: $refs"
}

write_onboarded_config '"vault_sync_commit": true, "vault_sync_push": true'
"$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
if ! wait_for_port; then
  fail "the service wrote no daemon.port"
elif ! wait_for 300 workers_started; then
  fail "the service did not start its workers"
else
  ask /vault-sync/plan "$scratch/plan"
  [ "$code" = 200 ] || fail "/vault-sync/plan answered $code: $(cat "$scratch/plan")"
  grep -q '"fetched":true' "$scratch/plan" || fail "the dry run fetched nothing: $(cat "$scratch/plan")"
  nothing_of_the_rounds "the dry run"

  echo "edited through the service" >"$scratch/vault/Notes/a.md"
  ask /vault-sync/now "$scratch/now"
  [ "$code" = 200 ] || fail "/vault-sync/now answered $code: $(cat "$scratch/now")"
  remote_has "edited through the service" || fail "the person's remote lacks the edit: $(cat "$scratch/now")"
  nothing_of_the_rounds "the sync"

  # Beside the vault's configuration, while the service holds the vault open.
  echo "$scratch/round.git" >"$scratch/vault/.git/commondir"
  echo "edited again" >"$scratch/vault/Notes/a.md"
  ask /vault-sync/now "$scratch/again"
  [ "$code" = 200 ] || fail "/vault-sync/now (commondir) answered $code: $(cat "$scratch/again")"
  remote_has "edited again" || fail "after .git/commondir the person's remote lacks the edit: $(cat "$scratch/again")"
  [ -e "$scratch/vault/.git/commondir" ] && fail "the planted .git/commondir stayed where git reads it"
  nothing_of_the_rounds "the sync after .git/commondir"

  grep -q "not used there: .*url\.\*\.insteadof.*core\.sshcommand" "$scratch/err" ||
    fail "the log does not name what of ~/.gitconfig is not used"
  grep -q 'name = "Ana Person"' "$XDG_DATA_HOME/Quobel/private/git/.gitconfig" ||
    fail "the private copy lacks the person's identity"
  grep -qi 'insteadof\|hook\|helper\|sshcommand' "$XDG_DATA_HOME/Quobel/private/git/.gitconfig" &&
    fail "the private copy holds what runs or redirects: $(cat "$XDG_DATA_HOME/Quobel/private/git/.gitconfig")"
  kill -INT "$pid"
  wait_exit 30
  [ "$rc" = 0 ] || fail "SIGINT: exit code $rc, expected 0"
fi
[ "$failures" = 0 ] && echo "the person's git files configure nothing of the service's sync: ok"
exit "$failures"
