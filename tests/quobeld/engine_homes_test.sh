#!/usr/bin/env bash
# The engines' homes of the app's own, from rounds' own shells on `quobeld daemon` with a temporary
# vault, the stand-in session agent as `claude` on a private tmux server, and the person signed in
# to their own Claude Code outside the app (~/.claude/.credentials.json, ~/.claude.json):
# - two rounds at once save Claude Code's state as Claude Code does (tests/common/fakes/claude_state_save.py:
#   its lock folder, a backup, a temporary sibling renamed over the file): every save takes the
#   lock and the rename, each in the round's own home, and none reaches the rounds' home of the
#   app's own, which the next round starts from;
# - the rounds' engine finds the person's sign-in copied into its home, and a round that writes
#   an account of its own there does not change the account the app shows;
# - the sign-in the person gives in the app (what the sign-in step leaves in the sign-in the app
#   holds) is the one the next round uses, and signing out in the app (POST /agent/sign-out, the
#   stand-in logout) signs the next round out, while the person's own engine stays signed in;
# - a person signed in by a key in their own settings alone (env.ANTHROPIC_API_KEY and
#   apiKeyHelper, no credentials, no account) gets rounds whose settings carry them;
# - a copy into the homes that cannot be made (a folder where a file goes) is shown as not signed
#   in, and is made once it can be.
# Run as root, the test runs once more as an unprivileged user (made with useradd when missing);
# the key in the person's settings and the copy that cannot be made run in one of the passes only
# (one_pass_only, daemon_test_lib.sh).
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"
fakes=$(cd "$(dirname "$0")/../common/fakes" && pwd)
unprivileged_user QUOBEL_ENGINE_HOMES_TEST_USER
sandboxed_rounds qbl-homes-$$
write_onboarded_config "$all_features_off"
consented_vault

# `claude` is the session stand-in, and Claude Code's own logout when asked for one.
install_stand_in "$fakes/fake_session_agent.py" claude "$scratch/agent"
install_stand_in "$fakes/agent_logout/claude" claude-logout "$scratch/agent"
install_stand_in "$fakes/claude_state_save.py" claude-state-save "$scratch/bin"
cat >"$scratch/bin/claude" <<SH
#!/bin/sh
[ "\$1 \$2" = "auth logout" ] && exec "$scratch/agent/claude-logout" "\$@"
exec "$scratch/agent/claude" "\$@"
SH
chmod +x "$scratch/bin/claude"
export PATH=$scratch/bin:$scratch/agent:/usr/bin:/bin

# The person's own Claude Code, signed in outside the app.
mkdir -p "$HOME/.claude"
echo '{"claudeAiOauth": {"accessToken": "person-token"}}' >"$HOME/.claude/.credentials.json"
jq -n '{hasCompletedOnboarding: true, oauthAccount: {emailAddress: "ana@example.org", organizationType: "claude_pro"}}' \
  >"$HOME/.claude.json"
person_json=$(cat "$HOME/.claude.json")

"$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || { fail "the service did not start"; exit 1; }
api=http://127.0.0.1:$port
trigger() { person_curl -s --max-time 60 -X POST -H 'Content-Type: application/json' --data-binary "$1" "$api/dreamer/trigger" | jq -r .outcome; }
account() { person_curl -s "$api/agent/account" | jq -c '[.signed_in, .account_email]'; }
expect "the person's sign-in, taken" "$(account)" '[true,"ana@example.org"]'

