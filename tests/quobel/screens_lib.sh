# The screen harness: a desktop screen tried as a person would, on a vault of its own, with the
# real service (or a stand-in that records what reaches it) and the application's pages in
# Chromium. Source it right after `set -euo pipefail` with the script's own arguments:
#
#   source "$(dirname "$0")/../screens_lib.sh" "$@"   # <quobel> <quobeld> <desktop/web>
#
# It runs the script again inside an X server and a session bus of its own (session_lib.sh,
# which also gives work, pids, fail and wait_for), with HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR in
# the work folder, and offers:
#   screens_vault NAME      copies tests/common/testdata/NAME (default screens-vault) to $vault; "@VAULT@"
#                           in its .quobel/config.json becomes the copy's path
#   screens_pay_vault KEYBOARD  the screens vault for the pay control's tests: no set-up card, the
#                           questions folder in $questions (and QUOBEL_TEST_QUESTIONS), the bill's
#                           path in $bill, the keyboard stand-in KEYBOARD copied beside the app;
#                           fails without ImageMagick, which takes the window's pictures
#   start_service           `quobeld daemon` on $vault (TV_CONFIG_DIR=$vault/.quobel, a port the
#                           system picks); waits until it answers; sets $service_port, $service_pid
#   start_stand_in_service [REPLIES]  the stand-in service (tests/common/fakes/fake_quobel_service.py) on
#                           the vault's port file instead, for a test that must see what is sent:
#                           every request it gets is a JSON line in $stand_in_record (also sets
#                           $service_port, $service_pid); REPLIES, a JSON object, adds its
#                           scripted replies (the keys its header lists)
#   screens_fake_speech ANSWERS  the stand-in speech engine (tests/common/fakes/fake_wirrel.py) beside
#                           the service with a planted model, the vault's config naming it;
#                           ANSWERS is its "transcribe" list (JSON); requests go to $work/wirrel.jsonl
#   screens_stand_in_agent  the stand-in agent (tests/common/fakes/fake_session_agent.py) as `claude` on
#                           PATH, onboarded, with the private folder of the agent sessions' sockets
#   screens_keyring         the keyring of this session bus (gnome-keyring), made and unlocked with
#                           an empty password; fails unless secret-tool and the daemon are there
#   start_auth_stand_in [SETTINGS]  the sign-in stand-in (tests/common/fakes/fake_auth_server.py) on the
#                           script $work/auth.json, recording to $work/auth-requests.jsonl and
#                           mailing codes to $work/mailed-code; SETTINGS, a JSON object, adds to
#                           the script; sets $auth_port and exports QUOBEL_AUTH_URL
#   start_app               `quobel --page-server --vault $vault` (its page server's address in
#                           $page_url, its process $app_pid, its streams in $work/app.out and
#                           app.err); it adopts the service started before it
#   start_app_copy NAME OUT [ARGS...]  the same with other arguments, the copy named NAME and
#                           its streams in $work/OUT.out and OUT.err
#   start_page_server OUT PROGRAM [ARGS...]  PROGRAM --page-server ARGS as it stands (its process
#                           in $started_pid), for a test that runs several copies at once
#   stop_app_and_service    ends both and waits for them, so another part can start afresh
#   run_screens SCRIPT ARG...  node SCRIPT (which imports tests/quobel/screens.mjs) with
#                           QUOBEL_PAGE_URL, QUOBEL_WEB and QUOBEL_SCREENS_DIR set
#   window_inspector TOOLS  the real window of the apps started after it opens WebKit's own
#                           inspector on a loopback port of its own, for run_window; TOOLS is
#                           the folder of the built fake_keyboard and fake_pointer
#   run_window SCRIPT ARG...  as run_screens, for a SCRIPT that reads the real window through
#                           tests/quobel/window_inspector.mjs (the inspector's port and the app's
#                           process in QUOBEL_INSPECTOR_PORT and QUOBEL_APP_PID)
# Screenshots and replies go to $QUOBEL_SCREENS_DIR, by default test-screens/ in the build folder
# (the folder above the one holding the quobel program).
if [ -z "${QUOBEL_TEST_INNER:-}" ]; then
  command -v node > /dev/null || { echo "FAIL: node is missing; scripts/setup installs it" >&2; exit 1; }
  [ -x /usr/bin/chromium ] || { echo "FAIL: /usr/bin/chromium is missing; scripts/setup installs it" >&2; exit 1; }
  [ -x /usr/lib/chromium/chromium-headless-shell ] ||
    { echo "FAIL: chromium-headless-shell is missing; scripts/setup installs it" >&2; exit 1; }
