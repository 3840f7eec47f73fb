#!/usr/bin/env bash
# The person's OK to pay, given only on the app's own confirmation sheet, on a vault whose only
# hostile parts are what a money round writes (payment cards and the bill file they are about),
# with the real `quobeld daemon` and `quobel`:
# 1. in Chromium on the page server (pay_control.mjs): no chip of agent chip lists gives
#    the OK, whatever its label and place; the sheet shows the bill file's values; a bill
#    rewritten between the sheet's showing and its press gets no OK, and the sheet opened again
#    stamps exactly what it showed; look-alike characters are shown marked, with no sheet;
#    keyboard use at 480 and 1280 px;
# 2. in the real window (WebKitGTK under Xvfb), pressed by keyboard (XTest): the card's first chip
#    "Hold it for now" answers it and approves nothing; a bill rewritten while the window's sheet
#    is open gets no OK; the sheet opened again stamps the values it then shows
#    (pay-control-window*.png).
# Usage: pay_control_test.sh <quobel> <quobeld> <desktop/web folder> <window tools folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"
window_inspector "$4"
screens_pay_vault "$4/fake_keyboard"

start_service
start_app
run_screens "$here/pay_control.mjs" chips "$vault"
run_screens "$here/pay_control.mjs" pay "$vault"
run_screens "$here/pay_control.mjs" marked "$vault"
rm -f "$questions"/*.md

# The real window: a fresh bill and card as a round writes them.
write_bill() {
  printf -- '---\nstatus: asked\npayee: Helsingin Vesi\namount: %s\niban: DE89 3704 0044 0532 0130 00\n' "$1" > "$bill"
  printf -- 'reference: RF18 5390 0754 7034\ndue: 2026-11-01\n---\n\nThe water bill.\n' >> "$bill"
}
write_card() {
  printf -- '---\nslug: %s\nkind: payment\nquestion: "Pay the water bill?"\nstatus: open\n' "$1" > "$questions/$1.md"
  printf 'asked_by: dreamer:money\nasked_at: "%s"\nabout: 2026-10-24-payee\n' "$(date -u +%Y-%m-%dT%H:%M:%SZ)" >> "$questions/$1.md"
  printf 'suggested_actions: "Hold it for now | Pay it"\n---\n' >> "$questions/$1.md"
}
# logged_more TEXT N: the app's log holds more than N lines with TEXT.
logged_more() { [ "$(grep -cF "$1" "$log" 2>/dev/null)" -gt "$2" ]; }
shows() { logged_more "] $1 ($1.md): the pay control shows" "$2"; }
# The window has drawn its page to the end: its screenshot shows the pay control's button (the
# app's dark green, #0F5132, over more than its links take) and is as the one before it, since
# the page's parts arrive one after the other and move what the keyboard reaches.
last_green=
window_settled() {
  import -window root "$work/window.png" 2> /dev/null || return 1
  local green
  green=$(convert "$work/window.png" -fill black +opaque '#0F5132' -fill white -opaque '#0F5132' \
    -format '%[fx:int(mean*w*h)]' info:)
  local before=$last_green
  last_green=$green
  [ "$green" -gt 3000 ] && [ "$green" = "$before" ]
}
write_bill "10000.00 EUR"
write_card window-hold
# The Tab presses to the chip, counted on the same page in Chromium.
run_screens "$here/pay_control.mjs" count "$vault" "$work/tabs"
chip_tabs=$(sed -n 's/^chip //p' "$work/tabs")
# The window reloads its page, so its focus starts at the page's start as Chromium's did.
stop_app_and_service
start_service
drawn=$(grep -cF "] window-hold (window-hold.md): the pay control shows" "$log" || true)
start_app
wait_for "the window to draw the pay control" 600 shows window-hold "$drawn"
last_green=
wait_for "the window to settle" 600 window_settled
cp "$work/window.png" "$QUOBEL_SCREENS_DIR/pay-control-window-hold.png"
tabs() { local n=$1; shift; local keys=(); for _ in $(seq "$n"); do keys+=(Tab); done; "$work/bin/fake_keyboard" "$app_pid" "${keys[@]}" "$@"; }
tabs "$chip_tabs" Return > /dev/null || fail "no keyboard for the window"
wait_for "the chip's answer" 300 grep -q '^status: answered' "$questions/window-hold.md"
grep -qF 'answer: "Hold it for now"' "$questions/window-hold.md" || fail "the window pressed another control: $(cat "$questions/window-hold.md")"
grep -q '^approved_' "$bill" && fail "the window's first chip approved the bill: $(cat "$bill")"

stop_app_and_service
start_service
write_card window-pay
start_app
run_window "$here/pay_control.mjs" window "$vault"
echo "desktop pay control test passed"
