#!/usr/bin/env bash
# First run on a new machine, through the page bridge: with no vault the spine shows first run;
# a folder holding only photos/ is refused and left as it was; `create_vault` makes the folders
# and config.json, and the reply says the vault is ours. `quobeld daemon` on the new vault adds
# its own settings, which a second `create_vault` keeps. Then `start_close` reaches the service's
# round trigger and starts a period-close round, a line typed with `session_send_line` shows in a tmux session running cat in the
# pane (and with no pane it is refused), and after `first_run_finished_now` with an answered
# set-up card a reload opens the money home. Last, with Codex as the vault's engine, the first
# screen's words (`first_run_brief`, English and Swedish) and the shell's (`shell_words`), and
# the money home's pinned foot naming Codex. Screenshots: first-run.png, first-run-handover.png,
# shell-words.png.
# Usage: first_run_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"

command -v tmux > /dev/null || fail "tmux is missing; scripts/setup installs it"
# One private tmux server for the test and the application, never the person's own.
export TMUX_TMPDIR="$work/tmux" QUOBEL_TMUX_SOCKET="qbl-first-run-test"
mkdir -p "$TMUX_TMPDIR"
before_cleanup() { tmux -L "$QUOBEL_TMUX_SOCKET" kill-server 2> /dev/null || true; }

# First run shows only on the default vault, never in a window opened on a chosen one.
export QUOBEL_VAULT="$vault"
start_first_run_app() { start_app_copy "quobel-first-run-$$" app; }

# 1. A folder of someone else's photos is refused and left as it was.
mkdir -p "$vault/photos"
echo "jpeg" > "$vault/photos/a.jpg"
start_first_run_app
run_screens "$here/first_run.mjs" foreign "$vault"
[ "$(cd "$vault" && find . | sort | tr '\n' ' ')" = ". ./photos ./photos/a.jpg " ] ||
  fail "the refused folder changed: $(cd "$vault" && find .)"
stop_app_and_service

# 2. No vault at all: first run, then the vault made through the page.
rm -rf "$vault"
start_first_run_app
run_screens "$here/first_run.mjs" new "$vault"
for folder in .quobel Registry/me/questions Registry/me/notes Notes/bookkeeping; do
  [ -d "$vault/$folder" ] || fail "create_vault did not make $folder"
done

# 3. The service adds its own settings; a second create_vault keeps them, and the rest. The
# person has let the agent work (the record their answer leaves) and the stand-in agent is the
# service's `claude`, so the close the page starts reaches a round's start.
echo '{"acceptedAt": "2026-12-18T10:00:00Z"}' > "$vault/.quobel/browser-handover.json"
mkdir -p "$work/agents"
install_stand_in "$here/../../common/fakes/fake_session_agent.py" claude "$work/agents"
echo '{"hasCompletedOnboarding": true}' > "$HOME/.claude.json"
export PATH="$work/agents:$PATH" FAKE_AGENT_LOG="$engine_logs/agent.jsonl"
start_service
# Its start-up (migrations included) is over once it watches the vault.
wait_for "the service's start-up" 600 grep -qs "Watching for changes" "$work/service.out" "$work/service.err"
cp "$vault/.quobel/config.json" "$work/config-by-service.json"
tmux -L "$QUOBEL_TMUX_SOCKET" new-session -d -s qbl-first-run-cat -x 80 -y 24 cat
run_screens "$here/first_run.mjs" again "$vault" "$work/config-by-service.json"
stop_app_and_service

# 4. The words of first run and of the shell, on the finished vault with Codex as its engine and
# no language of its own.
/usr/bin/python3 - "$vault/.quobel/config.json" <<'PY'
import json, sys
config = json.load(open(sys.argv[1]))
config["agent_harness"] = "codex"
config.pop("locale", None)
json.dump(config, open(sys.argv[1], "w"), indent=2)
PY
start_service
start_first_run_app
run_screens "$here/first_run.mjs" words "$vault" "$here/../../../decisions/data/messages/en"
stop_app_and_service
echo "desktop first run test passed"
