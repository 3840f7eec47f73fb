#!/usr/bin/env bash
# The commands of other editions' screens, called from the pages as a person's click would call
# them: on a vault served by the real `quobeld`, each answers its edition's refusal after its
# arguments are read (screenshot and replies in the screens folder); with a stand-in service on
# the vault's port, the refused calls send it nothing, and attaching to a dreamer session starts
# no terminal client.
# Usage: edition_gates_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"

# No tmux among the application's descendants.
no_terminal_client() {
  local found
  found=$(/usr/bin/python3 - "$app_pid" <<'PY'
import os, sys
children = {}
for p in filter(str.isdigit, os.listdir("/proc")):
    try:
        stat = open(f"/proc/{p}/stat").read()
    except OSError:
        continue
    children.setdefault(int(stat.rsplit(")", 1)[1].split()[1]), []).append(int(p))
todo, names = [int(sys.argv[1])], []
while todo:
    for c in children.get(todo.pop(), []):
        todo.append(c)
        try:
            names.append(open(f"/proc/{c}/comm").read().strip())
        except OSError:
            pass
print(" ".join(n for n in names if n.startswith("tmux")))
PY
)
  [ -z "$found" ] || fail "a terminal client runs under the application: $found"
}

screens_vault
start_service
start_app
run_screens "$here/edition_gates.mjs" service
no_terminal_client
stop_app_and_service

start_stand_in_service
start_app
run_screens "$here/edition_gates.mjs" stand-in
no_terminal_client
echo "desktop edition gates test passed"
