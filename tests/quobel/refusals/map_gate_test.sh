#!/usr/bin/env bash
# The map commands through the page bridge in this edition: each reads its arguments, then
# answers the map edition's refusal; nothing is written under the vault's maps (no ask from
# `map_say`, whatever map slug the page names) and the stand-in service on the vault's port
# hears no request from them. Screenshot and replies: map-gate.png, map-gate.json.
# Usage: map_gate_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"

screens_vault
maps="$vault/Notes/brimlo/maps"
mkdir -p "$maps/acme"
printf -- '---\ntype: map\nname: Acme\n---\n\n# Acme\n' > "$maps/acme/map.md"
listing() { (cd "$maps/.." && find . -printf '%p %s\n' | sort); }
before=$(listing)

start_stand_in_service
start_app
run_screens "$here/map_gate.mjs"
[ "$(listing)" = "$before" ] || fail "the maps folder changed: $(diff <(echo "$before") <(listing))"
[ ! -e "$vault/Notes/brimlo/x" ] && [ ! -e "$vault/Notes/x" ] || fail "a folder was made for ../x"
stop_app_and_service
echo "desktop map gate test passed"
