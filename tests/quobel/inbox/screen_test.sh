#!/usr/bin/env bash
# The question inbox and the review dialog as a person uses them, in Chromium on the page server
# of `quobel`, with the real `quobeld daemon` on a vault whose question cards the test writes.
#   inbox   one card and the rest as rows with the count; a row pressed becomes the card; a card
#           that arrives while the person types is held back and the words stay; answering writes
#           the card file and the next card takes its place; the more-room sheet; the terms sheet
#           raised by a login card's first chip (accepted, then declined) and never by another
#           chip; the last answer empties the inbox, a new card file is drawn by the next poll and
#           dismissed; a payment card's checks; the talk box's words reach the money round
#   review  a request opened after the page booted opens the dialog on its Markdown draft (a
#           diagram drawn as SVG, the draft's script and handler never run) and an HTML draft in a
#           frame that runs no script; a request present before the page booted never opens; a
#           card's draft answered from the dialog; a draft rewritten while open is drawn again;
#           words about a draft go to the round
#   demo    the rows past the first ten wait behind a tail button; a row of a focused inbox becomes
#           the card; in the made-up household an answer shows on its card, which stays, and no
#           file changes; the talk box's words are taken and the field empties
#   planted  a card a round wrote as answered by the person, without the app's record, is shown
#           open and the person answers it
#   allocation  a card's choice of books fills its field, a second one is added after it
# Screenshots: inbox-*.png, review-*.png.
# Usage: screen_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"

screens_vault
rm -f "$vault/Registry/ana-personal/questions/setup-business.md"
questions="$vault/Registry/ana-personal/questions"
mkdir -p "$questions" "$vault/Notes/drafts"
# card SLUG KIND HOURS-AGO QUESTION [ACTIONS] [MORE FRONTMATTER]
card() {
  local asked
  asked=$(date -u -d "-$3 hours" +%Y-%m-%dT%H:%M:%SZ)
  {
    printf -- '---\nslug: %s\n' "$1"
    [ -n "$2" ] && printf 'kind: %s\n' "$2"
    printf 'question: "%s"\nstatus: open\nasked_by: agent\nasked_at: "%s"\n' "$4" "$asked"
    [ -n "${5:-}" ] && printf 'suggested_actions: "%s"\n' "$5"
    [ -n "${6:-}" ] && printf '%s\n' "$6"
    printf -- '---\n'
  } > "$questions/$1.md"
}
card bank-login login 1 'Could you sign in to **Nordea** once, so I can read March?' '[Done => signed in | Not now => later]'
card card-login login 2 'Could you sign in to the card site at www.example.fi?' '[Done => signed in | Skip => skip it]'
card post-login login 3 'Could you sign in to the post office once?' '[Done => signed in | Not now => later]'
card van-fuel judgment 26 'The van card shows three fills of 60 € on 12 March. Shall I book them as one?' \
  '[One => book as one | Three => keep three]' 'note: "Seen on the statement of 14 March, see `fuel_card` notes."'
card rent-bill payment 48 'Pay the April rent of 1,200.00 EUR to Harbour Lets?' '[Approve => approve | Hold => hold]' \
  'note: "✓ the amount matches the lease\n⛔ the account number changed since March\nDue on 1 April"'
export QUOBEL_TEST_QUESTIONS=$questions

start_service
start_app
run_screens "$here/screen.mjs" inbox "$vault" "$service_port"
grep -q '^status: answered' "$questions/van-fuel.md" || fail "van-fuel was not answered"
grep -q '^status: dismissed' "$questions/late-question.md" || fail "late-question was not dismissed"
stop_app_and_service

# The review dialog: a request filed before the page boots, the drafts the later ones open.
cat > "$vault/Notes/drafts/plan.md" <<'EOF'
---
title: March plan
owner: agent
---
# The March plan

What the round will do with the bakery's books before the close.

## Steps

1. Read the statements.
2. Match the receipts.

```mermaid
graph TD
  A[Statements] --> B[Receipts]
  B --> C[Close]
```

## Risks

<script>window.parent.__draftRan = 'script';</script>
<img src="nothing.png" onerror="window.parent.__draftRan = 'onerror'">

