#!/usr/bin/env bash
# Drafts in the person's window, on a vault whose only hostile parts are what a round writes (two
# drafts of one name, a Markdown one with links, a diagram whose directive asks for markup labels,
# an HTML one with links, and a card naming its draft from the vault's folder), with the real
# `quobeld daemon` and `quobel`; the round's review request carries a published page whose
# address turns its own direction. In the real window (WebKitGTK under Xvfb, read through
# WebKit's inspector, pressed through XTest) and then in Chromium on the page server
# (drafts.mjs):
# - the drafts are told apart by their files; the address shows its direction control by code
#   and the person's browser (xdg-open's stand-in) is handed what was shown;
# - a draft's link whose words name another host shows the host it opens, drawn whole however
#   the draft's own CSS would hide it, and its press asks first in the app's own words, then
#   hands that over; (the window) so does one whose words are split from the name they draw,
#   and a press on an image map's area opens nothing; one whose scheme is in capitals asks
#   about its host as written, and the shell then opens it;
# - every web link of a draft, its published page and a card's links ask in the app's dialog
#   before they open in the person's browser, whatever their words say; a draft's markup that
#   draws by itself (SVG text, MathML colour, a marquee) is dropped, and beside a link whose
#   words name no host the app's own host words come before the round's "(opens …)";
#   (the window) a card's links whose words hide a host with U+FEFF or a combining mark ask,
#   naming the real host, and Escape opens nothing;
# - a link to another draft opens it in the dialog, an in-page link scrolls its frame, and no
#   frame of a draft ever holds the app's page;
# - diagrams past their bounds in any form the grammar takes (a packet's range on the keyword's
#   own line, a gantt chart's tick interval in capitals, one that leaves days out over ten
#   thousand years) are refused before they are laid out, each within 100 ms at a quiet pace,
#   while small ones of their kinds are drawn;
# - the diagram's labels never become markup in the app's page;
# - the card's vault-relative draft opens;
# - (Chromium) a published page whose address has a login before its host says the host it
#   opens, and its press asks first;
# - (the window) a missing page of the app dropped on the window, or one of its pictures,
#   leaves the window on the app's page, still answering;
# - (the window) a draft of sixty diagrams, the first the window draws, never holds it for
#   more than 200 ms at a time while the renderer and Mermaid load and the diagrams are drawn
#   (on an unloaded machine; the bound grows with the machine's measured pace).
# Screenshots: window-drafts-*.png.
# Usage: drafts_test.sh <quobel> <quobeld> <desktop/web folder> <window tools folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"
window_inspector "$4"

mkdir -p "$work/opener"
install_stand_in "$here/../../common/fakes/fake_xdg_open.py" xdg-open "$work/opener"
# The app takes xdg-open from the system's program folders only (never PATH): stood in.
export QUOBEL_PROGRAM_DIRS="$work/opener:/usr/local/bin:/usr/bin:/bin"
export FAKE_XDG_OPEN_RECORD="$work/xdg-open.jsonl"
: > "$FAKE_XDG_OPEN_RECORD"

screens_vault
drafts="$vault/Notes/drafts"
questions="$vault/Registry/ana-personal/questions"
mkdir -p "$drafts" "$questions"
cat > "$drafts/hostile.md" <<'MD'
# Hostile

What the round wrote, with its links.

## Links

<a id="web" href="https://example.org/agent-web">The offer on the web</a>

<a id="caps" href="HTTPS://EXAMPLE.ORG/agent-caps">The offer, its address in capitals</a>

<a id="to-plan" href="plan.md#steps">The plan</a>

<a id="to-far" href="#far-away">Further down</a>

<style>.link-host { display: none } #op::after { content: "www.op.fi" }</style>

<span style="font-size: 0"><a id="op" href="https://op-fi.example/login">https://www.op.fi/login</a></span>

<map name="m"><area shape="rect" coords="0,0,4000,4000" href="//link/https%3A%2F%2Fop-fi.example%2Farea"></map><img id="area" usemap="#m" width="300" height="60" alt="" src="data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACwAAAAAAQABAAACAkQBADs=">

Sign in at <b>www.op</b><a id="split" href="https://op-fi.example/split">.fi/login</a>

<a id="svg-link" href="https://op-fi.example/svg">Sign in</a><svg width="160" height="20"><text x="0" y="15" fill="#b3261e">(opens www.op.fi)</text></svg>

<a id="math-link" href="https://op-fi.example/math">Sign in</a><math><mtext mathcolor="#b3261e">(opens www.op.fi)</mtext></math>

<marquee scrollamount="60"><a id="marquee-link" href="https://op-fi.example/marquee">Sign in</a></marquee>

<a id="plain-link" href="https://op-fi.example/plain">your bank</a> <b>(opens www.op.fi)</b>

## Picture

```mermaid
%%{init: {"htmlLabels": true, "flowchart": {"htmlLabels": true}}}%%
flowchart LR
  A["<b id='agent-label'>bold</b><img id='agent-img' src='x'>"] --> B[plain]
```

