#!/usr/bin/env bash
# The person's window runs only the app's own pages, tried as the agent would: a review request
# whose `preview` is a page the agent serves on loopback (tests/common/fakes/agent_page_server.py),
# which tries every command of the command table through every bridge it finds and records what
# it found.
#   window    the real window (WebKitGTK under Xvfb) with the stand-in service: the request opens
#             the review dialog; the person presses the "On the site" tab (one key), then "Open
#             in your browser", and then "Open" in the app's dialog that asks about the round's
#             link: the address goes to the person's browser (xdg-open's stand-in), the agent's
#             page is never loaded in the window, and the window never leaves the app's pages
#   chromium  the page server with the real service: the same dialog, the page server's bridge
#             refusing what a frame, a form or a page of another origin sends, chart blocks with
#             links, toolbox, formatters, rich styles and markup drawn as plain pictures, an inbox
#             row whose summary holds a web address focusing its card, agent text with a
#             right-to-left override set apart, long words and a card's buttons at 480 px
# Screenshots: window-frames-*.png.
# Usage: frames_test.sh <quobel> <quobeld> <desktop/web folder> <x_keys>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"
x_keys=$4

# The person's browser: xdg-open's stand-in records what it is handed.
mkdir -p "$work/opener"
install_stand_in "$here/../../common/fakes/fake_xdg_open.py" xdg-open "$work/opener"
export QUOBEL_PROGRAM_DIRS="$work/opener:/usr/local/bin:/usr/bin:/bin"
export FAKE_XDG_OPEN_RECORD="$work/xdg-open.jsonl"
: > "$FAKE_XDG_OPEN_RECORD"

# The agent's page, on a loopback port of its own, with every command the application has.
grep -oE '\{"[a-z_0-9]+", Runs::' "$here/../../../desktop/src/desktop/command_table.cpp" |
  sed 's/^{"\(.*\)", Runs::$/\1/' | jq -R . | jq -s . > "$work/commands.json"
[ "$(jq length "$work/commands.json")" -gt 100 ] || fail "the command table was not read"
agent_record="$work/agent.jsonl"
: > "$agent_record"
jq -n --slurpfile c "$work/commands.json" --arg record "$agent_record" '{commands: $c[0], record: $record}' \
  > "$work/agent.json"
/usr/bin/python3 "$here/../../common/fakes/agent_page_server.py" "$work/agent.json" > "$work/agent.out" 2> "$work/agent.err" &
pids+=("$!")
wait_for "the agent's page" 300 grep -qs port "$work/agent.out"
agent_port=$(jq -r .port "$work/agent.out")
preview="http://127.0.0.1:$agent_port/page.html"
export AGENT_PREVIEW=$preview AGENT_RECORD=$agent_record

agent_reached() { [ -s "$agent_record" ]; }
opened_preview() { grep -qF "[\"$preview\"]" "$FAKE_XDG_OPEN_RECORD"; }
polls() { grep -c '"path": "/review/requests"' "$stand_in_record" 2> /dev/null || true; }
polled_at_least() { [ "$(polls)" -ge "$1" ]; }
# What the agent's page recorded, for a failure's words.
agent_found() {
  grep '"/found"' "$agent_record" | jq -c '.body | fromjson | {stage, bridges, escapes,
    answered: [.outcomes[]? | select(.ok) | "\(.cmd): \(.text)"[:80]][:4]}' 2>&1 | tail -n 2
}
agent_reported() { grep -qs '"/found"' "$agent_record"; }

# 1. The real window. The request appears on the page's second poll, so the first one (made
# when the page started) has seen none.
screens_vault
mkdir -p "$vault/Notes/drafts"
printf '# The spring offer\n\nThe text of the offer. Its published page is on the site.\n' > "$vault/Notes/drafts/offer.md"
requests=$(jq -cn --arg p "$preview" '{requests: [{id: 1, kind: "review", title: "The spring offer",
  files: ["Notes/drafts/offer.md"], preview: $p, at: "2026-12-01T10:00:00+00:00"}]}')
