#!/usr/bin/env bash
# Runs two `quobeld daemon`s, each on a vault and configuration of its own, with rounds on one
# tmux server (the first service's round starts it), the stand-in session agent as `claude`, and
# lets each round's own shell print its environment: each round has its own service's
# environment whole (its configuration folder, data folder and a variable of its own), and none
# of the other service's, whichever service started the server.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"
fakes=$(cd "$(dirname "$0")/../common/fakes" && pwd)

export TMUX_TMPDIR=$scratch/tmux PATH=$scratch/bin:$PATH QUOBEL_TMUX_SOCKET=qbl-shared-$$
export FAKE_AGENT_SCENARIO=$scratch/scenario.json
tmux() { command tmux -L "$QUOBEL_TMUX_SOCKET" "$@"; }
mkdir -p "$TMUX_TMPDIR" "$scratch/bin"
install_stand_in "$fakes/fake_session_agent.py" claude "$scratch/bin"
echo '{"hasCompletedOnboarding": true}' >"$HOME/.claude.json"
echo '{"run": ["env"]}' >"$FAKE_AGENT_SCENARIO"
pids=()
cleanup_services() {
  for p in "${pids[@]}"; do is_own "" "$p" && kill -KILL "$p" 2>/dev/null; done
  cleanup_rounds
}
trap cleanup_services EXIT
expect() { [ "$2" = "$3" ] || fail "$1: got [$2], want [$3]"; }

# start_service <name> <variable=value>...: a service with its own vault, configuration and data
# folder; sets $api. Its round's stand-in logs in the engine cache of the round's own space,
# whose lines are copied to $scratch/<name>/logs (engine_logs.sh).
start_service() {
  local name=$1 service_pid
  shift
  mkdir -p "$scratch/$name/vault/.quobel" "$scratch/$name/config"
  link_engine_logs "$scratch/$name/data/Quobel/engines" "$scratch/$name/logs"
  mirror_space_logs "$scratch/$name/data/Quobel/engines" "$scratch/$name/logs"
  echo '{"acceptedAt": "2026-12-18T10:00:00Z"}' >"$scratch/$name/vault/.quobel/browser-handover.json"
  TV_CONFIG_DIR=$scratch/$name/config write_onboarded_config "$all_features_off"
  sed -i "s|\"tavrin_path\": \"[^\"]*\"|\"tavrin_path\": \"$scratch/$name/vault\"|" "$scratch/$name/config/config.json"
  env "$@" TV_CONFIG_DIR="$scratch/$name/config" XDG_DATA_HOME="$scratch/$name/data" \
    FAKE_AGENT_LOG="$scratch/$name/logs/agent.jsonl" \
    "$bin" daemon --port 0 >"$scratch/$name.out" 2>"$scratch/$name.err" </dev/null &
  service_pid=$!
  pids+=("$service_pid")
  XDG_DATA_HOME=$scratch/$name/data pid=$service_pid wait_for_port ||
    fail "the $name service did not start: $(tail -n 5 "$scratch/$name.err")"
  api=http://127.0.0.1:$port
}
# round_env <name>: what the shell of that service's round printed.
round_env() {
  jq -rs --arg vault "$scratch/$1/vault" \
    '(map(select(.argv and .cwd == $vault)) | last | .id) as $id | map(select(.ran == "env" and .id == $id)) | last | .out // ""' \
    "$scratch/$1/logs/agent.jsonl" 2>/dev/null
}
has_env() { round_env "$1" | grep -q .; }
trigger() { curl -s --max-time 60 -X POST -H 'Content-Type: application/json' --data-binary '{}' "$1/dreamer/trigger"; }

start_service first QB_SERVICE=first QB_ONLY_FIRST=1
expect "first round" "$(trigger "$api" | jq -r .outcome)" started
wait_for 60 has_env first || fail "the first round's shell printed nothing"
start_service second QB_SERVICE=second
expect "second round" "$(trigger "$api" | jq -r .outcome)" started
wait_for 60 has_env second || fail "the second round's shell printed nothing"
[ "$(tmux list-sessions -F '#{session_name}' | grep -c '^qbl-dreamer-narrative-')" -eq 2 ] ||
  fail "the rounds are not on one server: $(tmux list-sessions 2>&1)"

# Each round's variables, as its shell saw them: the first is its own server's, the second
# shares it.
for case in "first QB_SERVICE=first" "first QB_ONLY_FIRST=1" "first TV_CONFIG_DIR=$scratch/first/config" \
  "first XDG_DATA_HOME=$scratch/first/data" "second QB_SERVICE=second" "second QB_ONLY_FIRST=" \
  "second TV_CONFIG_DIR=$scratch/second/config" "second XDG_DATA_HOME=$scratch/second/data"; do
  read -r name pair <<<"$case"
  got=$(round_env "$name" | grep "^${pair%%=*}=" || true)
  want=$([ -n "${pair#*=}" ] && echo "$pair")
  expect "$name round's ${pair%%=*}" "$got" "$want"
done
# tmux still gives the pane its own terminal.
expect "second round's TERM" "$(round_env second | grep -c '^TERM=\(screen\|tmux\)')" 1

for pid in "${pids[@]}"; do stop_daemon; done
pids=()
[ "$failures" -eq 0 ] && echo "shared tmux environment: all checks passed"
exit $((failures > 0))
