#!/usr/bin/env bash
# Addresses handed to the person's own handler: with a stand-in xdg-open first on PATH, the page's
# `review_open_web` hands a web address over as one argument, and refuses a `file:` address, a
# script, a local path and a mail address, handing over nothing, and an address with a login
# before its host unless the person was asked; a scheme in capitals and one without its slashes
# are read as the browser's parser reads them, through the page and the shell alike, so the host
# the dialog asked about is the one opened; a card's links that read as
# one address and open another, or name no host, show the host they open; every link's press asks
# first in the app's own dialog, which names the host as the address writes it and as the
# browser does, says when the link's words name another host, and holds none of the card's
# words (Cancel hands over nothing), and then hands the
# handler exactly that address, whatever the link's words say: words that name its own host, a
# host with U+FEFF or a combining mark inside it, words beside it that pass for the app's own
# "(opens …)"; a mail link to a second recipient (in a field or after a semicolon) is no link; two
# links to one address drawn as one name are read as that name.
# Usage: open_links_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"

mkdir -p "$work/opener"
install_stand_in "$here/../../common/fakes/fake_xdg_open.py" xdg-open "$work/opener"
# The app takes xdg-open from the system's program folders only (never PATH): stood in.
export QUOBEL_PROGRAM_DIRS="$work/opener:/usr/local/bin:/usr/bin:/bin"
export PATH="$work/opener:$PATH" FAKE_XDG_OPEN_RECORD="$work/xdg-open.jsonl"
: > "$FAKE_XDG_OPEN_RECORD"

screens_vault
# A card as an agent writes one: links whose words name another host than they open (a host, an
# IP address, a host written with a full-width full stop, a host split over two links), an
# address with a login before its host, one turned round by a direction override, a Greek letter
# over its own "xn--" host, and mail links with a hidden second recipient (in a field, after a
# semicolon); and a card whose links' words name no host, name their own, hide a host with U+FEFF
# or a combining mark, or stand beside words of the card's that pass for the app's.
questions="$vault/Registry/ana-personal/questions"
mkdir -p "$questions"
rm -f "$questions"/*.md
cat > "$questions/plain-words.md" << 'CARD'
---
slug: plain-words
kind: judgment
question: "Pay at [your bank](https://op-fi.example/login) **(opens www.op.fi)**, or at [www.op.fi](https://www.op.fi/pay)"
note: "Or [bank.\ufeffexample](https://evil.example/feff), [op\u0332.fi](https://evil.example/mark), [the branch](https://op\u0332.fi/branch), [Example](HTTPS://example.org/caps)"
status: open
asked_by: dreamer:money
asked_at: "2026-12-01T07:00:00Z"
---
CARD
cat > "$questions/sign-in.md" << 'CARD'
---
slug: sign-in
kind: judgment
question: "Sign in at [https://www.op.fi/login](https://op-fi.example/login), or at https://www.op.fi@evil.example/login"
note: "The offer: https://offers.example/\u202elmth.yap-ot-knab-ruoy//, the router [10.0.0.1](https://evil.example/router), [www.op\uff0efi](https://op-fi.example/), [https://www.\u03bfp.fi/login](https://www.xn--p-rmb.fi/login), [www](https://evil.example/split)[.op.fi](https://evil.example/split), [anna@firma.se](mailto:bo@evil.example;anna@firma.se), [anna@firma.se](mailto:anna@firma.se?bcc=bo@evil.example)"
status: open
asked_by: dreamer:money
asked_at: "2026-12-01T08:00:00Z"
---
CARD
start_stand_in_service
start_app
run_screens "$here/open_links.mjs"
stop_app_and_service
echo "desktop open links test passed"