fi
# shellcheck source=tests/quobel/session_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/session_lib.sh"

screens_lib_dir=$session_lib_dir
# The service's nightly pass (the bills night and the rounds it starts) runs in the local hour 23:
# a screen test started near it would meet rounds the clock started. Its clock reads midday.
if [ "$(date +%H)" -ge 22 ]; then export TZ="QBL$((10#$(date -u +%H) - 12))"; fi
screens_app_built=$1
screens_service_built=$2
screens_web=$3
export QUOBEL_SCREENS_DIR=${QUOBEL_SCREENS_DIR:-$(cd "$(dirname "$screens_app_built")/.." && pwd)/test-screens}
# The stand-in agents' logs, written from inside every kind of session (engine_logs.sh).
# shellcheck source=tests/common/engine_logs.sh
source "$screens_lib_dir/../common/engine_logs.sh"
engine_logs="$work/engine-logs"
mkdir -p "$QUOBEL_SCREENS_DIR" "$work/bin" "$work/home" "$work/data" "$work/run"
link_engine_logs "$work/data/Quobel/engines" "$engine_logs"
mirror_space_logs "$work/data/Quobel/engines" "$engine_logs"
chmod 700 "$work/run"
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run"
# What the session bus starts on demand (the desktop keyring) keeps to this home, not the machine's.
dbus-update-activation-environment HOME XDG_DATA_HOME XDG_RUNTIME_DIR 2> /dev/null || true
unset TV_CONFIG_DIR XDG_CONFIG_HOME KOVRIX_DAEMON SPDLOG_LEVEL
vault="$work/vault"
log="$XDG_DATA_HOME/Quobel/Logs/Quobel.log"
service_port= service_pid= app_pid= page_url=
stand_in_record="$work/stand-in-requests.jsonl"

# The vault's port file, where the application looks for its service.
screens_port_file() { echo "$XDG_DATA_HOME/Quobel/Cache/vaults/${vault////_}/daemon.port"; }

