#!/usr/bin/env bash
# The set-up screen through the page bridge, with the facts its page would send: on the real
# `quobeld daemon` with the engines' folder first on the service's PATH (empty: Claude Code is
# missing; then the stand-in tests/common/fakes/engine_check/agent, signed in by $HOME/.claude.json),
# the engine step's kind goes into the facts and `setup_screen` draws the checklist from it;
# then the Codex harness with a local Claude back end, and a refused fact. Then, with the
# service stopped and config.json gone, the screen still renders. Each view is drawn over the
# page and saved as setup-<state>.png with its reply beside it.
# Usage: screen_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"

engines="$work/engines"
mkdir -p "$engines" "$work/fake-engine"
export PATH="$engines:$PATH" FAKE_ENGINE_DIR="$work/fake-engine"
export QUOBEL_ENGINES_DIR="$engines" QUOBEL_FAKES_DIR="$here/../../common/fakes"

screens_vault
start_service
start_app
run_screens "$here/screen.mjs" service "$vault"
stop_app_and_service

rm "$vault/.quobel/config.json"
mv "$work/bin/quobeld" "$work/quobeld.away"
start_app
run_screens "$here/screen.mjs" no-config "$vault"
stop_app_and_service
echo "desktop setup screen test passed"
