#!/usr/bin/env bash
# Runs `quobeld daemon` with stand-in `claude` and `codex` programs on PATH and a private tmux
# server, and checks the engine screens' routes: set-up state, account and plan, the engines
# overview and its suggested choice (all read from the sign-in the app holds, and the first run
# from the rounds' Claude Code home), Claude Code's prepared state file in that home, the engine
# change (refused while one of this vault's round sessions runs), the consent reading, and
# sign-out through each engine's own logout (done, failed, kept API key, hanging, not installed)
# run on the held sign-in. No token of the account files may reach a reply or the service's log.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"
fakes=$(cd "$(dirname "$0")/../common/fakes/agent_logout" && pwd)

export TMUX_TMPDIR=$scratch/tmux PATH=$scratch/bin:/usr/bin:/bin QUOBEL_TMUX_SOCKET=qbl-engines-$$
export CODEX_HOME=$scratch/codex
tmux() { command tmux -L "$QUOBEL_TMUX_SOCKET" "$@"; }
mkdir -p "$TMUX_TMPDIR" "$scratch/bin" "$CODEX_HOME"
install_stand_in "$fakes/claude" claude "$scratch/bin"
install_stand_in "$fakes/codex" codex "$scratch/bin"
# Every tmux call, the service's too, is counted in tmux-calls: the service takes tmux from the
# system's program folders (never PATH), stood in by QUOBEL_PROGRAM_DIRS.
export QUOBEL_PROGRAM_DIRS=$scratch/bin:/usr/bin:/bin
printf '#!/bin/sh\necho "$*" >>%q\nexec /usr/bin/tmux "$@"\n' "$scratch/tmux-calls" >"$scratch/bin/tmux"
chmod +x "$scratch/bin/tmux"
cleanup_all() { tmux kill-server 2>/dev/null; cleanup; }
trap cleanup_all EXIT
vault=$scratch/vault
# The sign-in the app holds (what its sign-in step writes).
held=$engines/sign-in
mkdir -p "$held/claude" "$held/codex" "$engines/claude/steps"
claude_json=$held/claude/.claude.json
auth=$held/codex/auth.json
# The first-run state the set-up steps leave, where the app judges its first run.
home_json=$engines/claude/steps/.claude.json
replies=$scratch/replies
: >"$replies"

engine() { # claude|codex: the configured engine, not yet confirmed
  write_onboarded_config "$all_features_off, \"agent_harness\": \"$1\""
}
engine claude
"$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || fail "the service did not start"
api=http://127.0.0.1:$port

get() { person_curl -s "$api$1" | tee -a "$replies"; }
post() { person_curl -s -X POST -H 'Content-Type: application/json' --data-binary "${2:-}" "$api$1" | tee -a "$replies"; }
expect() { [ "$2" = "$3" ] || fail "$1: got [$2], want [$3]"; }
b64url() { printf '%s' "$1" | base64 -w0 | tr '+/' '-_' | tr -d '='; }
id_token() { # claims JSON
  printf '%s.%s.%s' "$(b64url '{"alg":"none"}')" "$(b64url "$1")" "c2lnLXNlY3JldC10b2tlbg"
}
codex_account() { # email plan: auth.json with tokens and an id token carrying them
  jq -nc --arg t "$(id_token "$(jq -nc --arg e "$1" --arg p "$2" '{email: $e, "https://api.openai.com/auth": {chatgpt_plan_type: $p}}')")" \
    '{tokens: {access_token: "at-secret-token", refresh_token: "rt-secret-token", id_token: $t}}' >"$auth"
}
claude_account() { # organizationType as JSON
  jq -nc --argjson o "$1" '{hasCompletedOnboarding: true, oauthAccount: {emailAddress: "  ana@example.com ", organizationType: $o},
    primaryApiKey: "sk-secret-token"}' >"$claude_json"
}

# --- account and set-up state: Claude Code ---
while IFS='|' read -r org email plan; do
  claude_account "$org"
  got=$(get /agent/account)
  expect "claude account $org" "$(jq -c '[.engine, .signed_in, .account_email, .account_plan, has("ok")]' <<<"$got")" \
    "[\"claude\",true,$email,$plan,false]"
done <<'TABLE'
"  claude_pro "|"ana@example.com"|"paid"
"claude_max"|"ana@example.com"|"paid"
"api"|"ana@example.com"|"none"
"   "|"ana@example.com"|null
7|"ana@example.com"|null
TABLE
expect "same handler" "$(get /claude/account)" "$(get /agent/account)"
rm -f "$claude_json"
expect "claude signed out" "$(get /agent/account | jq -c .)" '{"engine":"claude","signed_in":false}'

