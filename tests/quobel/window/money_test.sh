#!/usr/bin/env bash
# The money screens in the person's window with what a money round writes: a report whose chart
# blocks are past the charts' bounds or make the chart library throw (ten thousand line series, a
# time axis cut to the second over a month, a time axis from 1970 cut every 10 ms over figures
# the library reads onto it as times, split counts and intervals no picture can carry, series
# without axes, an x axis without a y, a grid that is not there, a tree of bare numbers), then
# one that draws; and a payment card with its bill beside a card of words. With the real
# `quobeld daemon` and `quobel`, in the real window (WebKitGTK under Xvfb, read through WebKit's
# inspector, pressed through XTest) and in Chromium (money.mjs):
# - each block past a bound, and each that throws, says it could not be drawn; the one after them
#   draws, and the window's page never stands still for more than a moment, also when the report
#   is drawn again; the time axis from 1970 is refused within 100 ms at a quiet pace (its drawing
#   did not end in 20 s);
# - after "Show every line" the focus is on the details' first control, and back on "Show every
#   line" on the way back; after the pay sheet's button it is on the control that takes the OK back, not the page's
#   start.
# Screenshots: window-money-*.png.
# Usage: money_test.sh <quobel> <quobeld> <desktop/web folder> <window tools folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"
window_inspector "$4"

screens_vault money-books
report="$vault/Notes/money/reports/2025-03.md"
python3 - "$report" <<'PY'
import json, sys
month = ["2025-03-01", "2025-03-31"]
blocks = [
    # Ten thousand line series of thirty points: 3.5 MB, which held the window for seconds.
    {"series": [{"type": "line", "name": "s%d" % i, "data": list(range(30))} for i in range(10000)]},
    {"xAxis": {"type": "time", "maxInterval": 1000}, "yAxis": {},
     "series": [{"type": "line", "data": [[d, 1] for d in month]}]},
    {"xAxis": {"type": "time", "min": 0, "maxInterval": 10}, "yAxis": {},
     "series": [{"type": "line", "data": [1767225600000] * 2000}]},
    {"xAxis": {"type": "category", "data": ["a"]}, "yAxis": {"max": 2 ** 53, "splitNumber": 1e300},
     "series": [{"type": "bar", "data": [1]}]},
    {"xAxis": {"type": "category", "data": ["a"]}, "yAxis": {"maxInterval": 1e-300},
     "series": [{"type": "bar", "data": [1]}]},
    {"xAxis": {"type": "category", "data": ["a"]}, "yAxis": {"splitNumber": 100000},
     "series": [{"type": "bar", "data": [1]}]},
    {"series": [{"type": "bar", "data": [1, 2]}]},
    {"series": [{"type": "line", "data": [1, 2]}]},
    {"xAxis": {"type": "category", "data": ["a", "b"]}, "series": [{"type": "line", "data": [1, 2]}]},
    {"xAxis": {"type": "category", "data": ["a"], "gridIndex": 3}, "yAxis": {"gridIndex": 3},
     "series": [{"type": "bar", "data": [1]}]},
    {"series": [{"type": "treemap", "data": [1, 2, 3]}]},
]
good = {"title": {"text": "Drawn after the others"}, "xAxis": {"type": "category", "data": ["Jan", "Feb"]},
        "yAxis": {"type": "value"}, "series": [{"type": "bar", "name": "Food", "data": [120, 90]}]}
with open(sys.argv[1], "a") as out:
    out.write("\n## Pictures the round drew\n")
    for option in blocks + [good]:
        out.write("\n```qbl-chart\n%s\n```\n" % json.dumps({"height": 200, "option": option}))
PY

# Two cards: a payment of a bill the app can show, the newest and so drawn first, and a question
# in words after it.
questions="$vault/Registry/ana-personal/questions"
mkdir -p "$questions" "$vault/Notes/money/bills"
printf -- '---\nstatus: asked\npayee: Helsingin Vesi\namount: 10.00 EUR\niban: DE89 3704 0044 0532 0130 00\nreference: RF18 5390 0754 7034\ndue: 2026-11-01\n---\n\nThe water bill.\n' \
  > "$vault/Notes/money/bills/2026-10-24-payee.md"
printf -- '---\nslug: water\nkind: payment\nquestion: "Pay the water bill?"\nstatus: open\nasked_by: dreamer:money\nasked_at: "%s"\nabout: 2026-10-24-payee\nsuggested_actions: "Hold it for now | Pay it"\n---\n' \
  "$(date -u -d '-1 hours' +%Y-%m-%dT%H:%M:%SZ)" > "$questions/water.md"
printf -- '---\nslug: gym\nkind: judgment\nquestion: "Shall I book the gym fee under Health?"\nstatus: open\nasked_by: dreamer:money\nasked_at: "%s"\nsuggested_actions: "Yes | Not now"\n---\n' \
  "$(date -u -d '-2 hours' +%Y-%m-%dT%H:%M:%SZ)" > "$questions/gym.md"
echo '{"acceptedAt": "2026-05-01T10:00:00Z"}' > "$vault/.quobel/browser-handover.json"

start_service
start_app
run_window "$here/money.mjs" window
grep -q '^status: approved' "$vault/Notes/money/bills/2026-10-24-payee.md" || fail "the window's pay button approved nothing"
# The bill and its card again, for Chromium's press.
sed -i 's/^status: .*/status: asked/; /^approved_/d' "$vault/Notes/money/bills/2026-10-24-payee.md"
sed -i 's/^status: .*/status: open/; /^answer/d' "$questions/water.md"
run_screens "$here/money.mjs" chromium
stop_app_and_service
echo "desktop window money test passed"
