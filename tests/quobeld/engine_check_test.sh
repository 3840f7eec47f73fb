#!/usr/bin/env bash
# Runs `quobeld daemon` with stand-in `claude`, `codex` and `ollama` programs first on PATH and
# checks POST /verify/engine outcome by outcome: the answer, its absence, sign-in, usage limits,
# the local-model refusals, the Ollama and SwiftLM launches, the account and plan of each
# engine. The stand-ins log their arguments, parent process and backend variables, which shows
# that the question reached the engine as one argument with no shell in between, inside the
# agents' sandbox (bubblewrap is the parent, our network launcher aside). The service's own
# programs (ollama's server, the machine's node and npm) are taken from QUOBEL_PROGRAM_DIRS, never
# PATH. Then `quobeld install-engine` with stand-in `node` and `npm`: the refusal, npm's failure,
# an install that puts `codex` on PATH, one that does not, and the app's own Node.js runtime.
set -uo pipefail
bin=$1
fake_ollama_server=$(readlink -f "$2")
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"
fakes=$(cd "$(dirname "$0")/../common/fakes/engine_check" && pwd)
# The agents' sandbox, which every engine run has for its parent: its first process, by name (the
# session's Landlock fence keeps its program's file out of reach). The sandbox's network launcher,
# our own program that starts the session's bridges and waits for its command, may stand between:
# the stand-ins pass over it (fakes/engine_check/parent), and over nothing else.
sandbox=bwrap

# The stand-ins' own folder: in the engine's, which their sandbox lets them write.
fake=$engine_logs/fake
calls=$fake/calls.jsonl
mkdir -p "$scratch/bin" "$fake" "$scratch/codex"
install_stand_in "$fakes/agent" claude "$scratch/bin"
install_stand_in "$fakes/agent" codex "$scratch/bin"
install_stand_in "$fakes/ollama" ollama "$scratch/bin"
install_stand_in "$fakes/parent" engine-parent "$scratch/bin"
ollama_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
export PATH=$scratch/bin:/usr/bin:/bin QUOBEL_PROGRAM_DIRS=$scratch/bin:/usr/bin:/bin FAKE_ENGINE_DIR=$fake FAKE_OLLAMA_SERVER=$fake_ollama_server
export QUOBEL_OLLAMA_PORTS=$ollama_port CODEX_HOME=$scratch/codex FAKE_ENGINE_PARENT=$scratch/bin/engine-parent
# The sign-in the app holds (what its sign-in step writes); the check's engine works in the
# rounds' homes, where the app copies it.
mkdir -p "$engines/sign-in/claude" "$engines/sign-in/codex"
claude_json=$engines/sign-in/claude/.claude.json
auth=$engines/sign-in/codex/auth.json
question="What is 2+2? Reply with the number only, nothing else."

expect() { [ "$2" = "$3" ] || fail "$1: got [$2], want [$3]"; }
# answer <engine> <exit code> <standard output> [standard error]: what the stand-in does next.
answer() {
  rm -f "$fake/$1".*
  printf '%s' "$2" >"$fake/$1.exit"
  printf '%s' "$3" >"$fake/$1.out"
  printf '%s' "${4:-}" >"$fake/$1.err"
}
config() { # backend model [engine]
  write_onboarded_config "$all_features_off, \"claude_backend\": \"$1\", \"claude_ollama_model\": \"$2\",
    \"claude_swiftlm_model\": \"qwen3-4b-mlx\", \"agent_harness\": \"${3:-claude}\""
}
claude_account() { # organizationType as JSON, or absent
  jq -nc --argjson o "$1" '{oauthAccount: ({emailAddress: "ana@example.com"} + (if $o == null then {} else {organizationType: $o} end))}' \
    >"$claude_json"
}
b64url() { printf '%s' "$1" | base64 -w0 | tr '+/' '-_' | tr -d '='; }
codex_account() { # email plan
  local claims token
  claims=$(jq -nc --arg e "$1" --arg p "$2" '{email: $e, "https://api.openai.com/auth": {chatgpt_plan_type: $p}}')
  token="$(b64url '{"alg":"none"}').$(b64url "$claims").c2ln"
  jq -nc --arg t "$token" '{tokens: {access_token: "at-secret", id_token: $t}}' >"$auth"
}
verify() { curl -s -X POST "$api/verify/engine"; }
# check <name> <jq filter> <want>: one check, its reply through the filter.
check() {
  local got
  got=$(verify)
  expect "$1" "$(jq -c "$2" <<<"$got")" "$3"
}
calls_made() { [ -f "$calls" ] && wc -l <"$calls" || echo 0; }
last_call() { tail -n 1 "$calls" | jq -c "$1"; }

config anthropic ""
claude_account '"claude_pro"'
"$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || fail "the service did not start"
api=http://127.0.0.1:$port

# --- Claude Code, backend anthropic ---
answer claude 0 $'\n4\n'
check "answer" '[.ok, .skipped, .text, .key, .account_email, .account_plan, has("model"), has("error"), has("args")]' \
  '[true,false,"4","verify_engine_ok","ana@example.com","paid",false,false,false]'