screens_vault() {
  local fixture="$screens_lib_dir/../common/testdata/${1:-screens-vault}"
  [ -d "$fixture" ] || fail "no fixture vault $fixture"
  rm -rf "$vault"
  cp -a "$fixture" "$vault"
  if [ -f "$vault/.quobel/config.json" ]; then
    local escaped=${vault//\\/\\\\}
    sed -i "s|@VAULT@|${escaped//|/\\|}|g" "$vault/.quobel/config.json"
  fi
}

screens_pay_vault() {
  local tool
  for tool in import convert; do
    command -v "$tool" > /dev/null || fail "$tool (ImageMagick) is missing; scripts/setup installs it"
  done
  screens_vault
  questions="$vault/Registry/ana-personal/questions"
  rm -f "$questions/setup-business.md"
  mkdir -p "$questions" "$vault/Notes/money/bills"
  export QUOBEL_TEST_QUESTIONS=$questions
  bill="$vault/Notes/money/bills/2026-10-24-payee.md"
  cp "$1" "$work/bin/fake_keyboard"
}

service_answers() {
  local p
  p=$(cat "$(screens_port_file)" 2>/dev/null) && [[ "$p" =~ ^[0-9]+$ ]] && curl -sf "127.0.0.1:$p/status" > /dev/null
}

start_service() {
  # Beside the application, so that it is the service the application would start itself.
  cp "$screens_service_built" "$work/bin/quobeld.new" && mv -f "$work/bin/quobeld.new" "$work/bin/quobeld"
  TV_CONFIG_DIR="$vault/.quobel" "$work/bin/quobeld" daemon --port 0 > "$work/service.out" 2> "$work/service.err" &
  service_pid=$!
  pids+=("$service_pid")
  wait_for "the service on $vault" 600 service_answers
  service_port=$(cat "$(screens_port_file)")
}

screens_fake_speech() {
  /usr/bin/python3 - "$vault/.quobel/config.json" <<'PY'
import json, sys
config = json.load(open(sys.argv[1]))
config["whisper_model"] = "tiny.en"
json.dump(config, open(sys.argv[1], "w"))
PY
  printf '{"record": "%s", "record_body": false, "transcribe": %s}\n' "$work/wirrel.jsonl" "$1" > "$work/wirrel.json"
  printf '#!/bin/sh\nFAKE_WIRREL_SCRIPT=%s exec /usr/bin/python3 %s "$@"\n' "$work/wirrel.json" \
    "$screens_lib_dir/../common/fakes/fake_wirrel.py" > "$work/bin/wirrel"
  chmod +x "$work/bin/wirrel"
  mkdir -p "$XDG_DATA_HOME/Halvetic/models"
  echo model > "$XDG_DATA_HOME/Halvetic/models/ggml-tiny.en.bin"
}

start_stand_in_service() {
  local port_file
  port_file=$(screens_port_file)
  mkdir -p "$(dirname "$port_file")"
  : > "$stand_in_record"
  /usr/bin/python3 -c 'import json, sys; json.dump({**json.loads(sys.argv[5]), "port_file": sys.argv[1],
    "vault_path": sys.argv[2], "record": sys.argv[3]}, open(sys.argv[4], "w"))' \
    "$port_file" "$vault" "$stand_in_record" "$work/stand-in.json" "${1:-"{}"}"
  FAKE_SERVICE_SCRIPT="$work/stand-in.json" /usr/bin/python3 "$screens_lib_dir/../common/fakes/fake_quobel_service.py" \
    > "$work/stand-in.out" 2> "$work/stand-in.err" &
  service_pid=$!
  pids+=("$service_pid")
  wait_for "the stand-in service" 300 service_answers
  service_port=$(cat "$port_file")
}

screens_stand_in_agent() {
  install_stand_in "$screens_lib_dir/../common/fakes/fake_session_agent.py" claude "$work/bin"
  export PATH="$work/bin:$PATH"
  echo '{"hasCompletedOnboarding": true}' > "$HOME/.claude.json"
  mkdir -p "$XDG_RUNTIME_DIR/tavrin-sessions"
  chmod 700 "$XDG_RUNTIME_DIR/tavrin-sessions"
}

screens_keyring() {
  command -v secret-tool > /dev/null || fail "secret-tool is missing; scripts/setup installs it"
  command -v gnome-keyring-daemon > /dev/null || fail "gnome-keyring-daemon is missing; scripts/setup installs it"
  echo "" | gnome-keyring-daemon --unlock --components=secrets > /dev/null
}

start_auth_stand_in() {
  jq -n --arg record "$work/auth-requests.jsonl" --arg code_file "$work/mailed-code" --argjson more "${1:-"{}"}" \
    '{record: $record, code_file: $code_file} + $more' > "$work/auth.json"
  /usr/bin/python3 "$screens_lib_dir/../common/fakes/fake_auth_server.py" "$work/auth.json" > "$work/auth.out" 2> "$work/auth.err" &
  pids+=("$!")
  wait_for "the sign-in stand-in" 300 grep -qs port "$work/auth.out"
  auth_port=$(jq -r .port "$work/auth.out")
  export QUOBEL_AUTH_URL="http://127.0.0.1:$auth_port"
}

# The address on the page server's line of FILE into $page_url, once the whole line is there.
page_server_written() {
  page_url=$(sed -n 's|^page-server \(http://.*/index\.html\)$|\1|p' "$1" 2> /dev/null)
  [ -n "$page_url" ]
}

