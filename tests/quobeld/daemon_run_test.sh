#!/usr/bin/env bash
# Runs `quobeld daemon` as a real service on a temporary configuration: finds it through
# daemon.port, asks /status and /gpu-scheduler, stops it with SIGINT and checks exit code 0
# within the stop time with daemon.port gone; then checks that --idle-shutdown ends an unused
# service by itself, the pre-onboarding and one-shot runs, and the rename of a legacy data
# dot-folder at start.
# Waits are generous for slow, loaded machines; the stop time itself is checked.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"

# start <args...>: starts the service in the background, standard error to $scratch/err.
start() {
  rm -f "$scratch/err"
  "$bin" daemon "$@" >"$scratch/out" 2>"$scratch/err" </dev/null &
  pid=$!
}

# wait_for_line <text>: true once the service's standard error holds the text (60 s at most).
wait_for_line() {
  for _ in $(seq 1 600); do
    grep -qF -- "$1" "$scratch/err" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

write_onboarded_config

# 1. Start, find through daemon.port, /status, SIGINT.
start
if ! wait_for_port; then
  fail "the service wrote no daemon.port"
else
  grep -qF "Quobel Daemon" "$scratch/err" || fail "no banner"
  grep -qF "Mode: continuous" "$scratch/err" || fail "not in continuous mode"
  grep -qF "HTTP API + photo server listening on http://127.0.0.1:$port" "$scratch/err" ||
    fail "the listening line does not name port $port"
  status=$(curl -s --max-time 10 -o "$scratch/status" -w '%{http_code}' "http://127.0.0.1:$port/status")
  [ "$status" = 200 ] || fail "/status answered $status"
  grep -qF "\"vault_path\"" "$scratch/status" || fail "/status names no vault_path"
  wait_for_line "Watching for changes (Ctrl+C to stop)..." || fail "the watch loop never started"
  # Speech is on in this edition, so the start puts the GPU queue in place (a task of its own).
  for _ in $(seq 1 100); do
    curl -s --max-time 10 -o "$scratch/gpu" "http://127.0.0.1:$port/gpu-scheduler"
    grep -qF '"running":true' "$scratch/gpu" && break
    sleep 0.1
  done
  grep -qF '"queue_size":0' "$scratch/gpu" || fail "/gpu-scheduler is not the idle started view: $(cat "$scratch/gpu")"
  kill -INT "$pid"
  sent=$(now_ms)
  wait_exit 30
  took=$(($(now_ms) - sent))
  [ "$rc" = 0 ] || fail "SIGINT: exit code $rc, expected 0"
  # The stop itself takes at most about 3.2 s; a loaded machine gets a little slack.
  [ "$took" -le 4500 ] || fail "SIGINT: the service took ${took} ms to stop"
  [ ! -e "$port_file" ] || fail "SIGINT: daemon.port is still there"
  grep -qF "Shutting down (CTRL_C)..." "$scratch/err" || fail "SIGINT: no shutting-down line"
  grep -qF "[DAEMON_SHUTDOWN] pid=" "$scratch/err" || fail "SIGINT: no DAEMON_SHUTDOWN log line"
fi

# 2. SIGTERM stands for system shutdown.
start
if ! wait_for_port || ! wait_for_line "Watching for changes"; then
  fail "second start did not come up"
else
  kill -TERM "$pid"
  wait_exit 30
  [ "$rc" = 0 ] || fail "SIGTERM: exit code $rc, expected 0"
  [ ! -e "$port_file" ] || fail "SIGTERM: daemon.port is still there"
  grep -qF "Shutting down (CTRL_SHUTDOWN)..." "$scratch/err" || fail "SIGTERM: no shutting-down line"
fi

# 3. --idle-shutdown ends an unused service by itself (0 counts as 1 second: the first check).
start --idle-shutdown 0
wait_exit 60
[ "$rc" = 0 ] || fail "idle shutdown: exit code $rc, expected 0"
grep -qF "Idle for 5s (no jobs, no SSE subscribers) — self-reaping (--idle-shutdown 0s)" "$scratch/err" ||
  fail "idle shutdown: no self-reaping line"
[ -z "$(find "$XDG_DATA_HOME" -name daemon.port)" ] || fail "idle shutdown: daemon.port is still there"

# 4. Before onboarding the service runs HTTP-only and holds.
echo '{"onboarding_complete": false, "onboarding_step": 0, "selected_assets": [], "photos_permission_granted": false, "full_disk_access_granted": false, "completed_migrations": ["fresh_install_bootstrap"]}' \
  >"$TV_CONFIG_DIR/config.json"
start --idle-shutdown 0
wait_exit 60
[ "$rc" = 0 ] || fail "pre-onboarding: exit code $rc, expected 0"
grep -qF 'Pre-onboarding: tavrin_path= identity=None' "$scratch/err" || fail "pre-onboarding: no banner line"
grep -qF "Skipping registry index (pre-onboarding)" "$scratch/err" || fail "pre-onboarding: index not skipped"
grep -qF "Migrations still pending — holding entity generation + workers." "$scratch/err" ||
  fail "pre-onboarding: no hold line"

# 5. One-shot: no port file, "Done.", exit 0.
start --once
wait_exit 60
[ "$rc" = 0 ] || fail "one-shot: exit code $rc, expected 0"
tail -c 7 "$scratch/err" | grep -qF "Done." || fail "one-shot: does not end with Done."
[ -z "$(find "$XDG_DATA_HOME" -name daemon.port)" ] || fail "one-shot: wrote daemon.port"

# 6. The life-logging edition's data folder takes this edition's name, unless both exist.
write_onboarded_config
rm -rf "$scratch/vault/.quobel"
mkdir -p "$scratch/vault/.tavrin/keep"
start --once
wait_exit 60
[ "$rc" = 0 ] || fail "legacy folder: exit code $rc, expected 0"
[ -d "$scratch/vault/.quobel/keep" ] && [ ! -e "$scratch/vault/.tavrin" ] || fail "legacy folder: .tavrin was not renamed"
grep -qF "Migrated vault config directory $scratch/vault: .tavrin -> .quobel" "$scratch/err" ||
  fail "legacy folder: no migration line"
mkdir -p "$scratch/vault/.tavrin/other"
start --once
wait_exit 60
[ "$rc" = 0 ] || fail "both folders: exit code $rc, expected 0"
[ -d "$scratch/vault/.tavrin/other" ] && [ -d "$scratch/vault/.quobel/keep" ] && [ ! -e "$scratch/vault/.quobel/other" ] ||
  fail "both folders: something moved"
grep -qF "vault $scratch/vault has BOTH .tavrin and .quobel — leaving both alone." "$scratch/err" ||
  fail "both folders: no warning"

# 7. A fresh install that finds <home>/Quobel holding something else leaves it alone, and
# /status names the folder it declined.
rm -f "$TV_CONFIG_DIR/config.json"
mkdir -p "$HOME/Quobel"
echo "not a vault" >"$HOME/Quobel/notes.txt"
start
if ! wait_for_port; then
  fail "fresh install: the service wrote no daemon.port"
else
  grep -qF "NOTE:     $HOME/Quobel already exists" "$scratch/err" || fail "fresh install: no note of the declined folder"
  curl -s --max-time 10 -o "$scratch/status" "http://127.0.0.1:$port/status"
  grep -qF "\"declined_vault_folder\":\"$HOME/Quobel\"" "$scratch/status" ||
    fail "fresh install: /status does not name the declined folder: $(cat "$scratch/status")"
  kill -INT "$pid"
  wait_exit 30
  [ "$rc" = 0 ] || fail "fresh install: exit code $rc, expected 0"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "daemon run: all checks passed"
