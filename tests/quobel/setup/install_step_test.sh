#!/usr/bin/env bash
# The engine's install when the machine is offline, as a person meets it: Claude Code is missing,
# the gate on the home offers "Install it", the person presses it, the install runs in its step
# session and fails as curl does with no connection (tests/common/fakes/claude_install/curl with
# FAKE_INSTALL_OFFLINE), and the gate then shows the install's exit status, its own last words
# and that there is no connection, instead of only offering the install again. Then the same on
# the set-up screen of first run (screen B, the question answered): "Install it here", the
# failure in the step's own lines and the plain no-connection words, still shown after the page
# is reloaded, and gone once the person tries again. Screenshots and replies: install-offline.png,
# install-offline.json, install-offline-setup.png, install-offline-setup-reloaded.png.
# Usage: install_step_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"

command -v tmux > /dev/null || fail "tmux is missing; scripts/setup installs it"
export TMUX_TMPDIR="$work/tmux" QUOBEL_TMUX_SOCKET="qbl-install-$$"
mkdir -p "$TMUX_TMPDIR" "$work/fakebin"
before_cleanup() { tmux -L "$QUOBEL_TMUX_SOCKET" kill-server 2> /dev/null || true; }

install_stand_in "$here/../../common/fakes/claude_install/curl" curl "$work/fakebin"
# What the install takes the agent from, in sight of the step's sandbox.
install_stand_in "$here/../../common/fakes/fake_session_agent.py" fake_session_agent.py "$HOME/stand-ins"
export PATH="$work/fakebin:$PATH" QUOBEL_FAKES_DIR="$HOME/stand-ins" FAKE_INSTALL_OFFLINE=1
for p in claude codex; do
  ! command -v "$p" > /dev/null || fail "a real $p is on PATH ($(command -v "$p")); this test needs it missing"
done

screens_vault bookkeeping-vault
start_service
start_app
run_screens "$here/install_step.mjs"
grep -Eq "\[step[^]]*\] quobel-install ended (with exit status 6|\(tmux did not learn its exit status\)): curl: \(6\) Could not resolve host: " "$log" ||
  fail "the ended install was not logged"
[ -z "$(tmux -L "$QUOBEL_TMUX_SOCKET" list-sessions -F '#{session_name}' 2> /dev/null)" ] ||
  fail "the ended install's session stayed"
stop_app_and_service

# First run's set-up screen: a copy that opens its default vault (no --vault) on a vault whose
# set-up question is answered and whose first run is not done.
screens_vault
rm "$vault/.quobel/first-run-done"
rm -f "$log"
export QUOBEL_VAULT="$vault"
start_service
start_app_copy "quobel-install-setup-$$" app
run_screens "$here/install_step.mjs" setup
stop_app_and_service
echo "desktop install step test passed"
