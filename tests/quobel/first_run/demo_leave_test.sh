#!/usr/bin/env bash
# Leaving the made-up household, as a person does it: the person's own `quobel` (the primary, on
# the default vault, which carries a planted marker) and `quobel --vault <demo>` on a household
# `quobeld` provisioned from the dataset host's stand-in, under a stand-in window manager. Through
# the page bridge: money_demo_leave refuses in the primary, in an ordinary vault window and in the
# demo window while its config.json names another identity, and each stays open; with the
# person's window minimised, it ends the demo copy, shows the person's window again
# (_NET_WM_STATE no longer hidden) and logs the leave line (demo-leave.png, desktop-after-leave.png).
# The primary's set-up logs that the install prompt raiser does not run here.
# Usage: demo_leave_test.sh <quobel> <quobeld> <desktop/web folder> <fake_window_manager>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"
wm=$4

windows="$XDG_DATA_HOME/Quobel/Cache/windows"
own_vault="$HOME/Quobel"
demo="$HOME/Quobel Demo"
app="$work/bin/quobel-leave-$$"
before_cleanup() {
  # shellcheck disable=SC2046
  end_own "$work" $(own_programs)
}
alive() { kill -0 "$1" 2>/dev/null; }
gone() { ! alive "$1"; }
record_of() { grep -ls "\"vault\":\"$1\"" "$windows"/*.json | head -n 1; }
has_record() { [ -n "$(record_of "$1")" ]; }
hidden() { xprop -id "$1" _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN; }
shown() { xprop -id "$1" _NET_WM_STATE | grep -q "_NET_WM_STATE(ATOM) = *$" && xwininfo -id "$1" | grep -q IsViewable; }

# A copy of the app with the page bridge: its process id in $copy_pid, its bridge in $page_url.
open_copy() {
  local out=$1
  shift
  start_page_server "$out" "$app" "$@"
  copy_pid=$started_pid
}

"$wm" > "$work/wm.out" 2> "$work/wm.err" &
pids+=("$!")
wait_for "the window manager" 100 grep -qs "^ready" "$work/wm.out"

# The dataset host's stand-in publishes a small made-up household.
start_demo_dataset_host

# The person's vault, its service, and the made-up household that service provisions.
vault=$own_vault
screens_vault
start_service
curl -sf -X POST -H 'Content-Type: application/json' -d '{"photos":false}' \
  "127.0.0.1:$service_port/demo/provision" > "$work/provision.json" || fail "the service did not provision the demo"
grep -qF "\"ok\":true" "$work/provision.json" || fail "provisioning failed: $(cat "$work/provision.json")"
[ -f "$demo/.quobel/demo-household" ] || fail "the service made no demo household"
# A marker planted in the person's own vault changes nothing.
cp "$demo/.quobel/demo-household" "$own_vault/.quobel/demo-household"
cp "$screens_app_built" "$app"

# 1. The primary refuses and stays open; its set-up says the install prompt raiser is not started.
open_copy primary
primary_pid=$copy_pid primary_url=$page_url
wait_for "the primary's window record" 1200 has_record "$own_vault"
primary_window=$(/usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["hwnd"])' "$(record_of "$own_vault")")
[ "$primary_window" != 0 ] || fail "the primary recorded no window"
wait_for "the primary's window shown" 1200 shown "$primary_window"
# The set-up goes on after the window is shown: its line is waited for, not looked for at once.
wait_for "the raiser line in the app log" 1200 grep -qF "[install] install prompt raiser: not on Linux" "$log"
[ "$(grep -cF "install prompt raiser" "$log")" = 1 ] || fail "the raiser line is not logged once"
page_url=$primary_url run_screens "$here/demo_leave.mjs" refuse demo-leave-primary
alive "$primary_pid" || fail "the primary closed"

# The vault windows need no service for this: they are given none to start.
export KOVRIX_DAEMON="$work/no-service"

# 2. An ordinary vault window refuses the same way.
books="$HOME/Books"
mkdir -p "$books/.quobel"
open_copy books --vault "$books"
run_screens "$here/demo_leave.mjs" refuse demo-leave-ordinary
alive "$copy_pid" || fail "the ordinary vault window closed"
kill "$copy_pid"

# 3. The demo window refuses while its configuration names another identity.
open_copy demo --vault "$demo"
demo_pid=$copy_pid
cp "$demo/.quobel/config.json" "$work/demo-config.json"
/usr/bin/python3 -c 'import json,sys; c=json.load(open(sys.argv[1])); c["identities"][0]["id"]="robin"
json.dump(c, open(sys.argv[1], "w"))' "$demo/.quobel/config.json"
run_screens "$here/demo_leave.mjs" refuse demo-leave-foreign
alive "$demo_pid" || fail "the demo window closed while its vault named another identity"
cp "$work/demo-config.json" "$demo/.quobel/config.json"
grep -qF "leaving the made-up household" "$log" && fail "a refused window logged the leave line"

# 4. With the person's window minimised, leaving ends the demo copy and shows that window again.
"$wm" iconify "$primary_window"
wait_for "the primary's window minimised" 1200 hidden "$primary_window"
run_screens "$here/demo_leave.mjs" leave
wait_for "the demo copy to end" 1200 gone "$demo_pid"
wait_for "the primary's window shown again" 1200 shown "$primary_window"
alive "$primary_pid" || fail "the primary closed with the demo"
grep -qF "[demo @ Quobel Demo] leaving the made-up household; its window closes" "$log" || fail "no leave line in the app log"
import -window root "$QUOBEL_SCREENS_DIR/desktop-after-leave.png" 2> /dev/null || true
echo "desktop demo leave test passed"
