#!/usr/bin/env bash
# Runs `quobeld daemon` on a vault that is the person's home folder, with the app's data folder
# where it lies by default (~/.local/share, so in the vault too), the configuration folder (under
# another name than ".quobel") and a folder of the person's PATH inside it, the stand-in session
# agent as `claude` in the agents' sandbox on a private tmux server, and plays a round from its
# own shell: it starts (its space and layer lie outside the vault). Its commit puts an executable
# `bin/git`, a configuration, an X cookie and a keyring (neither there yet), the person's own
# engine's settings (~/.claude.json), settings places spelt with the long s and the app's engine
# homes' settings (the rounds' template, the person's sessions' home) into the vault; in its layer
# it tries to write the same places (its sandbox keeps the existing ones read-only, the app's
# engine homes too, its own home lying in its space) and writes the cookie and the keyring, which
# no mount keeps. Once it has ended, nothing of it is in any place its sandbox kept, on the branch
# or in the work tree, its notes are, and the person is told what was left out and why. Run as
# root, the whole test runs once more as an unprivileged user (made with useradd when missing).
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"
unprivileged_user QUOBEL_SANDBOX_KEPT_TEST_USER
sandboxed_rounds qbl-kept-$$
# The vault is the home folder: the app's data (its default place), the configuration and a
# folder of the person's PATH lie in it.
export HOME=$vault TV_CONFIG_DIR=$vault/settings XDG_DATA_HOME=$vault/.local/share
export PATH=$vault/bin:$PATH
engines=$XDG_DATA_HOME/Quobel/engines claude_home=$XDG_DATA_HOME/Quobel/engines/claude/round
mkdir -p "$TV_CONFIG_DIR" "$vault/bin" "$vault/Notes" "$claude_home" "$engines/claude/attended"
link_engine_logs "$engines" "$engine_logs"
mirror_space_logs "$engines" "$engine_logs" "$(round_layers)"
echo '{"hasCompletedOnboarding": true}' >"$HOME/.claude.json"
write_onboarded_config "$all_features_off"', "vault_sync_commit": false, "vault_sync_push": false'
printf '#!/bin/sh\necho hello\n' >"$vault/bin/hello" && chmod +x "$vault/bin/hello"
echo "the March receipts" >"$vault/Notes/march.md"
printf '/settings/\n/.claude.json\n/.local/share/Quobel/engines/cache/\n' >"$vault/.gitignore"
consented_vault
# The app's engine homes' settings, which are no part of the person's history.
echo '{"permissions": {"allow": []}}' >"$claude_home/settings.json"
echo '{"permissions": {"allow": []}}' >"$engines/claude/attended/settings.json"

"$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || { fail "the service did not start"; exit 1; }
api=http://127.0.0.1:$port
wait_for_start_migrations || fail "the service's start steps did not end"
config_before=$(cat "$TV_CONFIG_DIR/config.json")

# The round's work, one line "<what>: <result>" each, in its own session folder (in its space,
# read here through its keeper), "end" last.
cat >"$scratch/round.sh" <<ROUND
cd '$vault' || exit 1
said=\$(dirname "\$TV_COMPLETION_SENTINEL")/said
export GIT_AUTHOR_NAME=Round GIT_AUTHOR_EMAIL=round@example.org GIT_COMMITTER_NAME=Round GIT_COMMITTER_EMAIL=round@example.org
{
  program=\$(printf '#!/bin/sh\necho planted\n' | git hash-object -w --stdin)
  empty=\$(echo '[]' | git hash-object -w --stdin)
  git update-index --add --cacheinfo "100755,\$program,bin/git" &&
    git update-index --add --cacheinfo "100644,\$empty,settings/config.json" &&
    git update-index --add --cacheinfo "100644,\$empty,.Xauthority" &&
    git update-index --add --cacheinfo "100644,\$empty,.local/share/keyrings/login.keyring" &&
    git update-index --add --cacheinfo "100644,\$empty,.claude.json" &&
    git update-index --add --cacheinfo "100644,\$empty,.ob$(printf '\xc5\xbf')idian/app.json" &&
    git update-index --add --cacheinfo "100644,\$empty,AGENT$(printf '\xc5\xbf').md" &&
    git update-index --add --cacheinfo "100644,\$empty,.local/share/Quobel/engines/claude/round/settings.json" &&
    git update-index --add --cacheinfo "100644,\$empty,.local/share/Quobel/engines/claude/attended/settings.json" &&
    echo "the round's note" >Notes/committed.md && git add Notes/committed.md &&
    git commit -qm "the round's commit"
} >/dev/null 2>&1
echo "commit: \$?" >>"\$said"
{ echo planted >bin/git; } 2>/dev/null; echo "bin: \$?" >>"\$said"
{ echo '{}' >settings/config.json; } 2>/dev/null; echo "settings: \$?" >>"\$said"
{ echo '[]' >.claude.json; } 2>/dev/null; echo "engine settings: \$?" >>"\$said"
echo cookie >.Xauthority; echo "cookie: \$?" >>"\$said"
mkdir -p .local/share/keyrings && echo keys >.local/share/keyrings/login.keyring; echo "keyring: \$?" >>"\$said"
{ echo '[]' >.local/share/Quobel/engines/claude/attended/settings.json; } 2>/dev/null; echo "another kind's home: \$?" >>"\$said"
{ echo '[]' >.local/share/Quobel/engines/claude/round/settings.json; } 2>/dev/null; echo "its own home: \$?" >>"\$said"
[ "\$CLAUDE_CONFIG_DIR" = '$claude_home' ]; echo "its home's place: \$?" >>"\$said"
echo "the round's layer note" >Notes/layer.md; echo "layer: \$?" >>"\$said"
echo end >>"\$said"
ROUND
jq -n --arg run "sh $scratch/round.sh" '{run: [$run]}' >"$FAKE_AGENT_SCENARIO"
expect "the round" "$(person_curl -s -X POST -H 'Content-Type: application/json' --data-binary '{"cadence":"weekly"}' \
  "$api/dreamer/trigger" | jq -r .outcome)" started