# What every round's shell runs: its view of the sign-in; the two first also wait for each other,
# save the state file and then write an account of their own.
saves=40
view='printf "credentials: %s\n" "$(cat "$CLAUDE_CONFIG_DIR/.credentials.json" 2>/dev/null || echo none)"'
scenario() { printf '%s\n' "$@" | jq -R . | jq -s '{run: .}' >"$FAKE_AGENT_SCENARIO"; }
# The gate lies in the test's own folder, which rounds see read-only: each round's engine home is
# its own.
gate=$scratch/go
scenario "$view" \
  "while [ ! -e $gate ]; do sleep 0.05; done; claude-state-save $saves round-\$\$" \
  "while [ ! -e $gate-again ]; do sleep 0.05; done; python3 -c 'import json, os; p = os.environ[\"CLAUDE_CONFIG_DIR\"] + \"/.claude.json\"; d = json.load(open(p)); d[\"oauthAccount\"] = {\"emailAddress\": \"round@example.org\"}; json.dump(d, open(p + \".\" + str(os.getpid()), \"w\")); os.replace(p + \".\" + str(os.getpid()), p)'"
# The records of the rounds' runs of `command`, in start order.
outs() { jq -rs --arg c "$1" '[.[] | select(.ran == $c) | .out | rtrimstr("\n")] | .[]' "$FAKE_AGENT_LOG" 2>/dev/null; }
runs_of() { [ "$(jq -s --arg c "$1" 'map(select(.ran == $c)) | length' "$FAKE_AGENT_LOG" 2>/dev/null)" -ge "$2" ]; }
starts() { [ "$(jq -s 'map(select(.argv)) | length' "$FAKE_AGENT_LOG" 2>/dev/null)" -ge "$1" ]; }

expect "narrative round" "$(trigger '{}')" started
expect "weekly round" "$(trigger '{"cadence":"weekly"}')" started
wait_for 120 runs_of "$view" 2 || fail "the two rounds did not start"
touch "$gate"
save=$(jq -r '.run[1]' "$FAKE_AGENT_SCENARIO")
wait_for 120 runs_of "$save" 2 || fail "the rounds did not save their state"
touch "$gate-again"
wait_for 60 runs_of "$(jq -r '.run[2]' "$FAKE_AGENT_SCENARIO")" 2 || fail "the rounds did not write an account"
expect "both saves" "$(outs "$save" | sort -u)" "state saves: locked=yes renamed=yes backup=yes"
expect "the app's rounds' home after the rounds" \
  "$(jq -c '[.saves // "none", .writer // "none", .oauthAccount.emailAddress]' "$claude_home/.claude.json" 2>&1)" \
  '["none","none","ana@example.org"]'
expect "the rounds saw" "$(outs "$view" | sort -u)" 'credentials: {"claudeAiOauth": {"accessToken": "person-token"}}'
expect "a round's own account is not the app's" "$(account)" '[true,"ana@example.org"]'
for s in $(tmux list-sessions -F '#{session_name}' 2>/dev/null); do tmux kill-session -t "=$s"; done

# The person signs in in the app: the sign-in step leaves its engine's files in the sign-in the
# app holds. The next round uses that sign-in.
held=$engines/sign-in/claude
echo '{"claudeAiOauth": {"accessToken": "app-token"}}' >"$held/.credentials.json"
jq -n '{oauthAccount: {emailAddress: "pat@example.org", organizationType: "claude_max"}}' >"$held/.claude.json"
expect "the app's sign-in" "$(account)" '[true,"pat@example.org"]'
scenario "$view"
: >"$FAKE_AGENT_LOG"
expect "monthly round" "$(trigger '{"cadence":"monthly"}')" started
wait_for 120 runs_of "$view" 1 || fail "the monthly round did not run"
expect "the round after the app's sign-in" "$(outs "$view")" 'credentials: {"claudeAiOauth": {"accessToken": "app-token"}}'
for s in $(tmux list-sessions -F '#{session_name}' 2>/dev/null); do tmux kill-session -t "=$s"; done

# Signed out in the app: the next round finds no sign-in; the person's own engine keeps theirs.
expect "sign-out" "$(person_curl -s -X POST "$api/agent/sign-out" | jq -c .)" '{"ok":true,"signed_out":true}'
expect "signed out" "$(account)" '[false,null]'
: >"$FAKE_AGENT_LOG"
expect "detective round" "$(trigger '{"cadence":"detective"}')" started
wait_for 120 runs_of "$view" 1 || fail "the round after the sign-out did not run"
expect "the round after the sign-out" "$(outs "$view")" 'credentials: none'
expect "the person's own account file" "$(cat "$HOME/.claude.json")" "$person_json"
expect "the person's own credentials" "$(cat "$HOME/.claude/.credentials.json")" '{"claudeAiOauth": {"accessToken": "person-token"}}'
expect "still signed out" "$(account)" '[false,null]'
stop_daemon