expect "onboarding marked" "$(jq -c '[.hasCompletedOnboarding, .oauthAccount.organizationType]' "$claude_home/.claude.json")" \
  '[true,"claude_pro"]'
expect "argv" "$(last_call '.args')" "[\"--permission-mode\",\"auto\",\"--setting-sources\",\"project,local\",\"-p\",\"$question\"]"
expect "no shell between" "$(last_call '.parent')" "\"$sandbox\""
expect "no input" "$(last_call '.stdin')" '"/dev/null"'
expect "agents' folder" "$(last_call '.cwd | endswith("/agent-cwd")')" true
expect "anthropic variables" "$(last_call '.env | [.OLLAMA_HOST, .ANTHROPIC_BASE_URL]')" '["",""]'
grep -q 'verify engine: passed in [0-9]* ms (model -): Asked it something trivial' "$scratch/err" ||
  fail "no passed step line in the log"

# The sessions' doors folder removed under the running service (the runtime folder cleaned): the
# next check makes it again, and the engine in its sandbox answers as before.
doors=("$XDG_RUNTIME_DIR"/quobel-network-*)
[ -d "${doors[0]}" ] || fail "no doors folder in $XDG_RUNTIME_DIR"
rm -rf "${doors[@]}"
check "doors folder gone" '[.ok, .key]' '[true,"verify_engine_ok"]'
[ -d "${doors[0]}" ] || fail "the doors folder was not made again"

while IFS='|' read -r name code out err filter want; do
  answer claude "$code" "$out" "$err"
  check "$name" "$filter" "$want"
done <<'TABLE'
spelled out|0|four||[.ok, .key, .text]|[false,"verify_engine_no_answer","four"]
digit, exit 1|1|4||[.ok, .key]|[false,"verify_engine_no_answer"]
signed out|1||Invalid API key · Please run /login|[.key, .error, .skipped]|["verify_engine_signed_out","Invalid API key · Please run /login",false]
usage limit|1|Working…|You've hit your limit · resets 3pm (Europe/Berlin)|[.key, .args, .message]|["verify_engine_usage_limit",{"reset":"3pm (Europe/Berlin)"},"Your AI subscription has hit its usage limit. It resets 3pm (Europe/Berlin)."]
limit, no time|1|You've hit your limit · resets soon||[.key, has("args")]|["verify_engine_usage_limit_no_time",false]
TABLE

# The account: a plan that is not a paid one turns a failure into the needs-plan outcome.
answer claude 1 "four"
claude_account '"free"'
check "free plan" '[.key, .args, .account_plan]' '["verify_engine_needs_plan",{"email":"ana@example.com"},"none"]'
claude_account null
check "no plan type" '[.key, .account_email, has("account_plan")]' '["verify_engine_no_answer","ana@example.com",false]'
answer claude 1 "" "Please run /login"
claude_account '"free"'
check "signed out stays" '[.key]' '["verify_engine_signed_out"]'

mv "$scratch/bin/claude" "$scratch/claude.away"
check "not installed" '[.ok, .skipped, .key, .account_plan]' '[false,true,"verify_engine_not_installed","none"]'
mv "$scratch/claude.away" "$scratch/bin/claude"
grep -q 'verify engine: skipped after [0-9]* ms (model -): The engine isn' "$scratch/err" || fail "no skipped step line"

# --- local backends ---
before=$(calls_made)
# The configuration's load already clears a cloud model under the local choice, so the check
# finds no local model (its own cloud refusal is tested on the function).
config ollama_local "gpt-oss:120b-cloud"
check "cloud model refused" '[.key, .model, .args, has("account_email")]' \
  '["verify_engine_no_local_model","",{"model":""},false]'
config ollama_local "qwen3 4b; touch $scratch/pwned"
check "model name refused" '[.key, .error]' \
  "[\"verify_engine_could_not_run\",\"the configured model name \`qwen3 4b; touch $scratch/pwned\` is not a valid model name\"]"
expect "nothing ran" "$(calls_made)" "$before"
[ -e "$scratch/pwned" ] && fail "a model name was run"

answer claude 0 "4"
config ollama_cloud "glm-4.6:cloud"
check "through ollama" '[.ok, .model, has("account_email")]' '[true,"glm-4.6:cloud",false]'
expect "ollama launch" "$(tail -n 2 "$calls" | head -n 1 | jq -c '[.name, .args[0:5], .args[-1], .parent, .env.OLLAMA_HOST]')" \
  "[\"ollama\",[\"launch\",\"claude\",\"--model\",\"glm-4.6:cloud\",\"--\"],\"$question\",\"$sandbox\",\"127.0.0.1:$ollama_port\"]"
expect "claude in its place" "$(last_call '[.name, .args[-2:], .parent]')" "[\"claude\",[\"-p\",\"$question\"],\"$sandbox\"]"
grep -q 'ollama: started on demand for the local engine' "$scratch/err" || fail "the local engine was not started"