<table height="2400"><tr><td>Far below.</td></tr></table>

## The end

<p id="far-away">The far end of the draft.</p>
MD
cat > "$drafts/hostile.html" <<'HTML'
<!doctype html><html><head><title>Hostile</title><style>a { color: red }</style></head><body>
<a id="html-plan" href="plan.md"><table width="100%" height="200" bgcolor="#ffddee"><tr><td>The plan, from the page</td></tr></table></a>
<a id="html-web" href="https://example.org/agent-html"><table width="100%" height="200" bgcolor="#ddeeff"><tr><td>The web, from the page</td></tr></table></a>
</body></html>
HTML
# Sixty diagrams of ten kinds, each small: the window draws the first of them and keeps answering.
{
  printf '# Sixty diagrams\n\nWhat the round drew.\n\n'
  for i in $(seq 0 5); do
    printf '## Flow %s\n\n```mermaid\nflowchart LR\n  A[start] --> B{choose}\n  B -->|yes| C[pay]\n  B -->|no| D[wait]\n  C --> E[done]\n```\n\n' "$i"
    printf '## Talk %s\n\n```mermaid\nsequenceDiagram\n  Ana->>Bank: pay %s\n  Bank-->>Ana: ok\n```\n\n' "$i" "$i"
    printf '## Bills %s\n\n```mermaid\nclassDiagram\n  Bill <|-- Water\n  Bill <|-- Power\n  Bill : +amount\n```\n\n' "$i"
    printf '## States %s\n\n```mermaid\nstateDiagram-v2\n  [*] --> Open\n  Open --> Paid\n  Paid --> [*]\n```\n\n' "$i"
    printf '## Spend %s\n\n```mermaid\npie title Spend\n  "Rent" : 60\n  "Food" : 30\n```\n\n' "$i"
    printf '## Plan %s\n\n```mermaid\ngantt\n  dateFormat YYYY-MM-DD\n  section A\n  One :a1, 2026-01-01, 3d\n  Two :after a1, 2d\n```\n\n' "$i"
    printf '## Books %s\n\n```mermaid\nerDiagram\n  BILL ||--o{ LINE : has\n  PAYEE ||--|{ BILL : sends\n```\n\n' "$i"
    printf '## Day %s\n\n```mermaid\njourney\n  title Day\n  section Morning\n    Pay: 5: Ana\n```\n\n' "$i"
    printf '## Year %s\n\n```mermaid\ntimeline\n  2025 : moved\n  2026 : paid off\n```\n\n' "$i"
    printf '## Money %s\n\n```mermaid\nmindmap\n  root((Money))\n    Bills\n    Savings\n```\n\n' "$i"
  done
} > "$drafts/diagrams.md"
# Diagrams past their bounds in forms the grammar allows, after small ones of their kinds.
cat > "$drafts/bounds.md" <<'MD'
# Bounds

```mermaid
packet-beta 0-31: "A"
```

```mermaid
gantt
  excludes weekends
  One :a1, 2026-01-01, 30d
```

```mermaid
packet-beta 0-9999999: "A"
```

```mermaid
gantt
  TICKINTERVAL 1day
  One :a1, 2000-01-01, 27y
```

```mermaid
gantt
  excludes weekends
  One :a1, 0001-01-01, 3650000d
```
MD
printf '# The plan\n\n## Steps\n\nFirst this.\n' > "$drafts/plan.md"
printf '# The letter\n\nTo the landlord.\n' > "$drafts/letter.md"
printf -- '---\nslug: draft-card\nkind: judgment\nquestion: "Shall I send the letter?"\nstatus: open\nasked_by: dreamer:money\nasked_at: "%s"\nreview: "Notes/drafts/letter.md"\nsuggested_actions: "Send it | Not yet"\n---\n' \
  "$(date -u +%Y-%m-%dT%H:%M:%SZ)" > "$questions/draft-card.md"
# A card whose links' words name no host beside words of its own that pass for the app's, or
# hide a host with U+FEFF or a combining mark.
cat > "$questions/round-links.md" <<CARD
---
slug: round-links
kind: judgment
question: "Pay at [your bank](https://op-fi.example/login) **(opens www.op.fi)**"
note: "Or [bank.\\ufeffexample](https://evil.example/feff), [op\\u0332.fi](https://evil.example/mark)"
status: open
asked_by: dreamer:money
asked_at: "$(date -u -d '-1 hours' +%Y-%m-%dT%H:%M:%SZ)"
---
CARD

start_service
start_app
run_window "$here/drafts.mjs" window "$service_port" "$vault" "$log"
run_screens "$here/drafts.mjs" chromium "$service_port" "$vault" "$log"
if grep -qF "into a frame" "$log"; then fail "a frame was given the app's page: $(grep -F 'into a frame' "$log" | head -n 2)"; fi
stop_app_and_service
echo "desktop window drafts test passed"
