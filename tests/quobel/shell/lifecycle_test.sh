#!/usr/bin/env bash
# How the desktop application ends and what it leaves, with the real programs, in Xvfb with a
# session bus and no tray host:
#   - the started `quobeld` holds no descriptor of the application's (its page server's socket
#     above all: once the application is gone that port refuses at once rather than hanging);
#   - 500 idle page-server connections leave the application under 40 threads, and Chromium
#     still loads the page (screenshot);
#   - SIGTERM, SIGHUP, SIGINT and killing the X server each stop the started service within 5 s
#     and leave no socket of the application's;
#   - with no tray host a closed window hides, the close notice promises no tray, and opening the
#     application again brings the window back;
#   - a `~/Quobel` that is not one of ours gets no service and no `.quobel`;
#   - `scripts/run` and the application, started one after the other either way, serve one vault.
# Screenshots go to $QUOBEL_SHOTS_DIR when set.
# Usage: lifecycle_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
app_built=$1
daemon_built=$2
web=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../session_lib.sh"

mkdir -p "$work/bin" "$work/run"
chmod 700 "$work/run"
app="$work/bin/quobel-life-$$"
cp "$app_built" "$app"
cp "$daemon_built" "$work/bin/quobeld"
export XDG_RUNTIME_DIR="$work/run"
unset KOVRIX_DAEMON TV_CONFIG_DIR XDG_CONFIG_HOME

# A home of its own for each part: HOME, data folder, log.
use_home() {
  export HOME="$work/$1/home" XDG_DATA_HOME="$work/$1/data"
  mkdir -p "$HOME" "$XDG_DATA_HOME"
  log="$XDG_DATA_HOME/Quobel/Logs/Quobel.log"
}
# An existing vault of ours at ~/Quobel.
make_vault() {
  mkdir -p "$HOME/Quobel/.quobel"
  cat > "$HOME/Quobel/.quobel/config.json" <<JSON
{"onboarding_complete": true, "onboarding_step": 0, "tavrin_path": "$HOME/Quobel", "selected_assets": [],
 "photos_permission_granted": false, "full_disk_access_granted": false, "identities": [], "active_identity_id": null}
JSON
}
# Starts the application with its page server (extra words go before it, e.g. env DISPLAY=...);
# sets app_pid and base.
start_app() {
  local name=$1
  shift
  "$@" "$app" --page-server > "$work/$name.out" 2> "$work/$name.err" &
  app_pid=$!
  pids+=("$app_pid")
  wait_for "the page server of $name" 300 grep -q "^page-server " "$work/$name.out"
  base=$(sed -n 's/^page-server \(.*\)index.html$/\1/p' "$work/$name.out")
}
invoke() { curl -sS -X POST -H 'Content-Type: application/json' --data "${2:-{\}}" "${base}invoke/$1"; }
started_pid() { sed -n 's/.*\[daemon\] started pid \([0-9]*\)$/\1/p' "$log" | tail -n 1; }
start_service() {
  local reply
  reply=$(invoke start_daemon)
  [[ "$reply" == *'"daemon_ok":true'* ]] || fail "start_daemon: $reply"
}
gone() { ! kill -0 "$1" 2>/dev/null; }
control_socket() { echo "$XDG_RUNTIME_DIR/Quobel-$1.control"; }
port_files() { find "$XDG_DATA_HOME/Quobel/Cache/vaults" -name daemon.port 2>/dev/null; }
status_field() { curl -sf "127.0.0.1:$(cat "$(port_files)")/status" | /usr/bin/python3 -c "import json, sys; print(json.load(sys.stdin)['$1'])"; }
all_services() { pgrep -f "^$work/bin/quobeld" || true; }
before_cleanup() {
  # shellcheck disable=SC2046
  end_own "$work" $(all_services)
}
control() { node -e '
  const s = require("net").connect(process.argv[1], () => s.write(process.argv[2] + "\n"));
  let out = ""; s.on("data", (d) => out += d); s.on("end", () => { process.stdout.write(out.trim()); });
  s.on("error", () => process.exit(1));' "$(control_socket "$1")" "$2"; }
is_visible() { [ "$(control "$1" ping 2>/dev/null)" = visible ]; }
# Waits for a process that is not this shell's child to end, at most $2 tenths of a second.
ends_within() { wait_for "pid $1 to end" "$2" gone "$1"; }

# 1. The started service holds nothing of the application's, and its port goes with the app.
use_home one
make_vault
start_app one
start_service
service=$(started_pid)
[ -n "$service" ] && kill -0 "$service" || fail "no started service"
declare -A ours=()
# Sockets and pipes are told apart by their inodes: one the service shares came from us.
for fd in /proc/"$app_pid"/fd/*; do
  target=$(readlink "$fd" 2>/dev/null) || continue
  case "$target" in socket:* | pipe:*) ours[$target]=1 ;; esac
done
held=""
for fd in /proc/"$service"/fd/*; do
  n=${fd##*/}
  [ "$n" -le 2 ] && continue
  target=$(readlink "$fd" 2>/dev/null) || continue
  held+="$n -> $target"$'\n'
  [ -z "${ours[$target]:-}" ] || fail "the service holds the application's $target (fd $n)"
  [ "$target" != /dev/urandom ] || fail "the service holds /dev/urandom (fd $n)"
