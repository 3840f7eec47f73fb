#!/usr/bin/env bash
# The session pane as a person uses it: an agent session runs in tmux (a private server for this
# test), the page attaches the pane to it, sees its text, types into it, resizes it, detaches and
# attaches again; pages that ask for any other program, or for a session in the home folder,
# are refused while the open session lives on; the service's /claude/prepare answers before the
# pane opens, so no failed prepare is logged. A session that prints a sign-in link has it offered
# under the pane as text, never opened. Screenshots: terminal-pane.png, terminal-sign-in.png.
# Usage: terminal_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"

command -v tmux > /dev/null || fail "tmux is missing; scripts/setup installs it"
# One private tmux server for the test and the application, never the person's own.
export TMUX_TMPDIR="$work/tmux" QUOBEL_TMUX_SOCKET="qbl-terminal-test"
mkdir -p "$TMUX_TMPDIR"
before_cleanup() { tmux -L "$QUOBEL_TMUX_SOCKET" kill-server 2> /dev/null || true; }

export AGENT_EVENTS="$work/agent-events"
: > "$AGENT_EVENTS"
for name in qbl-dreamer-money-round-1 qbl-dreamer-daily-2; do
  tmux -L "$QUOBEL_TMUX_SOCKET" new-session -d -s "$name" -x 80 -y 24 \
    "/usr/bin/python3 '$here/../../common/fakes/fake_agent.py' '$AGENT_EVENTS'"
done
wait_for "the agents" 100 grep -q "^ready" "$AGENT_EVENTS"
# A session that prints a coloured sign-in link and, after it, a help link; it then echoes what
# it is typed. A stand-in xdg-open first on PATH shows that the page never opens either link.
: "${QUOBEL_SIGN_IN_HOST:=claude.ai}"
export QUOBEL_SIGN_IN_HOST
tmux -L "$QUOBEL_TMUX_SOCKET" new-session -d -s qbl-signin-3 -x 80 -y 24 \
  "printf '\\033[1;34mOpen \\033[4mhttps://%s/cai/oauth/authorize?client=x\\033[0m to sign in\\n' '$QUOBEL_SIGN_IN_HOST';
   printf 'Help: https://example.org/help).\\n'; exec cat"
mkdir -p "$work/opener"
install_stand_in "$here/../../common/fakes/fake_xdg_open.py" xdg-open "$work/opener"
# The app takes xdg-open from the system's program folders only (never PATH): stood in.
export QUOBEL_PROGRAM_DIRS="$work/opener:/usr/local/bin:/usr/bin:/bin"
export PATH="$work/opener:$PATH" FAKE_XDG_OPEN_RECORD="$work/xdg-open.jsonl"
: > "$FAKE_XDG_OPEN_RECORD"

screens_vault
start_service
# The application's home folder is its vault: a session in the vault folder must be refused.
export HOME="$vault"
start_app
run_screens "$here/terminal.mjs"
! grep -q "could not pre-answer Claude's prompts" "$log" ||
  fail "the service's prepare call failed: $(grep "could not pre-answer" "$log")"
grep -q "refusing to open a pane: Refusing to start a session in $vault: that is the home folder" "$log" ||
  fail "the refused home folder was not logged"
# Both agent sessions outlived every pane that showed them.
for name in qbl-dreamer-money-round-1 qbl-dreamer-daily-2; do
  tmux -L "$QUOBEL_TMUX_SOCKET" has-session -t "=$name" || fail "$name ended with its pane"
done
[ ! -s "$FAKE_XDG_OPEN_RECORD" ] || fail "the page opened a link: $(cat "$FAKE_XDG_OPEN_RECORD")"
stop_app_and_service
echo "desktop terminal test passed"
