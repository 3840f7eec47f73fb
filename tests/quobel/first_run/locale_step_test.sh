#!/usr/bin/env bash
# The language and country menus of the pinned foot, as a person uses them: on a finished vault
# with the real `quobeld daemon`, the menus list the offered languages and the 98 markets
# (locale-foot.png); choosing Svenska and then Finland stores "sv|FI" as the vault's locale with
# every other member of config.json and its mode kept, the reloaded page's step no longer asks
# and answers sv-FI (locale-foot-chosen.png), the choice is in the app log, and the service still
# answers. A config.json whose top level is an array is refused and keeps its bytes. Then, on a
# machine with no vault yet, choosing makes the default vault and stores the choice in it.
# Usage: locale_step_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"

# 1. A finished vault, its configuration private as the service keeps it.
screens_vault
chmod 600 "$vault/.quobel/config.json"
start_service
# Its start-up (migrations included) is over once it watches the vault.
wait_for "the service's start-up" 600 grep -qs "Watching for changes" "$work/service.out" "$work/service.err"
start_app
run_screens "$here/locale_step.mjs" foot "$vault" "$service_port"
grep -qF "[locale @ $(basename "$vault")] chosen here: sv|FI" "$log" || fail "the choice is not in the app log: $(cat "$log")"
service_answers || fail "the service stopped answering after the choice"
stop_app_and_service

# 2. No vault yet: first run on the default vault, which the choice makes.
new_vault="$work/new-vault"
export QUOBEL_VAULT="$new_vault"
start_app_copy "quobel-locale-$$" app
run_screens "$here/locale_step.mjs" new "$new_vault"
grep -qF "[locale] chosen here: fi|FI" "$log" || fail "the new vault's choice is not in the app log: $(cat "$log")"
stop_app_and_service
echo "desktop locale step test passed"