# start_page_server OUT PROGRAM [ARGS...]: PROGRAM --page-server ARGS, its streams in $work/OUT.out
# and $work/OUT.err; sets $started_pid and, once its line is written, $page_url. The last run's
# files go first: the redirection is made by the started process, so the shell could otherwise
# still read the last run's line (and then the file emptied under it).
start_page_server() {
  local out=$1 program=$2
  shift 2
  rm -f "$work/$out.out" "$work/$out.err"
  "$program" --page-server "$@" > "$work/$out.out" 2> "$work/$out.err" &
  started_pid=$!
  pids+=("$started_pid")
  page_url=
  wait_for "the page server of $out" 300 page_server_written "$work/$out.out"
}

# start_app_copy NAME OUT [ARGS...]: the application copied to $work/bin/NAME and started as
# start_page_server does; sets $app_pid.
start_app_copy() {
  local app="$work/bin/$1" out=$2
  shift 2
  # Copied beside it and renamed into place: a copy over the file fails while a program started
  # from the last copy is still ending ("Text file busy"); the rename leaves that one its file.
  cp "$screens_app_built" "$app.new" && mv -f "$app.new" "$app"
  start_page_server "$out" "$app" "$@"
  app_pid=$started_pid
}

# A name of its own, so copies of parallel tests never take each other for this one.
start_app() { start_app_copy "quobel-screens-$$" app --vault "$vault"; }

stop_app_and_service() {
  local p
  for p in "$app_pid" "$service_pid"; do
    [ -n "$p" ] || continue
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  app_pid= service_pid= service_port=
  rm -f "$(screens_port_file)"
}

window_inspector() {
  command -v import > /dev/null || fail "import (ImageMagick) is missing; scripts/setup installs it"
  window_tools=$1
  inspector_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  export WEBKIT_INSPECTOR_HTTP_SERVER="127.0.0.1:$inspector_port"
}

run_window() {
  local script=$1
  shift
  QUOBEL_PAGE_URL="$page_url" QUOBEL_WEB="$screens_web" QUOBEL_STAND_IN_RECORD="$stand_in_record" \
    QUOBEL_INSPECTOR_PORT="$inspector_port" QUOBEL_APP_PID="$app_pid" QUOBEL_WINDOW_TOOLS="$window_tools" \
    node --experimental-websocket --no-warnings "$script" "$@" || fail "$(basename "$script") failed"
}

run_screens() {
  local script=$1
  shift
  QUOBEL_PAGE_URL="$page_url" QUOBEL_WEB="$screens_web" QUOBEL_STAND_IN_RECORD="$stand_in_record" \
    node "$script" "$@" || fail "$(basename "$script") failed"
}

# The ids of the programs started from this run's copies in "$work/bin", wherever their parent is:
# a demo window and the service it starts are not children of the script.
own_programs() { programs_in "$work/bin"; }

# The dataset host's stand-in, publishing a small made-up household: a March report and rows, any
# further files given as path and text pairs, and a README. Exports the demo's download addresses.
start_demo_dataset_host() {
  local root="$work/host" dataset=fixtures/quobel/demo-vault host_port
  local files=(Notes/money/reports/2025-03.md "march" Notes/money/rows/2025-03.md "rows" "$@" README.md "made up")
  local i listed=()
  for ((i = 0; i < ${#files[@]}; i += 2)); do
    mkdir -p "$(dirname "$root/$dataset/${files[i]}")" && printf '%s' "${files[i + 1]}" > "$root/$dataset/${files[i]}"
    listed+=("$dataset/${files[i]}")
  done
  printf '%s\n' "${listed[@]}" > "$root/$dataset/MANIFEST.txt"
  echo "{\"root\": \"$root\"}" > "$work/host.json"
  /usr/bin/python3 "$screens_lib_dir/../common/fakes/fake_dataset_host.py" "$work/host.json" > "$work/host.out" 2> "$work/host.err" &
  pids+=("$!")
  wait_for "the dataset host" 300 grep -qs port "$work/host.out"
  host_port=$(/usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["port"])' "$work/host.out")
  export QUOBEL_DEMO_RAW_URL="http://127.0.0.1:$host_port/raw" QUOBEL_DEMO_MEDIA_URL="http://127.0.0.1:$host_port/media"
}
