#!/usr/bin/env bash
# The pay control reads every value it covers one way, on a vault whose only hostile parts are
# what a money round writes (payment cards and bill files), with the real `quobeld daemon` and
# `quobel`:
# 1. in Chromium on the page server (pay_readings.mjs): amounts that are no payment or
#    read two ways, a bill without its currency, an IBAN whose check digits fail and a payee with
#    a look-alike letter get no OK and no sheet, each with its reason and what to do; a currency
#    the bill names apart is shown on the sheet and stamped; the card's words in the ways people
#    write them, or as an override or look-alike letters draw them, are named on the sheet in the
#    app's words and refuse nothing, the sheet's button in view at 480 px, no other button looking
#    like the app's control (the review dialog's included); the bill's page opens the same sheet,
#    the card's words quoted beside its control; a slug two card files hold, a card of another set
#    of books and a reference that is another account are refused with the reason; the OK given
#    stands on a second card and on the bill instead of a second OK; a bill file a round wrote to
#    steer the person draws a sheet of the paid values alone (its `source` nowhere on it, its
#    reference of free words drawn as the bill file's words, its payee's words of money said);
#    payees and references that name an amount, turn their figures or pass for Latin in another
#    script, and the common forms of amounts, dates and accounts, are refused with how to write
#    them; 12.345 KWD reaches a sheet; a round's review request made while the sheet is open
#    appears only once it has closed, and no key pressed after it approves; a card of 42,000
#    characters that turn direction is drawn cut within a second, its sheet's findings bounded;
# 2. in the real window (WebKitGTK under Xvfb), pressed by the X keyboard: a slug two card files
#    hold gets no OK (pay-readings-window-twin.png); a bill whose currency stands apart is
#    approved with it on the sheet, and a second card about it shows the OK that stands
#    (pay-readings-window-standing.png); a round's review request made while the sheet is open
#    appears only once it has closed, and no key pressed after it approves
#    (pay-readings-window-held*.png); a bill file a round wrote to steer the person draws a sheet
#    of the paid values alone (pay-readings-window-steered.png); a card of 42,000 characters that
#    turn direction is drawn cut
#    and the window answers within a second (pay-readings-window-long.png).
# Usage: pay_readings_test.sh <quobel> <quobeld> <desktop/web folder> <window tools folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"
window_inspector "$4"
screens_pay_vault "$4/fake_keyboard"

start_service
start_app
for phase in readings layout twin books standing flags take-back; do
  run_screens "$here/pay_readings.mjs" "$phase" "$vault" "$service_port"
done
stop_app_and_service
rm -rf "$questions"/*.md "$vault/Notes/money/bills.md" "$vault/Notes/money/acme"

# window_shows COLOUR MIN [FUZZ]: the window has drawn what it is waited for: its screenshot holds
# more than MIN pixels of COLOUR, or within FUZZ of it (the refusal's risk red, #B4402F, in its
# smoothed text), and is as the one before it, since the
# page's parts arrive one after the other.
last_shot=
window_shows() {
  import -window root "$work/window.png" 2> /dev/null || return 1
  local pixels sum before=$last_shot
  pixels=$(convert "$work/window.png" -fuzz "${3:-0}%" -fill black +opaque "$1" -fill white -opaque "$1" \
    -format '%[fx:int(mean*w*h)]' info:)
  sum=$(md5sum < "$work/window.png")
  last_shot=$sum
  [ "$pixels" -gt "$2" ] && [ "$sum" = "$before" ]
}
write_bill() {
  printf -- '---\nstatus: asked\npayee: Helsingin Vesi\namount: "295.00"\ncurrency: GBP\n' > "$bill"
  printf -- 'iban: FI21 1234 5600 0007 85\nreference: RF18 5390 0754 7034\ndue: 2026-11-01\n---\n\nThe water bill.\n' >> "$bill"
}
# write_card FILE SLUG [ASKED_AT]: a payment card about the water bill as a round writes it.
write_card() {
  printf -- '---\nslug: %s\nkind: payment\nquestion: "Pay the water bill?"\nstatus: open\n' "$2" > "$questions/$1"
  printf 'asked_by: dreamer:money\nasked_at: "%s"\nabout: 2026-10-24-payee\n' "${3:-$(date -u +%Y-%m-%dT%H:%M:%SZ)}" >> "$questions/$1"
  printf 'suggested_actions: "Hold it for now | Pay it"\n---\n' >> "$questions/$1"
}

# The window: a round reused the slug of last month's card.
write_bill
cp "$bill" "$work/bill-before.md"
write_card 2026-09-pay-water.md pay-water 2026-09-24T08:00:00Z
write_card pay-water.md pay-water
start_service
start_app
wait_for "the window to draw the refusal" 600 grep -qF "] pay-water (pay-water.md): the pay control shows no bill (), refused" "$log"
last_shot=
wait_for "the window to show the refusal" 600 window_shows '#B4402F' 200 12
cp "$work/window.png" "$QUOBEL_SCREENS_DIR/pay-readings-window-twin.png"
cmp -s "$bill" "$work/bill-before.md" || fail "a slug two cards hold changed the bill: $(cat "$bill")"
stop_app_and_service
rm -f "$questions"/*.md

# The window's keyboard approves a bill whose currency stands apart, on the sheet.
write_card pay-water.md pay-water
start_service
start_app
run_window "$here/pay_readings.mjs" window "$vault" "$service_port"
echo "desktop pay readings test passed"
