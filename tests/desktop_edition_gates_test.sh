#!/usr/bin/env bash
# The commands of other editions' screens, called from the pages as a person's click would call
# them: on a vault served by the real `quobeld`, each answers its edition's refusal after its
# arguments are read (screenshot and replies in the screens folder); with a stand-in service on
# the vault's port, the refused calls send it nothing.
# Usage: desktop_edition_gates_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/desktop_screens_lib.sh" "$@"

screens_vault
start_service
start_app
run_screens "$here/desktop_edition_gates.mjs" service
stop_app_and_service

start_stand_in_service
start_app
run_screens "$here/desktop_edition_gates.mjs" stand-in
echo "desktop edition gates test passed"