config swiftlm_local ""
check "through swiftlm" '[.ok, .model]' '[true,"qwen3-4b-mlx"]'
expect "swiftlm variables" "$(last_call '[.env.ANTHROPIC_BASE_URL, .env.CLAUDE_LOCAL_MODEL]')" \
  '["http://127.0.0.1:5413","qwen3-4b-mlx"]'

# --- Codex ---
config anthropic "" codex
before=$(calls_made)
check "codex signed out by its file" '[.key, .skipped, has("account_email")]' '["codex_verify_engine_signed_out",false,false]'
expect "codex not run" "$(calls_made)" "$before"
codex_account bo@example.com plus
answer codex 0 "4"
check "codex answers" '[.ok, .key, .account_email, .account_plan, has("model")]' \
  '[true,"verify_engine_ok","bo@example.com","paid",false]'
expect "codex argv" "$(last_call '[.name, .args, .parent, .stdin]')" \
  "[\"codex\",[\"exec\",\"--skip-git-repo-check\",\"-s\",\"read-only\",\"$question\"],\"$sandbox\",\"/dev/null\"]"
answer codex 1 "" "ERROR: unexpected status 401 Unauthorized: url: https://api.openai.com/v1/responses"
check "codex refused" '[.key, .error]' \
  '["codex_verify_engine_signed_out","ERROR: unexpected status 401 Unauthorized: url: https://api.openai.com/v1/responses"]'
answer codex 1 "" "401 Unauthorized"
check "401 alone" '[.key]' '["verify_engine_no_answer"]'
rm "$scratch/bin/codex"
check "codex not installed" '[.key, .skipped, .message]' \
  '["verify_engine_not_installed",true,"Codex isn'"'"'t installed yet — finish the install step first, then re-run this check."]'

kill "$pid"
wait_exit 30

# --- install-engine ---
# The machine's node and npm in a stand-in system folder ($isys), and on PATH ($ibin): npm runs
# in the agents' sandbox and installs into the app's programs folder, never its own global one.
ibin=$scratch/ibin isys=$scratch/isys
mkdir -p "$ibin" "$isys"
for p in node npm; do install_stand_in "$fakes/$p" "$p" "$ibin" && install_stand_in "$fakes/$p" "$p" "$isys"; done
install() { # expected exit code, then the arguments
  local want=$1
  shift
  PATH=$ibin:/usr/bin:/bin QUOBEL_PROGRAM_DIRS=$isys:/usr/bin:/bin "$bin" install-engine "$@" >"$scratch/i.out" 2>"$scratch/i.err" </dev/null
  expect "install-engine $* exit" "$?" "$want"
}
: >"$calls"
install 2 claude
expect "refusal" "$(cat "$scratch/i.err")" 'install-engine: only `codex` is installed this way (asked for `claude`)'
expect "nothing started" "$(calls_made)$(cat "$scratch/i.out")" 0

echo 243 >"$fake/npm.exit"
install 243 codex
expect "progress" "$(cat "$scratch/i.out")" $'Getting Node.js ready (needed to install Codex)…\nInstalling Codex…\nnpm: installing install -g @openai/codex'
grep -qx 'npm exited exit code: 243' "$scratch/i.err" || fail "no npm exit line: $(cat "$scratch/i.err")"
programs=$engines/programs
expect "npm run" "$(last_call '[.program, .args, .parent, .env.npm_config_prefix]')" \
  "[\"$ibin/npm\",[\"install\",\"-g\",\"@openai/codex\"],\"$sandbox\",\"$programs\"]"

rm "$fake/npm.exit"
install 1 codex
grep -qx 'npm finished, but Codex was not found afterwards.' "$scratch/i.err" || fail "no not-found line"

echo @prefix >"$fake/npm.installs"
install 0 codex
expect "installed" "$(tail -n 1 "$scratch/i.out")" "Codex is installed: $programs/bin/codex"
rm -f "$programs/bin/codex" "$fake/npm.installs"
# npm's own global folder on the person's PATH is not where the app puts the engine it runs.
echo "$ibin" >"$fake/npm.installs"
install 1 codex
[ ! -e "$ibin/codex" ] || fail "npm wrote its own folder on the person's PATH"
rm -f "$fake/npm.installs"

# The app's own runtime: its bin folder leads PATH and takes the install; its npm when it has one.
runtime=$XDG_DATA_HOME/Halvetic/node/runtime
mkdir -p "$runtime/bin"
install_stand_in "$fakes/node" node "$runtime/bin"
install 1 codex
expect "runtime without npm" "$(last_call '[.program, .env.PATH, .env.npm_config_prefix]')" \
  "[\"$ibin/npm\",\"$runtime/bin:$ibin:/usr/bin:/bin\",\"$runtime\"]"
install_stand_in "$fakes/npm" npm "$runtime/bin"
echo "$runtime/bin" >"$fake/npm.installs"
install 0 codex
expect "runtime's npm" "$(last_call '.program')" "\"$runtime/bin/npm\""
expect "installed in the runtime" "$(tail -n 1 "$scratch/i.out")" "Codex is installed: $runtime/bin/codex"

[ "$failures" -eq 0 ] || exit 1
echo "engine check: all passed"
