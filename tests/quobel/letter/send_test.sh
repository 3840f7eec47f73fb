#!/usr/bin/env bash
# The letter to the accountant sent as a person would, through the page bridge, on the bookkeeping
# fixture indexed by the real `quobeld daemon`, whose period-close rounds run the stand-in agent of
# tests/common/fakes on a tmux server of this test's own, with a stand-in `xdg-open` first on PATH that
# records what it is handed: the letter's mail link and its files folder, the words that start a
# round and where the letter then is, a go-ahead for a step no longer waiting, and the run marked
# sent (the thread after it), received and filed. Replies and screenshots: letter-send*.json/png.
# Usage: send_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"

command -v tmux > /dev/null || fail "tmux is missing; scripts/setup installs it"
# One private tmux server for the service's rounds, never the person's own.
export TMUX_TMPDIR="$work/tmux" QUOBEL_TMUX_SOCKET="qbl-letter-send-$$" FAKE_AGENT_LOG="$engine_logs/agent.jsonl"
mkdir -p "$TMUX_TMPDIR"
before_cleanup() { tmux -L "$QUOBEL_TMUX_SOCKET" kill-server 2> /dev/null || true; }

mkdir -p "$work/opener" "$work/agents"
install_stand_in "$here/../../common/fakes/fake_xdg_open.py" xdg-open "$work/opener"
install_stand_in "$here/../../common/fakes/fake_session_agent.py" claude "$work/agents"
# The app takes xdg-open from the system's program folders only (never PATH): stood in.
export QUOBEL_PROGRAM_DIRS="$work/opener:/usr/local/bin:/usr/bin:/bin"
export PATH="$work/opener:$work/agents:$PATH" FAKE_XDG_OPEN_RECORD="$work/xdg-open.jsonl"
: > "$FAKE_XDG_OPEN_RECORD"
echo '{"hasCompletedOnboarding": true}' > "$HOME/.claude.json"

screens_vault bookkeeping-vault
# The person has let the agent work; the assistant has written the letter and a delivery plan
# whose upload it is already doing.
mkdir -p "$vault/.quobel"
echo '{"acceptedAt": "2026-06-01T10:00:00Z"}' > "$vault/.quobel/browser-handover.json"
period="$vault/Notes/bookkeeping/household/2026-05"
cat > "$period/accountant-email-draft.md" << 'DRAFT'
---
to: Ledger & Co <books@ledger.example>
subject: "The May books &amp; receipts"
---
> Two receipts are still missing: say so rather than guess.
Dear Ledger,

Here are **the papers** for May: the statement, the invoices and the receipts we have.

Two receipts are still missing.
DRAFT
cat > "$period/delivery.md" << 'PLAN'
## Upload · the client portal · doing
> The May papers to the portal
## Email · Ledger & Co · draft
PLAN

start_service
start_app
run_screens "$here/send.mjs" "$vault" "$log"
stop_app_and_service
echo "desktop letter send test passed"
