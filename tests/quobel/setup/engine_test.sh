#!/usr/bin/env bash
# The AI engine through the page bridge, on the real `quobeld daemon` with stand-in `claude` and
# `codex` programs first on PATH (tests/common/fakes/engine_check, then tests/common/fakes/agent_logout for the
# sign-outs) and the person's own sign-in states in $HOME/.claude.json and $CODEX_HOME/auth.json,
# which the app takes as the sign-in it holds when it first finds them: the engine step and gate
# from not installed to signed in (the gate drawn on the page is saved as engine-gate.png), the
# engine sheet, changing the engine within the Claude harness and to Codex and back, the account
# under Codex, and signing out the held sign-in (the person's own stays), where only Claude's
# sign-out page reaches the stand-in `xdg-open`. Then, with the service stopped, both views say
# unknown.
# Usage: engine_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"

# The engines' folder is first on the service's PATH and starts empty: Claude Code is missing.
engines="$work/engines"
mkdir -p "$engines" "$work/opener" "$work/fake-engine" "$work/codex" "$work/tmux"
install_stand_in "$here/../../common/fakes/fake_xdg_open.py" xdg-open "$work/opener"
# The app takes xdg-open from the system's program folders only (never PATH): stood in.
export QUOBEL_PROGRAM_DIRS="$work/opener:/usr/local/bin:/usr/bin:/bin"
export PATH="$engines:$work/opener:$PATH" FAKE_XDG_OPEN_RECORD="$work/xdg-open.jsonl"
export FAKE_ENGINE_DIR="$work/fake-engine" CODEX_HOME="$work/codex"
export TMUX_TMPDIR="$work/tmux" QUOBEL_TMUX_SOCKET="qbl-engine-$$"
export QUOBEL_ENGINES_DIR="$engines" QUOBEL_FAKES_DIR="$here/../../common/fakes"
export QUOBEL_SIGN_IN_HOST=${QUOBEL_SIGN_IN_HOST:-claude.ai}
: > "$FAKE_XDG_OPEN_RECORD"
# Both stand-ins answer the service's engine try with the right number.
printf '4\n' > "$FAKE_ENGINE_DIR/claude.out"
printf '4\n' > "$FAKE_ENGINE_DIR/codex.out"

screens_vault
start_service
start_app
run_screens "$here/engine.mjs" service "$vault" "$service_port"
stop_app_and_service

# No service: the application cannot start one either, since none lies beside it.
mv "$work/bin/quobeld" "$work/quobeld.away"
start_app
run_screens "$here/engine.mjs" stopped "$vault"
stop_app_and_service
echo "desktop engine test passed"
