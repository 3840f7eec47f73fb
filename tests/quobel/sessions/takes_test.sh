#!/usr/bin/env bash
# The Sessions dialog's account of what rounds handed back, as the person reads it, drawn from
# the stand-in service's GET /dreamer/takes: a round whose space was gone before its take, one
# that filled the space of its own (its size given), changes left out and sparse files left out,
# each in the person's words.
# Screenshot: sessions-takes.png.
# Usage: takes_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"

screens_vault bookkeeping-vault
takes='{"ok":true,"takes":[
  {"session":"qbl-dreamer-weekly-2","kind":"lost","paths":[],"count":0,"reason":"its own space was gone","at":1798690000},
  {"session":"qbl-dreamer-weekly-1","kind":"layer_full","paths":[],"count":0,"reason":"16 MiB","at":1798680000},
  {"session":"qbl-dreamer-weekly-1","kind":"left_out","paths":[".obsidian/plugins/x/main.js"],"count":1,"at":1798680000},
  {"session":"qbl-dreamer-weekly-1","kind":"sparse","paths":["Notes/disk.img","Notes/swap.img"],"count":2,"at":1798680000}]}'
start_stand_in_service "$(jq -n --arg takes "$takes" '{replies: {"GET /dreamer/takes": {status: 200, text: $takes}}}')"
start_app
run_screens "$here/takes.mjs"
echo "desktop sessions takes test passed"
