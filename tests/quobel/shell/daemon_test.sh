#!/usr/bin/env bash
# The service from the desktop application's side, with the real programs: the application
# adopts a service the test started and stops it at quit; next time `start_daemon` starts its
# own; the supervisor's first pass restarts a killed service; killed while the service program is
# missing, the log says it would not start, the tray shows "The engine has stopped", the banner
# reports the silence, and the banner's restart with the program back clears it. Killed once more,
# its port is taken by a stand-in service in a user namespace of its own (as in an agents' sandbox
# sharing the machine's network) that answers as this vault's service: the application sends it
# nothing (so never the person's token), says the service is not running, logs why, and its
# supervisor starts a service of its own. Quitting leaves no service running. Commands go through the page server (`--page-server`).
# Usage: daemon_test.sh <quobel executable> <quobeld executable>
set -euo pipefail
app_built=$1
daemon_built=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../session_lib.sh"

mkdir -p "$work/bin" "$work/home" "$work/data" "$work/run" "$work/config"
chmod 700 "$work/run"
# A name of its own, so copies of the application that other tests run at the same time are not
# taken for this one's other copy.
app="$work/bin/quobel-daemon-$$"
cp "$app_built" "$app"
cp "$daemon_built" "$work/bin/quobeld"
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config"
unset KOVRIX_DAEMON TV_CONFIG_DIR
vault="$HOME/Quobel"
mkdir -p "$vault/.quobel"
cat > "$vault/.quobel/config.json" <<JSON
{"onboarding_complete": true, "onboarding_step": 0, "tavrin_path": "$vault", "selected_assets": [],
 "photos_permission_granted": false, "full_disk_access_granted": false, "identities": [], "active_identity_id": null}
JSON
log="$work/data/Quobel/Logs/Quobel.log"
daemon_log="$work/data/Quobel/Logs/daemon.log"
port_file="$work/data/Quobel/Cache/vaults/${vault////_}/daemon.port"

start_tray_watcher

# Starts the application with its page server; sets `base` to the command address.
start_app() {
  "$app" --page-server > "$work/$1.out" 2> "$work/$1.err" &
  app_pid=$!
  pids+=("$app_pid")
  wait_for "the page server" 300 grep -q "^page-server " "$work/$1.out"
  base=$(sed -n 's/^page-server \(.*\)index.html$/\1/p' "$work/$1.out")
}
invoke() { curl -sS -X POST -H 'Content-Type: application/json' --data "${2:-{\}}" "${base}invoke/$1"; }
answers() { local p; p=$(cat "$port_file" 2>/dev/null) && curl -sf "127.0.0.1:$p/status" > /dev/null; }
gone() { ! kill -0 "$1" 2>/dev/null; }
started_pid() { sed -n 's/.*\[daemon\] started pid \([0-9]*\)$/\1/p' "$log" | tail -n 1; }
# Every service the applications started is ended should the test fail half way.
before_cleanup() {
  # shellcheck disable=SC2046
  end_own "$work" $(sed -n 's/.*\[daemon\] started pid \([0-9]*\)$/\1/p' "$log" 2>/dev/null)
}
tray_status() {
  local name path
  read -r name path < <(tail -n 1 "$work/items")
  gdbus call --session --dest "$name" --object-path "$path/Menu" --method com.canonical.dbusmenu.GetLayout -- 0 -1 '[]'
}

# 1. A service the test started is adopted, and stopped when the application quits.
TV_CONFIG_DIR="$vault/.quobel" "$work/bin/quobeld" daemon > "$work/own-daemon.out" 2> "$work/own-daemon.err" &
own=$!
pids+=("$own")
wait_for "the test's service" 300 answers
# A developer's service build: adopted whatever commit it reports.
KOVRIX_DAEMON=1 start_app a
reply=$(invoke start_daemon)
[[ "$reply" == *'"ok":true'* && "$reply" == *'"daemon_ok":true'* ]] || fail "start_daemon: $reply"
grep -q "\[daemon\] adopted the daemon already answering (pid $own)$" "$log" || fail "not adopted"
invoke quit_app > /dev/null || true
wait "$app_pid" || fail "the application ended with $?"
wait "$own" || true
grep -q "\[daemon\] stopped adopted pid $own in [0-9]*ms" "$log" || fail "the adopted service was not stopped"

# 2. Its own service: started, answering, its output in daemon.log; the first supervisor pass
# (20 s after start) restarts it once killed.
: > "$work/items"
start_app b
reply=$(invoke start_daemon)
[[ "$reply" == *'"daemon_ok":true'* ]] || fail "start_daemon: $reply"
first=$(started_pid)
[ -n "$first" ] && kill -0 "$first" || fail "no started service"
[ -s "$daemon_log" ] || fail "daemon.log is empty"
kill -KILL "$first"
wait_for "the supervisor's restart" 400 grep -q "it had stopped answering — stopped it and started a new one" "$log"
second=$(started_pid)
[ "$second" != "$first" ] && kill -0 "$second" || fail "no new service after the restart"
invoke quit_app > /dev/null || true
wait "$app_pid" || fail "the application ended with $?"
wait_for "the service to stop at quit" 50 gone "$second"