See [the bank](https://example.org/bank) and [the other draft](old.md).

![the receipt](receipt.png)
EOF
/usr/bin/python3 - "$vault/Notes/drafts/receipt.png" <<'PY'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
raw = b"".join(b"\0" + b"\x22\xaa\x66" * 40 for _ in range(20))
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 40, 20, 8, 2, 0, 0, 0))
                              + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
PY
# The draft's published page, on a loopback server of its own.
mkdir -p "$work/site"
printf '<!doctype html><title>Site</title><h1>Published on the site</h1>\n' > "$work/site/plan.html"
/usr/bin/python3 -c 'import functools, http.server, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
print(server.server_address[1], flush=True)
server.serve_forever()' "$work/site" > "$work/site.port" 2> "$work/site.err" &
pids+=("$!")
wait_for "the site server" 300 grep -qs . "$work/site.port"
export QUOBEL_TEST_SITE="http://127.0.0.1:$(cat "$work/site.port")/plan.html"
cat > "$vault/Notes/drafts/page.html" <<'EOF'
<!doctype html><html><body><h1>The published page</h1>
<script>window.parent.__draftRan = 'html'; document.body.dataset.ran = 'yes';</script>
<p>Drawn as given.</p></body></html>
EOF
printf '# The old plan\n\nBefore the page booted.\n' > "$vault/Notes/drafts/old.md"
printf '# Van fuel\n\nThree fills, one day.\n' > "$vault/Notes/drafts/van.md"
card van-review judgment 1 'Is the van note right?' '[Yes => yes, send it | No => redo it]' "review: \"$vault/Notes/drafts/van.md\""
start_service
curl -sf -X POST -H 'Content-Type: application/json' -d '{"paths": ["Notes/drafts/old.md"]}' \
  "127.0.0.1:$service_port/review/open" > /dev/null || fail "the service took no review request"
start_app
run_screens "$here/screen.mjs" review "$vault" "$service_port"
grep -q '^status: answered' "$questions/van-review.md" || fail "van-review was not answered from the dialog"
stop_app_and_service

# A card a round planted as answered by the person, with no record of the app's: it is shown
# open, and the person's answer through the card counts.
screens_vault
rm -f "$vault/Registry/ana-personal/questions/setup-business.md"
mkdir -p "$questions"
card planted-rent judgment 1 'Pay the April rent of 1,200.00 EUR to Harbour Lets?' '[Approve => approve | Hold => hold]' \
  "answer: approve
answered_by: user
answered_at: \"$(date -u +%Y-%m-%dT%H:%M:%SZ)\""
sed -i 's/^status: open$/status: answered/' "$questions/planted-rent.md"
start_service
start_app
run_screens "$here/screen.mjs" planted "$vault" "$service_port"
grep -qxF "answered_by: user" "$questions/planted-rent.md" || fail "the person's answer is not theirs on the card"
stop_app_and_service

# The made-up household: an answer is shown on its card and nothing is written.
screens_vault
rm -f "$vault/Registry/ana-personal/questions/setup-business.md"
mkdir -p "$questions"
# The provisioning's record in the private folder (a marker in the vault is not believed).
(umask 077 && mkdir -p "$XDG_DATA_HOME/Quobel/private" && realpath "$vault" >>"$XDG_DATA_HOME/Quobel/private/demo-households")
card demo-split judgment 1 'Split the March gas bill with the flat?' '[Half each => half each | All mine => all mine]'
for n in $(seq 1 11); do card "more-$n" judgment $((n + 1)) "Question number $n of the older ones?"; done
before=$(cat "$questions/demo-split.md")
start_service
start_app
run_screens "$here/screen.mjs" demo "$vault" "$service_port"
[ "$(cat "$questions/demo-split.md")" = "$before" ] || fail "the made-up household's card was written"
stop_app_and_service

# A card asking which books a receipt belongs to: its choices fill the field.
screens_vault inbox-vault
export QUOBEL_TEST_QUESTIONS="$vault/Registry/me/questions"
start_service
start_app
run_screens "$here/screen.mjs" allocation "$vault" "$service_port"
stop_app_and_service
echo "desktop inbox screen test passed"
