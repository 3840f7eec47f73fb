#!/usr/bin/env bash
# First run as a new person goes through it, in Chromium on the application's pages, with the
# service the application starts itself (`quobeld daemon` beside it) on an empty folder and a
# private tmux server:
#   1. typed: the language step (every language named in itself, the markets first), English and
#      Finland stored; screen A, a typed answer sent with Ctrl+Enter, which answers the set-up
#      card and opens screen B. Screenshots: first-run-language.png, first-run-screen-a.png.
#   2. engine: a relaunch opens screen B with the held answer; Claude chosen, "Install it here"
#      runs the install step (the stand-in install script of tests/common/fakes/claude_install, held on a
#      FIFO) without the pane, then the sign-in step runs in the pane and ends once the engine
#      check passes; the acceptance sheet, accepted, lets the browser check run (a headless
#      chromium on the automation port, the stand-in agent writing its report) and its outcome is
#      drawn. Screenshots: first-run-b-choose.png, first-run-b-installing.png,
#      first-run-b-signin.png, first-run-b-checked.png.
#   3. handover: the browser withheld from the agent, the engine's check is enough: the hand-over
#      opens the money home. Screenshots: first-run-b-ready.png, first-run-home.png.
#   4. spoken: two takes (Chromium's fake microphone playing an espeak-ng clip) go to the service
#      as one WAV of about 2 s, and the stand-in speech engine's words become the answer.
#      Screenshots: first-run-screen-a-spoken.png, first-run-b-spoken.png.
# Usage: screens_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"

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

# Claude Code is missing; the install hint's curl is the stand-in, which copies the stand-in
# agent (the wrapper below) into the app's programs folder once the FIFO lets it.
install_stand_in "$here/../../common/fakes/claude_install/curl" curl "$work/fakebin"
install_stand_in "$here/../../common/fakes/engine_check/node" node-for-checks "$work/fakebin"
export PATH="$work/fakebin:$PATH" QUOBEL_FAKES_DIR="$HOME/stand-ins" FAKE_ENGINE_DIR="$work/fake-engine"
export FAKE_INSTALL_GATE="$work/install-gate" FAKE_AGENT_LOG="$engine_logs/agent.jsonl"
mkfifo "$FAKE_INSTALL_GATE"
for p in claude codex; do
  ! command -v "$p" > /dev/null || fail "a real $p is on PATH ($(command -v "$p")); this test needs it missing"
done

# The service the application starts is the one beside it.
cp "$screens_service_built" "$work/bin/quobeld"
export QUOBEL_VAULT="$vault"
start_first_run_app() { start_app_copy "quobel-first-run-screens-$$" app; }

none_of_own_programs() { [ -z "$(own_programs)" ]; }
# Ends the application and the service it started, so the next part starts afresh.
stop_all() {
  stop_app_and_service
  local p
  for p in $(own_programs); do kill "$p" 2> /dev/null || true; done
  wait_for "the programs of this run to end" 300 none_of_own_programs
}

# 1. Typed.
start_first_run_app
run_screens "$here/screens.mjs" typed "$vault"
stop_all

# 2. The engine, from a relaunch. The browser check drives a headless chromium on the automation
# port that the stand-in `browser-automation` names; the stand-in agent writes a passing report.
# The installed `claude` is then a wrapper: its one-shot questions (-p) go to the stand-in engine,
# which refuses until the person has signed in and then answers "4"; everything else goes to the
# stand-in session agent.
mkdir -p "$work/svcbin" "$work/agentbin" "$work/chrome-tmp" "$XDG_RUNTIME_DIR/tavrin-sessions"
chmod 700 "$XDG_RUNTIME_DIR/tavrin-sessions"
install_stand_in "$here/../../common/fakes/engine_check/node" node "$work/svcbin"
install_stand_in "$here/../../common/fakes/engine_check/npm" npm "$work/svcbin"
install_stand_in "$here/../../common/fakes/browser-automation" browser-automation "$work/svcbin"
install_stand_in "$here/../../common/fakes/fake_session_agent.py" claude "$work/agentbin"
install_stand_in "$here/../../common/fakes/engine_check/agent" claude "$work/oneshot"
echo 1 > "$FAKE_ENGINE_DIR/claude.exit"
echo "Invalid API key · Please run /login" > "$FAKE_ENGINE_DIR/claude.out"
cat > "$work/claude-wrapper" <<SH
#!/bin/sh
for a in "\$@"; do [ "\$a" = -p ] && exec "$work/oneshot/claude" "\$@"; done
exec "$work/agentbin/claude" "\$@"
SH
chmod +x "$work/claude-wrapper"
# What the install takes the agent from, in sight of the step's sandbox: installed, the engine is
# the wrapper from the first, so the steps that follow the install never see another one.
install_stand_in "$work/claude-wrapper" fake_session_agent.py "$HOME/stand-ins"
export FAKE_AGENT_SCENARIO="$work/scenario.json" FAKE_BA_RECORD="$work/ba.log"
echo '{"report": {"lines": ["⏺ Reading the browser-automation skill file first", "⏺ Tried goto on the check page and read it back"],
  "json": "{\"ok\": true, \"message\": \"Browser automation is working\"}"}}' > "$FAKE_AGENT_SCENARIO"
FAKE_BA_PORT=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
export FAKE_BA_PORT
TMPDIR="$work/chrome-tmp" /usr/bin/chromium --headless --no-sandbox --disable-gpu --remote-debugging-port="$FAKE_BA_PORT" \
  --user-data-dir="$work/chrome" about:blank > "$work/chrome.log" 2>&1 &
chrome_pid=$!
wait_for "chromium on the automation port" 300 curl -sf "http://127.0.0.1:$FAKE_BA_PORT/json/version" -o /dev/null
PATH="$work/svcbin:$PATH" QUOBEL_PROGRAM_DIRS="$work/svcbin:/usr/local/bin:/usr/bin:/bin" start_first_run_app
run_screens "$here/screens.mjs" engine "$vault"
grep -q "\[step[^]]*\] quobel-install started" "$log" || fail "the install step was not started"
grep -q "\[step[^]]*\] quobel-signin ended" "$log" || fail "the page did not end the sign-in step"
stop_all

# 3. The hand-over: with the browser handed to no agent (the person declined it for the check),
# the engine's passing check is enough, and the hand-over opens the money home.
echo '{"declined": ["setup:browser-check"]}' > "$vault/.quobel/browser-handover.json"
PATH="$work/svcbin:$PATH" QUOBEL_PROGRAM_DIRS="$work/svcbin:/usr/local/bin:/usr/bin:/bin" start_first_run_app
run_screens "$here/screens.mjs" handover "$vault"
[ -f "$vault/.quobel/first-run-done" ] || fail "the hand-over left first run unfinished"
stop_all

# 4. Spoken, on a vault whose question is not answered yet: the stand-in speech engine beside the
# service hears the one clip the takes became.
screens_vault
rm "$vault/.quobel/first-run-done" "$vault/Registry/me/questions/setup-business.md"
screens_fake_speech '[{"chunks": ["{\"type\":\"result\",\"text\":\" A bakery and two flats \"}\n"]}]'
export VOICE_CLIP="$work/answer.wav"
espeak-ng -w "$VOICE_CLIP" "We run a bakery and let two flats. The bank is Nordea, and there is a credit card." ||
  fail "espeak-ng made no audio"
start_first_run_app
run_screens "$here/screens.mjs" spoken "$vault"
stop_all
echo "desktop first run screens test passed"