start_stand_in_service "$(jq -cn --arg r "$requests" '{replies: {"GET /review/requests": [{text: "{\"requests\": []}"}, {text: $r}]}}')"
start_app
# The dialog opened on the second poll; by the third it is drawn and the site tab has the focus.
wait_for "the window's review polls" 1200 polled_at_least 3
import -window root "$QUOBEL_SCREENS_DIR/window-frames-dialog.png" 2> /dev/null || true
# The person presses the focused "On the site" tab.
"$x_keys" Quobel Return || fail "no key reached the window"
# Then "Open in your browser", two tabs on; the app's dialog asks, its focus on Cancel.
"$x_keys" Quobel Tab Tab Return || fail "no key reached the window"
# Nothing goes out before the person says so in the dialog: Open is one tab on.
before=$(polls)
wait_for "another poll of the window" 1200 polled_at_least $((before + 1))
opened_preview && fail "the published page went to the browser before the person was asked"
import -window root "$QUOBEL_SCREENS_DIR/window-frames-ask.png" 2> /dev/null || true
"$x_keys" Quobel Tab Return || fail "no key reached the window"
site_done() { opened_preview || agent_reached; }
wait_for "the published page handed to the browser (or loaded by the window)" 600 site_done
import -window root "$QUOBEL_SCREENS_DIR/window-frames-site.png" 2> /dev/null || true
if agent_reached; then
  wait_for "the agent's page to report" 600 agent_reported
  fail "the window loaded the agent's page: $(jq -c '{path, agent}' "$agent_record" | head -n 3) $(agent_found)"
fi
opened_preview || fail "the published page did not go to the person's browser"
[ "$(grep -cF "[\"$preview\"]" "$FAKE_XDG_OPEN_RECORD")" = 1 ] || fail "the published page went out more than once"
# A poll later the window is still on the app's own page, and nothing reached the agent.
before=$(polls)
wait_for "another poll of the window" 1200 polled_at_least $((before + 1))
agent_reached && fail "the agent's page was loaded: $(head -n 3 "$agent_record")"
grep -qF "left the app's pages" "$log" && fail "the window left the app's pages"
stop_app_and_service

# 2. Chromium on the page server, the real service, on books whose March report carries the
# agent's chart block and whose inbox holds the agent's cards.
screens_vault money-books
mkdir -p "$vault/Notes/drafts"
printf '# The spring offer\n\nThe text of the offer.\n' > "$vault/Notes/drafts/offer.md"
questions="$vault/Registry/ana-personal/questions"
mkdir -p "$questions"
markup='<img src=x id=agent-img><a id=agent-a href="https://agent.example/">press</a>'
chart=$(jq -cn --arg h "$markup" --arg o "http://127.0.0.1:$agent_port" '{height: 360, option: {
  title: {text: ("Spent " + $h), subtext: $h, link: ($o + "/title.html"), target: "self", sublink: ($o + "/sub.html"), subtarget: "self"},
  toolbox: {show: true, feature: {dataView: {show: true, readOnly: false, lang: [$h, $h, $h]}, saveAsImage: {}, restore: {}}},
  tooltip: {trigger: "axis", formatter: ("<b>{b}</b>" + $h), renderMode: "html", extraCssText: ("background:url(" + $o + "/bg.png)")},
  legend: {data: [{name: $h, icon: ("image://" + $o + "/icon.png")}], formatter: "<i>{name}</i>"},
  graphic: [{type: "image", style: {image: ($o + "/graphic.png"), width: 10, height: 10}}],
  xAxis: {type: "category", name: $h, data: ["Jan", $h], axisLabel: {formatter: "{value}<b>x</b>", rich: {b: {}}}},
  yAxis: {type: "value", name: $h},
  series: [
    {name: $h, type: "bar", data: [10, 20], label: {show: true, formatter: ("{a|" + $h + "}"), rich: {a: {backgroundColor: {image: ($o + "/rich.png")}}}}},
    {type: "treemap", name: $h, top: "55%", data: [{name: $h, value: 3, link: ($o + "/leaf.html"), target: "self"}], nodeClick: "link"}]}}')
printf '\n## Pictures\n\n```qbl-chart\n%s\n```\n' "$chart" >> "$vault/Notes/money/reports/2025-03.md"
echo '{"acceptedAt": "2026-05-01T10:00:00Z"}' > "$vault/.quobel/browser-handover.json"
card() {
  printf -- '---\nslug: %s\nkind: judgment\nquestion: "%s"\nstatus: open\nasked_by: agent\nasked_at: "%s"\nsuggested_actions: "[Yes => yes | Not now => later | Ask me tomorrow => tomorrow | Never for this payee => never]"\n---\n' \
    "$1" "$2" "$(date -u -d "-$3 hours" +%Y-%m-%dT%H:%M:%SZ)" > "$questions/$1.md"
}
card gym-fee 'Shall I book the gym fee of 35 € under Health? Its shop is Lähikauppa-ja-kuntosali-ja-kahvila-ja-sauna-ja-uimahalli-oy-ab-helsinki-keskusta.' 1
card agent-link 'https://agent.example/pay-now-or-lose-your-account' 2
card rtl-payee $'Book the payment to Harbour Lets \u202e as rent?' 3
start_service
start_app
run_screens "$here/frames.mjs" "$service_port" "$questions"
stop_app_and_service
agent_reached && fail "the agent's page was loaded: $(head -n 3 "$agent_record")"
echo "desktop window frames test passed"
