#!/usr/bin/env bash
# Screen A's "Just looking? Open a made-up household", as a new person meets it, with the service
# the application starts itself, in the real window (WebKitGTK under Xvfb, read through WebKit's
# inspector, pressed through XTest) and in Chromium on the page server
# (demo.mjs):
# 1. offline, nothing fetched before: the household's host does not answer, so it is not offered;
# 2. the host's stand-in answering: it is offered, and the window's press opens it in a window of
#    its own;
# 3. the host gone again after that fetch: it is offered from what was fetched, and Chromium's
#    press opens it without the host.
# Screenshots: window-demo-*.png.
# Usage: demo_test.sh <quobel> <quobeld> <desktop/web folder> <window tools folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"
window_inspector "$4"

demo="$HOME/Quobel Demo"
windows="$XDG_DATA_HOME/Quobel/Cache/windows"
before_cleanup() {
  # shellcheck disable=SC2046
  end_own "$work" $(own_programs)
}
none_of_own_programs() { [ -z "$(own_programs)" ]; }
stop_all() {
  stop_app_and_service
  local p
  for p in $(own_programs); do kill "$p" 2> /dev/null || true; done
  wait_for "the programs of this run to end" 300 none_of_own_programs
}
logged() { [ "$(grep -cF "$1" "$log" 2> /dev/null)" -ge "$2" ]; }
demo_opened() { [ -f "$demo/.quobel/demo-household" ] && grep -qs "\"vault\":\"$demo\"" "$windows"/*.json; }
not_offered="the made-up household is not offered"

# A new person's folder with the language chosen: first run opens on screen A.
mkdir -p "$vault/.quobel"
jq -n --arg v "$vault" '{onboarding_complete: false, onboarding_step: 0, tavrin_path: $v, selected_assets: [],
  photos_permission_granted: false, full_disk_access_granted: false, locale: "en-FI"}' > "$vault/.quobel/config.json"
export QUOBEL_VAULT="$vault"
# The service the application starts is the one beside it.
cp "$screens_service_built" "$work/bin/quobeld"
start_first_run_app() { start_app_copy "quobel-demo-$$" app; }

# 1. No host answers where the household is fetched from, and nothing was fetched before.
closed=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
export QUOBEL_DEMO_RAW_URL="http://127.0.0.1:$closed/raw" QUOBEL_DEMO_MEDIA_URL="http://127.0.0.1:$closed/media"
start_first_run_app
wait_for "the window's look at the household" 600 logged "$not_offered" 1
run_window "$here/demo.mjs" window absent
run_screens "$here/demo.mjs" chromium absent "$log"
stop_all

# 2. The host's stand-in answers: offered, and the window's press opens it.
start_demo_dataset_host
start_first_run_app
run_window "$here/demo.mjs" window open
wait_for "the made-up household's own window" 600 demo_opened
stop_all

# 3. The host gone again: offered from what was fetched, and Chromium's press opens it.
rm -rf "$demo" "$windows"
export QUOBEL_DEMO_RAW_URL="http://127.0.0.1:$closed/raw" QUOBEL_DEMO_MEDIA_URL="http://127.0.0.1:$closed/media"
start_first_run_app
run_screens "$here/demo.mjs" chromium open "$log"
wait_for "the made-up household's own window, offline" 600 demo_opened
stop_all
echo "desktop window demo test passed"
