#!/usr/bin/env bash
# Step sessions and the sessions overview as the app runs them, on the real `quobeld daemon` and a
# private tmux server. Claude Code is missing: the engine step's install command goes to
# `step_start quobel-install` (workspace "scratch"), which opens a shell in the vault's agent
# folder, in the agents' sandbox, waits for its prompt and types the command and "; exit"; the
# stand-in `curl` of tests/common/fakes/claude_install serves an install script that, once the test lets
# it (a FIFO), installs the stand-in agent as Claude Code's installer does, below its home: the
# app's programs folder, whose Claude Code data folder it makes on this first install; the
# person's ~/.local/bin is not touched. Meanwhile the overview lists the step row and the pane
# shows the step (step-session.png); a forged line and a name that is no step are refused with
# no session. After the install the step ends and the engine needs a sign-in: the page's own
# Sign in button starts the sign-in step (the installed stand-in runs "auth login" with the sign-in
# the app holds as its configuration folder), which the overview lists, and ends it once the
# engine is signed in there. Then, with period-close runs that say "running" and nothing running,
# the overview names the stalled runs; the person's own session is listed and `session_end` ends
# it through the service. Last, with Codex chosen, the install step runs `quobeld install-engine
# codex` in its sandbox, which checks Node.js and runs npm (stand-ins) there, with no sandbox of
# its own nested in it, and Codex lands in the app's programs folder.
# Replies: steps-*.json, steps-replies.png.
# Usage: steps_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"

command -v tmux > /dev/null || fail "tmux is missing; scripts/setup installs it"
export TMUX_TMPDIR="$work/tmux" QUOBEL_TMUX_SOCKET="qbl-steps-$$"
mkdir -p "$TMUX_TMPDIR" "$work/fakebin"
before_cleanup() { tmux -L "$QUOBEL_TMUX_SOCKET" kill-server 2> /dev/null || true; }

# The install hint's program is the stand-in, first on the PATH the step's shell inherits; the
# machine's Node.js and npm for Codex's install are in the system's program folders, where the
# app takes them from (stood in); they log in the engines' cache, writable in the step.
install_stand_in "$here/../../common/fakes/claude_install/curl" curl "$work/fakebin"
for p in node npm; do install_stand_in "$here/../../common/fakes/engine_check/$p" "$p" "$HOME/sysbin"; done
export QUOBEL_PROGRAM_DIRS="$HOME/sysbin:/usr/local/bin:/usr/bin:/bin"
export FAKE_ENGINE_DIR="$engine_logs/fake-engine" FAKE_NODE_VERSION=v22.3.0
mkdir -p "$FAKE_ENGINE_DIR"
echo @prefix > "$FAKE_ENGINE_DIR/npm.installs"
# What the install takes the agent from, in sight of the step's sandbox.
install_stand_in "$here/../../common/fakes/fake_session_agent.py" fake_session_agent.py "$HOME/stand-ins"
export PATH="$work/fakebin:$PATH" QUOBEL_FAKES_DIR="$HOME/stand-ins"
export FAKE_INSTALL_GATE="$work/install-gate" FAKE_AGENT_LOG="$engine_logs/agent.jsonl"
mkfifo "$FAKE_INSTALL_GATE"
for p in claude codex; do
  ! command -v "$p" > /dev/null || fail "a real $p is on PATH ($(command -v "$p")); this test needs it missing"
done

screens_vault bookkeeping-vault
# Runs that say they are running with no session on them; one says "Running", which is not it.
run_md() {
  mkdir -p "$vault/Notes/bookkeeping/household/$1"
  printf -- '---\nkind: period_close_run\nbooks: household\nperiod: %s\nstatus: %s\n%bstarted_at: 2026-11-01T08:00:00Z\nupdated_at: 2026-11-01T09:00:00Z\n---\n\nA close.\n' \
    "$1" "$2" "${3:-}" > "$vault/Notes/bookkeeping/household/$1/run.md"
}
run_md 2026-09 running "interruptions: '[{\"started\":\"2026-10-02T08:00:00Z\",\"stopped\":\"2026-10-02T08:40:00Z\"}]'\n"
run_md 2026-10 running
run_md 2026-08 Running
mkdir -p "$XDG_RUNTIME_DIR/tavrin-sessions"
chmod 700 "$XDG_RUNTIME_DIR/tavrin-sessions"
agent_dir="$XDG_DATA_HOME/Quobel/Cache/vaults/${vault////_}/agent-cwd"

start_service
start_app
run_screens "$here/steps.mjs" "$agent_dir" "$FAKE_INSTALL_GATE" "$log"
grep -q "\[step[^]]*\] quobel-install started in $agent_dir" "$log" || fail "the start was not logged"
! grep -q "no prompt after 45 s" "$log" || fail "the prompt was not seen"
grep -q "\[step[^]]*\] quobel-signin ended" "$log" || fail "the page did not end the sign-in step"
! grep -q "could not pre-answer" "$log" || fail "the service's prepare call failed"
programs="$XDG_DATA_HOME/Quobel/engines/programs"
[ -x "$programs/.local/bin/claude" ] || fail "the install did not run"
[ -f "$programs/.local/share/claude/versions/0.0.0" ] || fail "the install made no version in the app's folder"
[ ! -e "$HOME/.local/bin/claude" ] || fail "the install wrote the person's ~/.local/bin"
[ -x "$programs/bin/codex" ] || fail "Codex was not installed into the app's programs folder"
! grep -q "nesting depth" "$log" "$work/service.err" || fail "a sandbox was nested in the step's"
stop_app_and_service
echo "desktop steps test passed"