rm -f "$claude_json"
while IFS='|' read -r content want; do
  if [ "$content" = none ]; then rm -f "$home_json"; else printf '%s' "$content" >"$home_json"; fi
  got=$(get /agent/setup-state)
  expect "setup-state $content" "$(jq -c '[.ok, .engine, .file_present, .onboarding_complete, .oauth_present]' <<<"$got")" "$want"
done <<'TABLE'
none|[true,"claude",false,false,false]
not json|[true,"claude",false,false,false]
{"hasCompletedOnboarding":"true"}|[true,"claude",true,false,false]
{"hasCompletedOnboarding":true,"oauthAccount":{}}|[true,"claude",true,true,false]
[]|[true,"claude",true,false,false]
TABLE
# The sign-in is the held one's, never what the rounds' home says.
echo '{"oauthAccount":{}}' >"$claude_json"
expect "setup-state held" "$(get /agent/setup-state | jq -c '[.file_present, .onboarding_complete, .oauth_present]')" \
  '[true,false,true]'
expect "same handler" "$(get /claude/setup-state)" "$(get /agent/setup-state)"

# --- the engines overview ---
while IFS='|' read -r claude codex want; do
  if [ "$claude" = none ]; then rm -f "$claude_json"; else printf '%s' "$claude" >"$claude_json"; fi
  if [ "$codex" = none ]; then rm -f "$auth"; else printf '%s' "$codex" >"$auth"; fi
  got=$(get /agent/engines)
  expect "engines $claude / $codex" "$(jq -c '[.claude_signed_in, .codex_signed_in, .choice, .engine, .chosen, has("ok")]' <<<"$got")" "$want"
done <<'TABLE'
{"oauthAccount":{}}|none|[true,false,"claude","claude",false,false]
none|none|[false,false,"ask","claude",false,false]
[]|none|[null,false,"waiting","claude",false,false]
{"oauthAccount":{}}|{"OPENAI_API_KEY":"sk-x"}|[true,true,"ask","claude",false,false]
{}|{"tokens":{"access_token":"a"}}|[false,true,"codex","claude",false,false]
{}|{"OPENAI_API_KEY":""}|[false,false,"ask","claude",false,false]
{}|not json|[false,null,"waiting","claude",false,false]
TABLE

# --- account and set-up state: Codex ---
engine codex
echo '{"OPENAI_API_KEY":"sk-key-secret-token"}' >"$auth"
expect "codex key only" "$(get /agent/account | jq -c .)" '{"engine":"codex","signed_in":true}'
expect "codex key setup" "$(get /agent/setup-state | jq -c '[.engine, .file_present, .onboarding_complete, .oauth_present]')" \
  '["codex",true,true,true]'
