# Shared by the black-box tests of `quobeld daemon`, sourced at their start: a scratch folder
# removed at exit (with the service still running, if any, in $pid), failure counting, an
# environment that points every folder of the service into the scratch folder, and waits.

# The script and its arguments, for its pass as an unprivileged user (below).
quobel_test_argv=("$0" "$@")
unprivileged_env=()
# shellcheck source=tests/common/own_processes.sh
source "$(dirname "${BASH_SOURCE[0]}")/../common/own_processes.sh"
# shellcheck source=tests/common/stand_in.sh
source "$(dirname "${BASH_SOURCE[0]}")/../common/stand_in.sh"
# shellcheck source=tests/common/scratch_root.sh
source "$(dirname "${BASH_SOURCE[0]}")"/../common/scratch_root.sh
# shellcheck source=tests/common/engine_logs.sh
source "$(dirname "${BASH_SOURCE[0]}")/../common/engine_logs.sh"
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
# A runtime folder of the test's own, as a login has: what a service keeps there (its sessions'
# doors, its rounds' session files) goes with the scratch folder, never into the machine's
# temporary folder where no vault's service would come back for it.
export XDG_RUNTIME_DIR=$scratch/run
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
vault=$scratch/vault
# The app's own engine homes (below its data folder): every engine it starts keeps its files there,
# each kind of run in homes of its own ($claude_home: the rounds' Claude Code home); the rest of
# the file system, the person's own ~/.claude too, is read-only inside a session.
engines=$XDG_DATA_HOME/Quobel/engines
claude_home=$engines/claude/round
# The stand-ins' logs, whatever kind of run starts them (engine_logs.sh).
engine_logs=$scratch/engine-logs
mkdir -p "$HOME" "$claude_home" "$TV_CONFIG_DIR" "$vault"
link_engine_logs "$engines" "$engine_logs"
mirror_space_logs "$engines" "$engine_logs"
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

# app_answers_card <card> <answer> [<card text>]: what the person's app records, where rounds
# cannot write, as it writes the person's answer on a card: the card's path (links resolved), a
# digest of the words and a digest of the card as the person saw it (its question, note, buttons,
# asked_by, slug, period, books and studio, as the service's YAML reader reads them). The card is
# read from <card text> when given (the text about to be renamed into place), else from <card>.
# The service hands an answer to a round as the person's only with it, while the card reads so.
app_answers_card() {
  local file=$XDG_DATA_HOME/Quobel/private/person-answers key covered
  key=$(realpath -m "$1")
  covered=$(python3 - "${3:-$1}" <<'PY'
import hashlib, sys, yaml
text = open(sys.argv[1], encoding="utf-8").read()
lines = text.split("\n")
front = {}
if lines and lines[0].startswith("---"):
    body = []
    for line in lines[1:]:
        if line.startswith("---"):
            break
        body.append(line)
    front = yaml.safe_load("\n".join(body)) or {}
def value(key):
    v = front.get(key) if isinstance(front, dict) else None
    if not isinstance(v, str):
        return None
    if key == "suggested_actions":
        v = "|".join(p.strip() for p in v.split("|") if p.strip())
    v = v.strip()
    return v or None
h = hashlib.sha256(b"question-card\n")
for key in ("slug", "question", "note", "suggested_actions", "asked_by", "period", "books", "studio"):
    v = value(key)
    if v is None:
        h.update(key.encode() + b" -\n")
    else:
        b = v.encode()
        h.update(key.encode() + b" " + str(len(b)).encode() + b":" + b + b"\n")
print(h.hexdigest())
PY
  ) || return 1
  mkdir -p -m 700 "$(dirname "$file")"
  {
    grep -vF "$key	" "$file" 2>/dev/null
    printf '%s\tanswered\t%s\t%s\n' "$key" "$(printf '%s' "$2" | sha256sum | cut -d' ' -f1)" "$covered"
  } >"$file.new" && chmod 600 "$file.new" && mv "$file.new" "$file"
}

# The configuration's "features" member with every switch off, for write_onboarded_config.
all_features_off='"features": {"capture_voice_memos": false, "capture_photos": false, "capture_videos": false,
  "caption_photos": false, "transcribe_audio": false, "capture_time_logs": false, "time_reporting": false,
  "claude_code": false, "generate_rollups": false, "capture_breadcrumbs": false}'

# The service's start steps record their migrations in the configuration in the background,
# after the port is up; a test that compares the configuration before and after waits for the
# last of them (its line in the service's log, `$1`, default "$scratch/err").
wait_for_start_migrations() {
  wait_for 60 grep -qF "photos left processing with no one holding them are pending again" "${1:-$scratch/err}"
}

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

