#!/usr/bin/env bash
# Addresses handed to the person's own handler: with a stand-in xdg-open first on PATH, the page's
# `review_open_web` hands a web address over as one argument, and refuses a `file:` address, a
# script, a local path, a mail address and a scheme in capitals, handing over nothing.
# Usage: desktop_open_links_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/desktop_screens_lib.sh" "$@"

mkdir -p "$work/opener"
install_stand_in "$here/fakes/fake_xdg_open.py" xdg-open "$work/opener"
# The app takes xdg-open from the system's program folders only (never PATH): stood in.
export QUOBEL_PROGRAM_DIRS="$work/opener:/usr/local/bin:/usr/bin:/bin"
export PATH="$work/opener:$PATH" FAKE_XDG_OPEN_RECORD="$work/xdg-open.jsonl"
: > "$FAKE_XDG_OPEN_RECORD"

screens_vault
start_stand_in_service
start_app
run_screens "$here/desktop_open_links.mjs"
stop_app_and_service
echo "desktop open links test passed"
