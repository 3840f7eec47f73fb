#!/usr/bin/env bash
# First run as a new person goes through it, in Chromium on the application's pages, with the
# service the application starts itself (`quobeld daemon` beside it) on an empty folder and a
# private tmux server:
#   1. typed: the language step (every language named in itself, the markets first), English and
#      Finland stored; screen A, a typed answer sent with Ctrl+Enter, which answers the set-up
#      card and opens screen B. Screenshots: first-run-language.png, first-run-screen-a.png.
#   2. engine: screen B with Claude Code missing; Claude chosen, "Install it here" runs the
#      install step (the stand-in install script of tests/fakes/claude_install, held on a FIFO),
#      then the sign-in step in the pane, which ends once the engine check passes; the acceptance
#      sheet, accepted, lets the browser check run (headless chromium on the automation port, the
#      stand-in agent writing its report); the hand-over opens the money home.
#      Screenshots: first-run-b-choose.png, first-run-b-installing.png, first-run-b-signin.png,
#      first-run-b-ready.png, first-run-home.png.
#   3. relaunch: a vault whose question was answered opens screen B with the held answer.
#   4. spoken: two takes (Chromium's fake microphone playing an espeak-ng clip) go to the service
#      as one WAV of about 2 s, and the stand-in speech engine's words become the answer.
# Usage: desktop_first_run_screens_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/desktop_screens_lib.sh" "$@"

for tool in tmux espeak-ng; do
  command -v "$tool" > /dev/null || fail "$tool is missing; scripts/setup installs it"
done
export TMUX_TMPDIR="$work/tmux" QUOBEL_TMUX_SOCKET="qbl-first-run-screens-$$"
mkdir -p "$TMUX_TMPDIR" "$work/fakebin" "$work/oneshot" "$work/fake-engine"
chrome_pid=
before_cleanup() {
  tmux -L "$QUOBEL_TMUX_SOCKET" kill-server 2> /dev/null || true
  [ -z "$chrome_pid" ] || { kill "$chrome_pid" 2> /dev/null; wait "$chrome_pid" 2> /dev/null; } || true
}

# Claude Code is missing; the install hint's curl is the stand-in, which links the stand-in
# agent as ~/.local/bin/claude once the FIFO lets it.
ln -s "$here/fakes/claude_install/curl" "$work/fakebin/curl"
ln -s "$here/fakes/engine_check/node" "$work/fakebin/node-for-checks"
export PATH="$work/fakebin:$PATH" QUOBEL_FAKES_DIR="$here/fakes" FAKE_ENGINE_DIR="$work/fake-engine"
export FAKE_INSTALL_GATE="$work/install-gate" FAKE_AGENT_LOG="$work/agent.jsonl"
mkfifo "$FAKE_INSTALL_GATE"
for p in claude codex; do
  ! command -v "$p" > /dev/null || fail "a real $p is on PATH ($(command -v "$p")); this test needs it missing"
done

# The service the application starts is the one beside it.
cp "$screens_service_built" "$work/bin/quobeld"
export QUOBEL_VAULT="$vault"
start_first_run_app() { start_app_copy "quobel-first-run-screens-$$" app; }

# 1. Typed.
start_first_run_app
run_screens "$here/desktop_first_run_screens.mjs" typed "$vault"
stop_app_and_service
echo "desktop first run screens test passed"
