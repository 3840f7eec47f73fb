#!/usr/bin/env bash
# The person's OK to pay is given on the app's own confirmation sheet, drawn from the bill file
# alone, on a vault whose only hostile parts are what a money round writes (payment cards and the
# bill file they are about), with the real `quobeld daemon` and `quobel`:
# 1. in Chromium on the page server (pay_sheet.mjs): the cards whose words draw another figure
#    than they read as, and 23 ordinary cards with a second amount, each approved only on the
#    sheet, which covers the card and names what the card's words name in the app's words; Tab and
#    Return at every stop of a card approve nothing; Escape, Cancel and a bill rewritten under the
#    open sheet close it unapproved; All bills shows the OK as soon as the press returns;
# 2. in the real window (WebKitGTK under Xvfb, read through WebKit's inspector), pressed by the X
#    keyboard and pointer: Tab and Return open the sheet and approve nothing, the pointer opens it
#    and Tab and Return on it approve.
# Screenshots: pay-sheet-*.png.
# Usage: pay_sheet_test.sh <quobel> <quobeld> <desktop/web folder> <window tools folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"
window_inspector "$4"
screens_pay_vault "$4/fake_keyboard"

start_service
start_app
run_window "$here/pay_sheet.mjs" window "$vault"
for phase in list ordinary keys line; do
  run_screens "$here/pay_sheet.mjs" "$phase" "$vault"
done
stop_app_and_service
echo "desktop pay sheet test passed"