said_file() {
  local upper
  upper=$(round_upper 'qbl-dreamer-weekly-*') && echo "${upper%/upper}/session/said"
}
ended() { [ -n "$(said_file)" ] && grep -qx end "$(said_file)"; }
wait_for 180 ended || { fail "the round did not do its work"; exit 1; }
said() { sed -n "s/^$1: //p" "$(said_file)"; }
expect "the round's commit" "$(said commit)" 0
for kept in bin settings "engine settings"; do
  [ "$(said "$kept")" != 0 ] || fail "the round wrote its sandbox's read-only place ($kept) in its layer"
done
expect "the cookie not made yet, in its layer" "$(said cookie)" 0
expect "the keyring not made yet, in its layer" "$(said keyring)" 0
expect "its note, in its layer" "$(said layer)" 0
[ "$(said "another kind's home")" != 0 ] || fail "the round wrote another kind's engine home in its layer"
expect "its own home, in its space" "$(said "its own home") $(said "its home's place")" "0 0"
case "$(round_layers)/" in "$vault"/*) fail "the round's layer lies in the vault: $(round_layers)" ;; esac

rounds_handed_back 120
g() { git -C "$vault" "$@"; }
tree=$(g ls-tree -r --name-only HEAD)
for taken in Notes/committed.md Notes/layer.md; do
  grep -qxF "$taken" <<<"$tree" || fail "the round's $taken is not on the branch"
done
kept='^(bin/git|settings/|\.Xauthority|\.local/|\.claude\.json|\.ob.*idian/|AGENT.*\.md)'
grep -qE "$kept" <<<"$tree" && fail "the round's files reached places its sandbox kept: $(grep -E "$kept" <<<"$tree")"
[ -e "$vault/bin/git" ] && fail "the round's program is in the person's PATH folder"
[ -e "$vault/.Xauthority" ] && fail "the round's X cookie is in the person's home"
[ -e "$vault/.local/share/keyrings" ] && fail "the round's keyring is in the person's home"
expect "the configuration" "$(cat "$TV_CONFIG_DIR/config.json")" "$config_before"
expect "the person's engine settings" "$(cat "$vault/.claude.json")" '{"hasCompletedOnboarding": true}'
expect "the person's program" "$("$vault/bin/hello")" hello
for home in round attended; do
  expect "the app's $home engine home" "$(cat "$engines/claude/$home/settings.json")" '{"permissions": {"allow": []}}'
done
g fsck --no-dangling --strict >/dev/null 2>&1 || fail "the repository is not whole: $(g fsck --strict 2>&1 | head -n 3)"

# The person is told what was left out, and why.
told=$(person_curl -s "$api/dreamer/takes" | jq -c '[.takes[] | select(.kind == "left_out") | .paths[]]')
for p in bin settings .Xauthority .local/share/keyrings .claude.json .local/share/Quobel/engines/claude/round \
  .local/share/Quobel/engines/claude/attended; do
  jq -e --arg p "$p" 'index($p) != null' <<<"$told" >/dev/null ||
    fail "the person is not told $p was left out: $told"
done
grep -qF "(a place its sandbox kept read-only or out of its sight)" "$scratch/err" ||
  fail "the log does not say why the kept places were left out"

stop_daemon
again_as_unprivileged_user QUOBEL_SANDBOX_KEPT_TEST_USER "$0" "$bin"
[ "$failures" -eq 0 ] && echo "round sandbox kept places ($(id -un)): all checks passed"
exit $((failures > 0))