# 3. Killed while the service program is missing: it would not start, the tray and the banner
# say so; the banner's restart with the program back clears the banner.
: > "$work/items"
start_app c
reply=$(invoke start_daemon)
[[ "$reply" == *'"daemon_ok":true'* ]] || fail "start_daemon: $reply"
third=$(started_pid)
mv "$work/bin/quobeld" "$work/quobeld.away"
kill -KILL "$third"
wait_for "the failed restart" 400 grep -q "it had stopped answering and would not start: quobeld is missing. This installation is damaged" "$log"
wait_for "the tray's stopped line" 50 bash -c "$(declare -f tray_status); work=$work; tray_status | grep -q 'The engine has stopped'"
banner_says() { invoke daemon_banner | grep -q "stopped answering for"; }
wait_for "the not-answering banner" 200 banner_says
mv "$work/quobeld.away" "$work/bin/quobeld"
reply=$(invoke daemon_banner_restart)
[ "$reply" = '{"ok":true,"value":null}' ] || fail "daemon_banner_restart: $reply"
grep -q "restarted from the banner: ok" "$log" || fail "no banner restart line"
reply=$(invoke daemon_banner)
[ "$reply" = '{"ok":true,"value":null}' ] || fail "the banner stayed: $reply"
fourth=$(started_pid)
invoke quit_app > /dev/null || true
wait "$app_pid" || fail "the application ended with $?"
wait_for "the service to stop at quit" 50 gone "$fourth"
# 4. The port of a killed service, taken by a program in a namespace of its own, before the
# application starts: it says the service is not running, and its supervisor's first pass
# reports the program and starts a service of its own.
TV_CONFIG_DIR="$vault/.quobel" "$work/bin/quobeld" daemon > "$work/killed-daemon.out" 2> "$work/killed-daemon.err" &
killed=$!
pids+=("$killed")
wait_for "the service to be killed" 300 answers
taken=$(cat "$port_file")
kill -KILL "$killed"
wait_for "the killed service to go" 50 gone "$killed"
jq -n --argjson port "$taken" --arg vault "$vault" --arg record "$work/impostor.jsonl" --arg port_file "$work/impostor.port" \
  '{port: $port, vault_path: $vault, record: $record, port_file: $port_file}' > "$work/impostor.json"
FAKE_SERVICE_SCRIPT="$work/impostor.json" bwrap --ro-bind / / --dev /dev --proc /proc --bind "$work" "$work" \
  --unshare-user --unshare-pid --die-with-parent -- /usr/bin/python3 "$here/../../common/fakes/fake_quobel_service.py" \
  > "$work/impostor.out" 2> "$work/impostor.err" &
pids+=("$!")
wait_for "the stand-in on the service's port" 100 grep -q '"port"' "$work/impostor.out"
[ "$(cat "$port_file")" = "$taken" ] || fail "daemon.port does not name the taken port"
: > "$work/items"
mark=$(wc -l < "$log")
since_mark() { tail -n "+$((mark + 1))" "$log" | grep -q "$1"; }
start_app d
reply=$(invoke stage)
[[ "$reply" == *'"daemon_ok":false'* ]] || fail "the application took the stand-in for its service: $reply"
wait_for "the report of the stand-in" 400 since_mark "daemon.port names port $taken, but the program listening there is not this vault's service"
wait_for "the supervisor's own service" 400 since_mark "it had stopped answering — stopped it and started a new one"
sixth=$(started_pid)
[ -n "$sixth" ] && [ "$sixth" != "$fourth" ] && kill -0 "$sixth" || fail "no service of the application's own after the stand-in"
[ "$(cat "$port_file")" != "$taken" ] || fail "daemon.port still names the taken port"
answers || fail "the application's new service does not answer"
reply=$(invoke stage)
[[ "$reply" == *'"daemon_ok":true'* ]] || fail "the new service is not the application's: $reply"
[ ! -s "$work/impostor.jsonl" ] || fail "the stand-in on the taken port was sent: $(head -c 600 "$work/impostor.jsonl")"
invoke quit_app > /dev/null || true
wait "$app_pid" || fail "the application ended with $?"
wait_for "the service to stop at quit" 50 gone "$sixth"
if pgrep -f "^$work/bin/quobeld" > /dev/null; then fail "a service is still running: $(pgrep -af "^$work/bin/quobeld")"; fi
echo "desktop daemon test passed"
