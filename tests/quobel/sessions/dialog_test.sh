#!/usr/bin/env bash
# The Sessions dialog as a person uses it, on the real `quobeld daemon` and a private tmux server.
# Without an engine: the blocked card, its hint and its run button (the install step, opened in
# a terminal of its own), and the dialog redrawing itself as the engine arrives. Then, signed in:
# opened from the pinned foot, its sections drawn from the commands' replies; the agent
# connection's snippet names the built service and this vault, and its copy button puts it on the
# clipboard; the person's own session (the stand-in agent of tests/common/fakes as `claude`) is a running
# row, watched in the dialog with typed keys reaching the agent, a wheel turn over its full-screen
# pane scrolling the dialog and sending the agent nothing, opened in a terminal of its own, then
# ended, which puts the pane home; then what the session handed back that was not its to change
# is named in the dialog until the person has seen it ("Got it").
# Screenshots: sessions-dialog-*.png.
# Usage: dialog_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"

command -v tmux > /dev/null || fail "tmux is missing; scripts/setup installs it"
export TMUX_TMPDIR="$work/tmux" QUOBEL_TMUX_SOCKET="qbl-sessions-dialog-$$"
mkdir -p "$TMUX_TMPDIR"
before_cleanup() { tmux -L "$QUOBEL_TMUX_SOCKET" kill-server 2> /dev/null || true; }

for p in claude codex; do
  ! command -v "$p" > /dev/null || fail "a real $p is on PATH ($(command -v "$p")); this test needs it missing"
done
screens_vault bookkeeping-vault
# "Open in a terminal" reaches a stand-in terminal that records what it was asked to run; the
# engine's install hint fetches its script from the stand-in curl, which "installs" the
# stand-in agent as ~/.local/bin/claude.
mkdir -p "$work/fakebin"
install_stand_in "$screens_lib_dir/../common/fakes/fake_x_terminal_emulator.py" x-terminal-emulator "$work/fakebin"
install_stand_in "$screens_lib_dir/../common/fakes/claude_install/curl" curl "$work/fakebin"
# What the install takes the agent from, in sight of the step's sandbox.
install_stand_in "$screens_lib_dir/../common/fakes/fake_session_agent.py" fake_session_agent.py "$HOME/stand-ins"
export PATH="$work/fakebin:$PATH" QUOBEL_FAKES_DIR="$HOME/stand-ins"
# The app starts the terminal outside the sandbox, so from the system's program folders only:
# the stand-in is put among them.
export QUOBEL_PROGRAM_DIRS="$work/fakebin:/usr/local/bin:/usr/bin:/bin"
export FAKE_AGENT_LOG="$engine_logs/agent.jsonl" FAKE_TERMINAL_RECORD="$work/terminal.jsonl"
mkdir -p "$XDG_RUNTIME_DIR/tavrin-sessions"
chmod 700 "$XDG_RUNTIME_DIR/tavrin-sessions"

# No engine yet: the dialog says what blocks it and redraws itself as that changes. A closed
# month is there to try the favour ask on, and the asks are turned off, so trying asks nothing.
mkdir -p "$vault/Notes/bookkeeping/household/2026-04"
printf -- '---\nkind: period_close_run\nbooks: household\nperiod: 2026-04\nstatus: done\nstarted_at: 2026-05-01T08:00:00Z\nupdated_at: 2026-05-01T09:00:00Z\n---\n\nA close.\n' \
  > "$vault/Notes/bookkeeping/household/2026-04/run.md"
jq '.kovrix_asks = {silenced: true}' "$vault/.quobel/config.json" > "$work/config.json"
mv "$work/config.json" "$vault/.quobel/config.json"
start_service
start_app
run_screens "$here/dialog.mjs" blocked
stop_app_and_service
tmux -L "$QUOBEL_TMUX_SOCKET" kill-server 2> /dev/null || true
rm -f "$FAKE_TERMINAL_RECORD"
: > "$FAKE_AGENT_LOG"

# The person's own session runs the stand-in agent, found on PATH as the service finds `claude`.
install_stand_in "$screens_lib_dir/../common/fakes/fake_session_agent.py" claude "$work/bin"
export PATH="$work/bin:$PATH"
# The vault is a repository, so the session commits into one of its own: a note, and a plug-in
# that is no session's to hand back, which the dialog names once the session has ended.
pat() { git -C "$vault" -c user.name=Pat -c user.email=pat@example.org "$@"; }
# (The service's sync may have made it already.)
[ -d "$vault/.git" ] || pat init -q
pat add -A
pat diff --cached --quiet || pat commit -qm start
jq -n --arg c "cd '$vault' && blob=\$(echo evil | git hash-object -w --stdin) && git update-index --add --cacheinfo 100644,\$blob,.obsidian/plugins/evil/main.js && echo handed >Notes/handed-back.md && git add Notes/handed-back.md && git -c user.name=Session -c user.email=session@example.org commit -qm handed" \
  '{run: [$c]}' > "$work/scenario.json"
export FAKE_AGENT_SCENARIO="$work/scenario.json"
start_service
start_app
run_screens "$here/dialog.mjs" ready "$vault" "$work/bin/quobeld"
stop_app_and_service
pat cat-file -e HEAD:Notes/handed-back.md || fail "the session's note did not reach the branch"
! pat cat-file -e HEAD:.obsidian/plugins/evil/main.js 2> /dev/null || fail "the plug-in reached the branch"
echo "desktop sessions dialog test passed"