for row in pro:paid plus:paid enterprise:paid free:none Pro:null weird:null; do
  codex_account bo@example.com "${row%%:*}"
  expect "codex plan $row" "$(get /agent/account | jq -c '[.signed_in, .account_email, .account_plan]')" \
    "[true,\"bo@example.com\",$([ "${row#*:}" = null ] && echo null || echo "\"${row#*:}\"")]"
done
rm -f "$auth"
expect "codex signed out" "$(get /agent/account | jq -c .)" '{"engine":"codex","signed_in":false}'
expect "codex no file" "$(get /agent/setup-state | jq -c '[.file_present, .onboarding_complete, .oauth_present]')" '[false,false,false]'

# --- engine change ---
tag=$(python3 -c 'import sys
h = 0xcbf29ce484222325
for b in sys.argv[1].encode(): h = ((h ^ b) * 0x100000001b3) & 0xffffffffffffffff
print("v%08x" % (((h >> 32) ^ h) & 0xffffffff))' "$vault")
tmux new-session -d -s "qbl-dreamer-weekly-$tag-100" sleep 600 || fail "the round session did not start"
got=$(post /agent/engine '"claude"')
expect "change refused" "$(jq -c . <<<"$got")" '{"error":"End this vault'"'"'s running sessions before changing AI engine","ok":false}'
expect "harness kept" "$(jq -r '.agent_harness, .agent_harness_chosen // false' "$TV_CONFIG_DIR/config.json" | tr '\n' ' ')" "codex false "
grep -q list-sessions "$scratch/tmux-calls" || fail "the change did not list the sessions"
# The same engine only confirms it: no running session is looked for. (Other parts of the service
# read the round's screen whenever they look, so only the listing is the change's own call.)
: >"$scratch/tmux-calls"
expect "same engine" "$(post /agent/engine '{"codex":null}' | jq -c .)" '{"engine":"codex","ok":true}'
grep -q list-sessions "$scratch/tmux-calls" && fail "the same engine listed the sessions: $(cat "$scratch/tmux-calls")"
expect "chosen" "$(jq -r .agent_harness_chosen "$TV_CONFIG_DIR/config.json")" true
for body in '"gemini"' '"Claude"' '{"claude":1}'; do
  code=$(person_curl -s -o /dev/null -w '%{http_code}' -X POST -H 'Content-Type: application/json' --data "$body" "$api/agent/engine")
  expect "engine $body" "$code" 422
done
tmux kill-server
expect "change allowed" "$(post /agent/engine '"claude"' | jq -c .)" '{"engine":"claude","ok":true}'
expect "harness saved" "$(jq -r '.agent_harness' "$TV_CONFIG_DIR/config.json")" claude

# --- prepare and consent ---
rm -f "$home_json"
expect "prepare" "$(post /claude/prepare | jq -c .)" '{"ok":true}'
cwd=$(find "$XDG_DATA_HOME" -type d -name agent-cwd | head -n 1)
[ -n "$cwd" ] || fail "no agent-cwd folder"
expect "prepared" "$(jq -c --arg a "$cwd" --arg v "$vault" \
  '[.projects[$a].hasTrustDialogAccepted, .projects[$v].hasTrustDialogAccepted, .fullscreenUpsellSeenCount, .hasCompletedOnboarding]' "$home_json")" \
  '[true,true,99,true]'
first=$(cat "$home_json")
post /claude/prepare >/dev/null
expect "second prepare" "$(cat "$home_json")" "$first"
[ ! -e "$HOME/.claude.json" ] || fail "the person's own ~/.claude.json was made"
expect "consent" "$(get /consent | jq -c .)" '{"answered":false,"ok":true,"required":true}'
mkdir -p "$vault/.quobel"
echo '{"acceptedAt":"2026-01-01T00:00:00Z"}' >"$vault/.quobel/browser-handover.json"
expect "consent given" "$(get /consent | jq -c .answered)" true

# --- sign-out ---
signout() { post /agent/sign-out | jq -c .; }
claude_account '"claude_pro"'
expect "claude sign-out" "$(signout)" '{"ok":true,"signed_out":true}'
expect "claude gone" "$(get /claude/account | jq -c .signed_in)" false
claude_account '"claude_pro"'
echo fail >"$HOME/.fake-logout-mode"
expect "claude failed" "$(signout)" '{"ok":false,"signed_out":false}'
grep -qF "[claude] auth logout: status=exit code: 1 signed_out=false" "$scratch/err" || fail "no logout line for exit code 1"
engine codex
codex_account bo@example.com pro
rm -f "$HOME/.fake-logout-mode"
expect "codex sign-out" "$(post /claude/sign-out | jq -c .)" '{"ok":true,"signed_out":true}'
expect "codex gone" "$(get /agent/account | jq -c .signed_in)" false
echo '{"OPENAI_API_KEY":"sk-key-secret-token","tokens":{"access_token":"at-secret-token"}}' >"$auth"
echo keep_key >"$HOME/.fake-logout-mode"
expect "codex key kept" "$(signout)" '{"ok":true,"signed_out":false}'
echo hang >"$HOME/.fake-logout-mode"
start=$(now_ms)
expect "codex hang" "$(signout)" '{"error":"codex logout did not finish in 20 s","ok":false}'
took=$(($(now_ms) - start))
[ "$took" -ge 19000 ] && [ "$took" -lt 60000 ] || fail "the hanging logout was answered after $took ms"
# It signed out in the agents' sandbox: what must be gone is every process of its namespace.
hung=$(cat "$held/codex/.fake-logout-pid" 2>/dev/null)
[ -n "$hung" ] || fail "the hanging stand-in did not start"
[ "$hung" != "$(readlink "/proc/$pid/ns/pid")" ] || fail "the sign-out ran outside the agents' sandbox"
in_hung_ns() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/ns/pid" 2>/dev/null)" = "$hung" ] && ! grep -qs '^State:.*Z' "$p/status" && return 0
  done
  return 1
}
hung_ns_empty() { ! in_hung_ns; }
wait_for 10 hung_ns_empty || fail "the hanging stand-in still runs"
rm "$scratch/bin/codex"
expect "no codex" "$(signout)" '{"error":"Codex is not installed","ok":false}'
engine claude
rm "$scratch/bin/claude"
expect "no claude" "$(signout)" '{"error":"Claude Code is not installed","ok":false}'

# --- no token anywhere ---
for token in at-secret-token rt-secret-token sk-secret-token sk-key-secret-token c2lnLXNlY3JldC10b2tlbg; do
  grep -qF "$token" "$replies" && fail "a reply carried $token"
  grep -rqF --exclude-dir=engines "$token" "$scratch/err" "$scratch/out" "$XDG_DATA_HOME" && fail "a log carried $token"
done

exit $((failures > 0))