# wait_for <seconds> <command...>: true once the command succeeds; false on timeout or once the
# service in $pid (when one is named) has exited. It asks every 50 ms for the first second, then
# every 200 ms: what has not happened within a second waits on a tick, a sweep or a round, and
# asking twenty times a second through it (a grep, a curl, a tmux capture each time) cost the
# waiting tests much of the processor time they took.
wait_for() {
  local start=${EPOCHREALTIME/[.,]/}
  local deadline=$((start + $1 * 1000000)) now
  shift
  until "$@"; do
    now=${EPOCHREALTIME/[.,]/}
    ((now < deadline)) || return 1
    [ -z "$pid" ] || kill -0 "$pid" 2>/dev/null || return 1
    if ((now - start < 1000000)); then sleep 0.05; else sleep 0.2; fi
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
# reads half of it, under the lock every writer of config.json holds ("config.json.lock"), so a
# service that is saving its own change (a startup migration) does not write its older copy over
# this one.
write_onboarded_config() {
  exec 9>>"$TV_CONFIG_DIR/config.json.lock"
  flock 9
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
  exec 9>&-
}

# install_fake_wirrel <source tree>: the stand-in speech engine as `wirrel` in $scratch/bin,
# playing the script the test writes to $scratch/wirrel.json, and the model file the service
# looks for. The system's interpreter starts at once, whatever shims PATH holds.
install_fake_wirrel() {
  mkdir -p "$scratch/bin" "$XDG_DATA_HOME/Halvetic/models"
  printf '#!/bin/sh\nFAKE_WIRREL_SCRIPT=%s exec /usr/bin/python3 %s "$@"\n' "$scratch/wirrel.json" \
    "$1/tests/common/fakes/fake_wirrel.py" >"$scratch/bin/wirrel"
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
  install_stand_in "$(dirname "${BASH_SOURCE[0]}")/../common/fakes/fake_session_agent.py" claude "$scratch/bin"
  echo '{"hasCompletedOnboarding": true}' >"$HOME/.claude.json"
  tmux() { command tmux -L "$QUOBEL_TMUX_SOCKET" "$@"; }
  trap 'tmux kill-server 2>/dev/null; cleanup' EXIT
}

# For the tests that play the agent from a round's own shell, run as root and then once more as
# an unprivileged user. Before: unprivileged_user <variable> sets $as_user to that user (made
# with useradd when missing) when run as root and <variable> is unset (this is not that run).
# With QUOBEL_TEST_PASS=unprivileged it runs only that pass, at once, and exits.
unprivileged_user() {
  as_user=
  [ "$(id -u)" -eq 0 ] && [ -z "${!1:-}" ] || {
    [ "${QUOBEL_TEST_PASS:-}" = unprivileged ] && [ -z "${!1:-}" ] && {
      echo "SKIP: not run as root, so there is no pass as another user"
      exit 0
    }
    return 0
  }
  as_user=quobel-sandbox-test
  if ! id "$as_user" >/dev/null 2>&1; then
    PATH=/usr/sbin:/sbin:$PATH useradd --system --no-create-home --shell /bin/sh "$as_user" 2>/dev/null || as_user=
  fi
  # ctest runs the two passes as two tests side by side: this one is only the unprivileged pass.
  if [ "${QUOBEL_TEST_PASS:-}" = unprivileged ]; then
    [ -n "$as_user" ] || { echo "SKIP: no unprivileged user could be made"; exit 0; }
    run_as_unprivileged_user "$1" "${quobel_test_argv[@]}"
    exit $((failures > 0))
  fi
}
# run_as_unprivileged_user <variable> <script> <arguments...>: the script as $as_user with
# <variable> set and only the environment it needs (plus the assignments in $unprivileged_env).
run_as_unprivileged_user() {
  local flag=$1
  shift
  PATH=/usr/sbin:/sbin:$PATH runuser -u "$as_user" -- env -i PATH=/usr/bin:/bin LANG=C.UTF-8 \
    "${unprivileged_env[@]}" "$flag=1" bash "$@" || fail "as the unprivileged user $as_user"
}
# At the end: again_as_unprivileged_user <variable> <script> <arguments...> runs the script again
# as $as_user with <variable> set, or says it could not; nothing where ctest runs that pass as a
# test of its own (QUOBEL_TEST_PASS=root).
again_as_unprivileged_user() {
  local flag=$1
  [ "${QUOBEL_TEST_PASS:-}" = root ] && return 0
  if [ -n "${as_user:-}" ]; then
    shift
    run_as_unprivileged_user "$flag" "$@"
  elif [ "$(id -u)" -eq 0 ] && [ -z "${!flag:-}" ]; then
    echo "SKIP: no unprivileged user could be made; the test ran as root only" >&2
  fi
}

# one_pass_only: true in the one pass that runs the cases whose outcome does not depend on who runs
# the service (its own rules on what a round wrote or planted records: names, history, routes,
# counts, log lines): the unprivileged pass where there is one, as a person's login runs the
# service, else the only pass. What the sandbox, the file modes or signals decide runs in both.
# After unprivileged_user.
one_pass_only() { [ -z "${as_user:-}" ]; }

# sandboxed_rounds <server name>: rounds as the agents' sandbox runs them, on a private tmux server
# (`tmux` talks to it; it ends with the test) and nothing of the caller's session reaching them: a
# bare PATH, a private runtime folder, the engines' own folders, and the stand-in session agent
# copied in as `claude`, logging to $FAKE_AGENT_LOG and playing $FAKE_AGENT_SCENARIO.
sandboxed_rounds() {
  export TMUX_TMPDIR=$scratch/tmux PATH=$scratch/bin:/usr/bin:/bin QUOBEL_TMUX_SOCKET=$1
  export XDG_RUNTIME_DIR=$scratch/run CODEX_HOME=$scratch/home/.codex
  # The stand-in writes its log through the link in its engine cache (engine_logs.sh).
  export FAKE_AGENT_LOG=$engine_logs/agent.jsonl FAKE_AGENT_SCENARIO=$scratch/scenario.json
  unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL QUOBEL_BWRAP QUOBEL_LANDLOCK_ABI TMUX
  tmux() { command tmux -L "$QUOBEL_TMUX_SOCKET" "$@"; }
  trap cleanup_rounds EXIT
  mkdir -p "$TMUX_TMPDIR" "$scratch/bin" "$XDG_RUNTIME_DIR" "$CODEX_HOME"
  chmod 700 "$XDG_RUNTIME_DIR"
  install_stand_in "$(dirname "${BASH_SOURCE[0]}")/../common/fakes/fake_session_agent.py" claude "$scratch/bin"
  echo '{"hasCompletedOnboarding": true}' >"$HOME/.claude.json"
}

# rounds_handed_back [seconds]: ends every round on the private tmux server and waits until the
# service has taken back what each wrote (its take record gone): until then a round's work is in
# its own layer, and nothing outside sees it.
rounds_handed_back() {
  local s
  for s in $(tmux list-sessions -F '#{session_name}' 2>/dev/null); do tmux kill-session -t "=$s"; done
  no_take_records() { [ -z "$(find "$XDG_RUNTIME_DIR/tavrin-sessions/.takes" -name '*.json' 2>/dev/null)" ]; }
  wait_for "${1:-90}" no_take_records || fail "the rounds' work was not taken back: $(ls "$XDG_RUNTIME_DIR/tavrin-sessions/.takes")"
}

# round_layers: the folder the rounds' layers lie in: the app's data folder's, or the runtime
# folder's where the data folder lies in the vault (a layer cannot lie in the tree it layers).
round_layers() {
  case "$(realpath -m "$XDG_DATA_HOME")/" in
    "$(realpath -m "$vault")"/*) echo "$XDG_RUNTIME_DIR/quobel-round-layers" ;;
    *) echo "$XDG_DATA_HOME/Quobel/round-layers" ;;
  esac
}

# round_upper <session pattern>: where the upper folder of the running round's layer whose session
# name matches is read from here: in the round's own space, through the keeper process that holds
# it (the first word of its record); fails when there is no such layer.
round_upper() {
  local layer
  layer=$(ls -d "$(round_layers)"/$1.layer 2>/dev/null | head -n 1)
  [ -n "$layer" ] && [ -f "$layer/keeper" ] || return 1
  echo "/proc/$(cut -d' ' -f1 "$layer/keeper")/root$layer/upper"
}

# rounds_home <session pattern>: where the Claude Code home of the running round whose session name
# matches is read from here: in its own space (as round_upper's), the one place what the round
# writes in its home lies; fails when there is no such round.
rounds_home() {
  local upper
  upper=$(round_upper "$1") || return 1
  echo "${upper%/upper}/home/claude"
}

# consented_vault: $vault with the person's consent to agents working in it, and what the test
# put in it, committed.
consented_vault() {
  mkdir -p "$vault/.quobel"
  echo '{"acceptedAt": "2026-12-18T10:00:00Z"}' >"$vault/.quobel/browser-handover.json"
  git -C "$vault" init -q && git -C "$vault" add . &&
    git -C "$vault" -c user.name=Ana -c user.email=ana@example.org commit -qm start || fail "no vault repository"
}

# expect <what> <got> <wanted>
expect() { [ "$2" = "$3" ] || fail "$1: got [$2], want [$3]"; }