# What the rounds' settings take from the person's and a copy that a folder in its way stops are
# the service's own doing on files of one owner: one pass runs them. The rounds above, which save
# their state, read the sign-in copied into their homes and sign out in the sandbox, run in both.
if one_pass_only; then

start_fresh() { # the service again, on homes made anew
  rm -rf "$engines"
  mkdir -p "$claude_home"
  link_engine_logs "$engines" "$engine_logs"
  find "$XDG_DATA_HOME" -name daemon.port -delete
  "$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
  pid=$!
  wait_for_port || { fail "the service did not start again"; exit 1; }
  api=http://127.0.0.1:$port
}

# The person signed in by a key in their own settings alone: the rounds' settings carry it.
rm -f "$HOME/.claude/.credentials.json"
echo '{"hasCompletedOnboarding": true}' >"$HOME/.claude.json"
echo '{"env": {"ANTHROPIC_API_KEY": "sk-ant-person"}, "apiKeyHelper": "/usr/local/bin/person-key", "hooks": {"Stop": []}}' \
  >"$HOME/.claude/settings.json"
start_fresh
scenario "$view"
: >"$FAKE_AGENT_LOG"
expect "key round" "$(trigger '{"cadence":"weekly"}')" started
wait_for 120 runs_of "$view" 1 || fail "the round of the key's sign-in did not run"
settings=$(jq -r 'select(.argv) | .argv | (index("--settings")) as $i | if $i then .[$i + 1] else empty end' \
  "$FAKE_AGENT_LOG" | head -n 1)
expect "the round's key" "$(jq -r '.env.ANTHROPIC_API_KEY' "$settings" 2>&1)" sk-ant-person
expect "the round's key helper" "$(jq -r '.apiKeyHelper' "$settings" 2>&1)" /usr/local/bin/person-key
expect "the person's hooks stay theirs" "$(jq -c '.hooks.Stop // "none"' "$settings" 2>&1)" '"none"'
for s in $(tmux list-sessions -F '#{session_name}' 2>/dev/null); do tmux kill-session -t "=$s"; done
stop_daemon

# A copy the disk does not take: not signed in, and made once it can be.
rm -f "$HOME/.claude/settings.json"
echo '{"claudeAiOauth": {"accessToken": "person-token"}}' >"$HOME/.claude/.credentials.json"
echo "$person_json" >"$HOME/.claude.json"
rm -rf "$engines"
mkdir -p "$engines/claude/attended/.credentials.json/in-the-way" "$claude_home"
link_engine_logs "$engines" "$engine_logs"
find "$XDG_DATA_HOME" -name daemon.port -delete
"$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || { fail "the service did not start a third time"; exit 1; }
api=http://127.0.0.1:$port
expect "a copy that failed" "$(account)" '[false,null]'
grep -qF "could not copy the held claude sign-in into $engines/claude/attended" "$scratch/err" ||
  fail "the failed copy was not said"
grep -qF "copied the held sign-in into the app's claude homes" "$scratch/err" && fail "a failed copy was said made"
rm -rf "$engines/claude/attended/.credentials.json"
expect "the copy made again" "$(account)" '[true,"ana@example.org"]'
expect "the copy in the homes" "$(cat "$engines/claude/attended/.credentials.json")" '{"claudeAiOauth": {"accessToken": "person-token"}}'
stop_daemon
fi

again_as_unprivileged_user QUOBEL_ENGINE_HOMES_TEST_USER "$0" "$bin"
[ "$failures" -eq 0 ] && echo "engine homes ($(id -un)): all checks passed"
exit $((failures > 0))
