#!/usr/bin/env bash
# The Sessions dialog as a person uses it, on the real `quobeld daemon` and a private tmux server:
# opened from the pinned foot, its sections drawn from the commands' replies; the agent
# connection's snippet names the built service and this vault, and its copy button puts it on the
# clipboard; the person's own session (the stand-in agent of tests/fakes as `claude`) is a running
# row, watched in the dialog with typed keys reaching the agent, a wheel turn over its full-screen
# pane scrolling the dialog and sending the agent nothing, opened in a terminal of its own, then
# ended, which puts the pane home.
# Screenshots: sessions-dialog-*.png.
# Usage: desktop_sessions_dialog_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/desktop_screens_lib.sh" "$@"

command -v tmux > /dev/null || fail "tmux is missing; scripts/setup installs it"
export TMUX_TMPDIR="$work/tmux" QUOBEL_TMUX_SOCKET="qbl-sessions-dialog-$$"
mkdir -p "$TMUX_TMPDIR"
before_cleanup() { tmux -L "$QUOBEL_TMUX_SOCKET" kill-server 2> /dev/null || true; }

screens_vault bookkeeping-vault
# The person's own session runs the stand-in agent, found on PATH as the service finds `claude`.
ln -s "$screens_lib_dir/fakes/fake_session_agent.py" "$work/bin/claude"
# "Open in a terminal" reaches a stand-in terminal that records what it was asked to run.
ln -s "$screens_lib_dir/fakes/fake_x_terminal_emulator.py" "$work/bin/x-terminal-emulator"
export PATH="$work/bin:$PATH" FAKE_AGENT_LOG="$work/agent.jsonl" FAKE_TERMINAL_RECORD="$work/terminal.jsonl"
echo '{"hasCompletedOnboarding": true, "oauthAccount": {"emailAddress": "pat@example.org"}}' > "$HOME/.claude.json"
mkdir -p "$XDG_RUNTIME_DIR/tavrin-sessions"
chmod 700 "$XDG_RUNTIME_DIR/tavrin-sessions"

start_service
start_app
run_screens "$here/desktop_sessions_dialog.mjs" "$vault" "$work/bin/quobeld"
stop_app_and_service
echo "desktop sessions dialog test passed"
