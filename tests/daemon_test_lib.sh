# Shared by the black-box tests of `quobeld daemon`, sourced at their start: a scratch folder
# removed at exit (with the service still running, if any, in $pid), failure counting, an
# environment that points every folder of the service into the scratch folder, and waits.

# shellcheck source=tests/own_processes.sh
source "$(dirname "${BASH_SOURCE[0]}")/own_processes.sh"
scratch=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && is_own "" "$pid" && kill -KILL "$pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
# For tests that run rounds, in place of the trap above: the event-stream reader in $events_pid
# and the test's private tmux server (its own `tmux` function, defined before, names the socket)
# end before the scratch folder goes.
events_pid=
cleanup_rounds() {
  [ -n "$events_pid" ] && kill "$events_pid" 2>/dev/null
  tmux kill-server 2>/dev/null
  cleanup
}
failures=0
fail() {
  echo "FAIL: $*" >&2
  [ -f "$scratch/err" ] && sed 's/^/  stderr: /' "$scratch/err" >&2
  failures=$((failures + 1))
}

export HOME=$scratch/home XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/xdg-config
export TV_CONFIG_DIR=$scratch/config
# ~/.claude: the engine's own folder, where the stand-in agents write their logs from inside a
# session (the rest of the file system is read-only there).
mkdir -p "$HOME/.claude" "$TV_CONFIG_DIR" "$scratch/vault"
unset SPDLOG_LEVEL TAVRIN_APP_NAME TAVRIN_BUNDLE_ID OLLAMA_HOST QUOBEL_WHISPER_MODEL_MIRROR

# Milliseconds since the epoch from bash's own clock: the waits below read it twenty times a
# second, and a `date` for each read is a process more on a loaded machine.
now_ms() {
  local t=${EPOCHREALTIME/[.,]/}
  echo $((t / 1000))
}

# person_curl <curl arguments...>: curl as the person's app calls the service, with the person's
# token from the private folder (the service makes it at its start); a plain curl is a round's.
person_curl() { curl -H "X-Quobel-Person: $(cat "$XDG_DATA_HOME/Quobel/private/person-token" 2>/dev/null)" "$@"; }

# The configuration's "features" member with every switch off, for write_onboarded_config.
all_features_off='"features": {"capture_voice_memos": false, "capture_photos": false, "capture_videos": false,
  "caption_photos": false, "transcribe_audio": false, "capture_time_logs": false, "time_reporting": false,
  "claude_code": false, "generate_rollups": false, "capture_breadcrumbs": false}'

# wait_for_port: sets $port_file and $port once daemon.port names a port; false on timeout or exit.
wait_for_port() {
  port_file= port=
  for _ in $(seq 1 600); do
    port_file=$(find "$XDG_DATA_HOME" -name daemon.port 2>/dev/null | head -n 1)
    if [ -n "$port_file" ]; then
      port=$(cat "$port_file")
      [[ "$port" =~ ^[0-9]+$ ]] && return 0
    fi
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# wait_for <seconds> <command...>: true once the command succeeds; false on timeout or exit.
wait_for() {
  local deadline=$((${EPOCHREALTIME/[.,]/} + $1 * 1000000))
  shift
  until "$@"; do
    ((${EPOCHREALTIME/[.,]/} < deadline)) || return 1
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.05
  done
}

# wait_exit <seconds>: sets $rc to the exit code, 124 when the process outlives the limit.
wait_exit() {
  local deadline=$((${EPOCHREALTIME/[.,]/} + $1 * 1000000))
  while kill -0 "$pid" 2>/dev/null && ((${EPOCHREALTIME/[.,]/} < deadline)); do sleep 0.05; done
  if kill -0 "$pid" 2>/dev/null; then
    rc=124
  else
    wait "$pid"
    rc=$?
  fi
  pid=
}

# An onboarded configuration: a data folder and an active identity. An argument adds members
# (for example a "features" object). The file is renamed into place, so a running service never
# reads half of it.
write_onboarded_config() {
  cat >"$TV_CONFIG_DIR/config.json.new" <<JSON
{
  "onboarding_complete": true,
  "onboarding_step": 0,
  "tavrin_path": "$scratch/vault",
  "selected_assets": [],
  "photos_permission_granted": false,
  "full_disk_access_granted": false,
  "identities": [{"id": "ana-personal", "display_name": "Ana (Personal)", "created_at": "2024-01-01T00:00:00+00:00"}],
  "active_identity_id": "ana-personal"${1:+,
  $1}
}
JSON
  mv "$TV_CONFIG_DIR/config.json.new" "$TV_CONFIG_DIR/config.json"
}

# install_fake_wirrel <source tree>: the stand-in speech engine as `wirrel` in $scratch/bin,
# playing the script the test writes to $scratch/wirrel.json, and the model file the service
# looks for. The system's interpreter starts at once, whatever shims PATH holds.
install_fake_wirrel() {
  mkdir -p "$scratch/bin" "$XDG_DATA_HOME/Halvetic/models"
  printf '#!/bin/sh\nFAKE_WIRREL_SCRIPT=%s exec /usr/bin/python3 %s "$@"\n' "$scratch/wirrel.json" \
    "$1/tests/fakes/fake_wirrel.py" >"$scratch/bin/wirrel"
  chmod +x "$scratch/bin/wirrel"
  echo model >"$XDG_DATA_HOME/Halvetic/models/ggml-tiny.en.bin"
}

# stop_daemon: ends the service in $pid with SIGTERM; fails when it outlives 30 seconds.
stop_daemon() {
  kill -TERM "$pid"
  wait_exit 30
  [ "$rc" -eq 124 ] && fail "the service did not stop"
}

# private_tmux_rounds <server name>: agent rounds on a private tmux server (QUOBEL_TMUX_SOCKET,
# under $scratch/tmux, ended with the test) with the stand-in session agent as `claude` on PATH;
# `tmux` then talks to that server.
private_tmux_rounds() {
  export TMUX_TMPDIR=$scratch/tmux PATH=$scratch/bin:$PATH QUOBEL_TMUX_SOCKET=$1
  mkdir -p "$TMUX_TMPDIR" "$scratch/bin"
  ln -s "$(cd "$(dirname "${BASH_SOURCE[0]}")/fakes" && pwd)/fake_session_agent.py" "$scratch/bin/claude"
  echo '{"hasCompletedOnboarding": true}' >"$HOME/.claude.json"
  tmux() { command tmux -L "$QUOBEL_TMUX_SOCKET" "$@"; }
  trap 'tmux kill-server 2>/dev/null; cleanup' EXIT
}