done
echo "$held" > "$work/service-fds.txt"
page_port=$(sed -n 's|^page-server http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$work/one.out")
kill -KILL "$app_pid"
wait "$app_pid" 2>/dev/null || true
# Nobody listens now: the connection is refused at once (a hang times out with 28).
set +e
curl -s --max-time 5 "http://127.0.0.1:$page_port/" > /dev/null
code=$?
set -e
[ "$code" = 7 ] || fail "the page server's port after the app's end: curl gave $code, not 7 (refused)"
kill "$service"
ends_within "$service" 50

# 2. 500 idle connections to the page server: few threads, and a page still loads.
use_home two
start_app two
url=$(sed -n 's/^page-server //p' "$work/two.out")
# The app's own threads grow with the machine's cores; what matters is that idle connections add none.
# Its toolkit starts a pool of them a second or so after the page server answers (about ten here,
# later and more of them on a busy machine), so the count before is taken once it has settled.
# Nothing announces that: it is the count once it has held for two seconds (at most 30 s).
app_threads() { awk '/^Threads:/ {print $2}' "/proc/$app_pid/status"; }
settled_threads() {
  local last="" held=0 now
  for _ in $(seq 300); do
    now=$(app_threads)
    if [ "$now" = "$last" ]; then held=$((held + 1)); else held=0 last=$now; fi
    [ "$held" -lt 20 ] || break
    sleep 0.1
  done
  echo "$last"
}
threads_before=$(settled_threads)
mkfifo "$work/idle.in"
/usr/bin/python3 -c '
import socket, sys
port = int(sys.argv[1])
held = []
for _ in range(500):
    held.append(socket.create_connection(("127.0.0.1", port)))
print("holding", len(held), flush=True)
sys.stdin.read()' "$(sed -n 's|^page-server http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$work/two.out")" \
  < "$work/idle.in" > "$work/idle.out" 2> "$work/idle.err" &
idle=$!
pids+=("$idle")
exec 7> "$work/idle.in"
wait_for "500 idle connections" 300 grep -q "^holding 500" "$work/idle.out"
threads=$(app_threads)
[ "$((threads - threads_before))" -lt 20 ] || fail "$threads threads with 500 idle connections ($threads_before before)"
node - "$web" "$url" "${QUOBEL_SHOTS_DIR:-}" <<'JS' || fail "the page did not load beside the idle connections"
const { createRequire } = require('node:module');
const path = require('node:path');
const [web, url, shots] = process.argv.slice(2);
const { chromium } = createRequire(path.resolve(web, 'package.json'))('playwright-core');
(async () => {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
  try {
    const page = await browser.newPage();
    await page.goto(url);
    await page.waitForSelector('#firstrun-root :is(#fr-locale, .fs-page)');
    if (shots) await page.screenshot({ path: `${shots}/page-beside-idle-connections.png` });
  } finally {
    await browser.close();
  }
})().catch((e) => { console.error(e); process.exit(1); });
JS
threads=$(app_threads)
[ "$((threads - threads_before))" -lt 20 ] || fail "$threads threads after the page load ($threads_before before)"
exec 7>&-
wait "$idle" || true

# 3. SIGTERM (shutdown), SIGHUP (logout) and SIGINT (Ctrl+C) each stop the started service and
# leave no socket of the application's. The first runs on the application of part 2.
for sig in TERM HUP INT; do
  if [ "$sig" != TERM ]; then
    use_home "sig$sig"
    start_app "sig$sig"
  fi
  make_vault
  start_service
  service=$(started_pid)
  [ -S "$(control_socket "$app_pid")" ] || fail "no control socket while running"
  kill -"$sig" "$app_pid"
  wait "$app_pid" || fail "the application ended with $? after SIG$sig"
  ends_within "$service" 50
  [ ! -e "$(control_socket "$app_pid")" ] || fail "the control socket stayed after SIG$sig"
  [ ! -e "$XDG_RUNTIME_DIR/Quobel-quit-on-request" ] || fail "the quit socket stayed after SIG$sig"
  grep -q "\[tray\] SIG$sig received — quitting as the tray's Quit does$" "$log" || fail "no line for SIG$sig"
  grep -q "\[daemon\] stopped pid $service in [0-9]*ms" "$log" || fail "the service was not stopped as Quit does"
done

# 4. The X server goes away: the same.
use_home four
make_vault
Xvfb -displayfd 8 -nolisten tcp -screen 0 1024x768x24 8> "$work/x4.display" 2> "$work/x4.err" &
x4=$!
pids+=("$x4")
wait_for "the second X server" 300 grep -q '^[0-9][0-9]*$' "$work/x4.display"
start_app four env DISPLAY=":$(head -n 1 "$work/x4.display")"
start_service
service=$(started_pid)
kill "$x4"
wait "$x4" 2>/dev/null || true
wait "$app_pid" || fail "the application ended with $? after losing its display"
ends_within "$service" 50
[ ! -e "$(control_socket "$app_pid")" ] || fail "the control socket stayed after the display went"
grep -q "\[tray\] the display connection was lost — quitting as the tray's Quit does$" "$log" \
  || fail "no line for the lost display"

# 5. No tray host: said once in the log; the close notice promises no notification area; a
#    closed window hides and the application runs on, and opening the application again brings
#    the window back.
use_home five
start_app five
wait_for "the window" 300 is_visible "$app_pid"
notice=$(invoke close_notice)
[[ "$notice" == *"To bring this window back, open Quobel again from your applications"* ]] ||
  fail "the close notice without a tray: $notice"
[[ "$notice" != *"notification area"* ]] || fail "the close notice promises a tray: $notice"
# The person closes the window: the page explains, and "keep working" hides it.
node - "$web" "$(sed -n 's/^page-server //p' "$work/five.out")" "$(control_socket "$app_pid")" "${QUOBEL_SHOTS_DIR:-}" <<'JS' ||
const { createRequire } = require('node:module');
const net = require('node:net');
const path = require('node:path');
const [web, url, control, shots] = process.argv.slice(2);
const { chromium } = createRequire(path.resolve(web, 'package.json'))('playwright-core');
(async () => {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
  try {
    const page = await browser.newPage();
    await page.goto(url);
    await page.waitForSelector('body[data-booted="true"]');
    await new Promise((done, failed) => {
      const s = net.connect(control, () => s.write('close\n'));
      s.on('data', () => { s.end(); done(); });
      s.on('error', failed);
    });
    await page.waitForSelector('#closenotice[open]');
    const body = await page.textContent('#closenotice-body');
    if (!body.startsWith('To bring this window back, open Quobel again')) throw new Error(`the notice says: ${body}`);
    if (shots) await page.screenshot({ path: `${shots}/close-notice-no-tray.png` });
    await page.click('#closenotice-keep');
  } finally {
    await browser.close();
  }
})().catch((e) => { console.error(e); process.exit(1); });
JS
  fail "the close without a tray"
is_hidden() { [ "$(control "$1" ping 2>/dev/null)" = hidden ]; }
wait_for "the window hidden" 300 is_hidden "$app_pid"
kill -0 "$app_pid" || fail "the application ended with its window"
"$app" > "$work/five-again.out" 2> "$work/five-again.err" || fail "the second start ended with $?"
wait_for "the window brought back" 300 is_visible "$app_pid"
[ "$(grep -c "\[tray\] no tray host on the session bus" "$log")" = 1 ] || fail "the missing tray host is not said once"
invoke quit_app > /dev/null || true
wait "$app_pid" || fail "the application ended with $?"

# 6. A ~/Quobel of the person's own gets no service and no .quobel.
use_home six
mkdir -p "$HOME/Quobel"
echo "my own notes" > "$HOME/Quobel/notes.txt"
start_app six
reply=$(invoke start_daemon)
[ "$reply" = "{\"error\":\"$HOME/Quobel exists and is not one of ours — I will not adopt it\",\"ok\":false}" ] \
  || fail "start_daemon on a folder of the person's own: $reply"
[ ! -e "$HOME/Quobel/.quobel" ] || fail ".quobel was written into the person's folder"
[ -z "$(all_services)" ] || fail "a service was started"
invoke quit_app > /dev/null || true
wait "$app_pid" || fail "the application ended with $?"

# 7. scripts/run, then the application: one service, one vault.
use_home seven
# scripts/run execs the service, so the started pid is the service's.
QUOBEL_SKIP_BUILD=1 QUOBEL_BUILD_DIR="$work" "$here/../../../scripts/run" --port 0 > "$work/run7.out" 2> "$work/run7.err" &
served=$!
pids+=("$served")
answers() { local p; p=$(cat "$(port_files)" 2>/dev/null) && curl -sf "127.0.0.1:$p/status" > /dev/null; }
wait_for "scripts/run's service" 600 answers
# A developer's build: the service is adopted whatever commit it reports.
start_app seven env KOVRIX_DAEMON=1
start_service
grep -q "\[daemon\] adopted the daemon already answering (pid $served)$" "$log" || fail "scripts/run's service not adopted"
[ "$(port_files | wc -l)" = 1 ] || fail "port files: $(port_files)"
[ "$(status_field vault_path)" = "$HOME/Quobel" ] || fail "the service serves $(status_field vault_path)"
invoke quit_app > /dev/null || true
wait "$app_pid" || fail "the application ended with $?"
wait "$served" || true

# 8. The application, then scripts/run: still one.
use_home eight
start_app eight
start_service
service=$(started_pid)
QUOBEL_SKIP_BUILD=1 QUOBEL_BUILD_DIR="$work" "$here/../../../scripts/run" --port 0 > "$work/run8.out" 2> "$work/run8.err" \
  || fail "scripts/run beside the app's service ended with $?"
grep -q "A service already serves $HOME/Quobel on http://127.0.0.1:[0-9]*; not starting another." "$work/run8.err" \
  || fail "scripts/run did not step aside: $(cat "$work/run8.err")"
[ "$(port_files | wc -l)" = 1 ] || fail "port files: $(port_files)"
[ "$(status_field pid)" = "$service" ] || fail "the service answering is pid $(status_field pid), not $service"
[ "$(status_field vault_path)" = "$HOME/Quobel" ] || fail "the service serves $(status_field vault_path)"
invoke quit_app > /dev/null || true
wait "$app_pid" || fail "the application ended with $?"
ends_within "$service" 50
echo "desktop lifecycle test passed"
