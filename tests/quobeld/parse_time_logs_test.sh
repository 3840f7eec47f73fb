#!/usr/bin/env bash
# Runs the built quobeld's `parse-time-logs` on temporary vaults: the first run writes every
# log's data file, a second skips them all, --force re-parses, changed totals show their delta,
# logs that did not parse cleanly are listed, and the folder errors come out as one line.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/cli_test_lib.sh
source "$(dirname "$0")/cli_test_lib.sh"
export TV_CONFIG_DIR="$scratch/config"
export SPDLOG_LEVEL=warn

vault="$scratch/vault"
logs="$vault/Notes/time-logs"
mkdir -p "$logs/sub"
printf 'start 2024-01-15 09:00\n10:30, did X\n' >"$logs/alpha.md"
printf -- '---\nreporting_factor: 1.5\n---\nstart 2024-01-16 09:00\n09:30, did Y\n' >"$logs/sub/beta.md"
printf 'start 2024-01-17 09:00\n10:00, did Z {!}\n' >"$logs/warn.md"

run parse-time-logs "$vault"
check "first run exits 0" test "$rc" -eq 0
check "first run prints the source" contains "$err" "Source:  $logs"$'\n'"Output:  $vault/Notes/parsed-time-logs"
check "first run prints the factor" contains "$err" "Factor:  1 (global default, per-file frontmatter overrides)"
check "first run shows new logs" contains "$err" $'Tracked minutes (before -> after):\n  alpha: (new) -> 90 min\n  sub/beta: (new) -> 30 min\n  warn: (new) -> 60 min  [Warnings]\n\nDone!'
check "first run counts" contains "$err" $'  Parsed:  3\n  Skipped: 0 (unchanged)\n  Total:   3\n  Changed: 3 log(s)'
check "first run lists the warned log" contains "$err" $'  Warned:  1 log(s) did not parse cleanly:\n    - time-logs/warn.md [Warnings]'
check "first run prints nothing on stdout" test -z "$out"
data="$vault/Notes/parsed-time-logs/sub/beta/data.json"
check "the data file stands under the log's path" grep -q '"sourcePath": "time-logs/sub/beta.md"' "$data"
check "the frontmatter factor is stored" grep -q '"reportingFactor": 1.5' "$data"
before=$(cat "$data")

run parse-time-logs "$vault"
check "second run exits 0" test "$rc" -eq 0
check "second run skips all" contains "$err" $'  Parsed:  0\n  Skipped: 3 (unchanged)\n  Total:   3'
check "second run has no table" lacks "$err" "Tracked minutes"
check "second run has no Changed line" lacks "$err" "Changed:"
check "second run leaves the file's bytes" test "$before" == "$(cat "$data")"

run parse-time-logs "$vault" --force
check "forced run names its mode" contains "$err" $'Mode:    force (re-parse all)\n\n'
check "forced run shows unchanged totals" contains "$err" "  alpha: 90 min (unchanged)"
check "forced run rewrites the file" test "$before" != "$(cat "$data")"

printf 'start 2024-01-15 09:00\n10:15, did X\n' >"$logs/alpha.md"
# As if another writer had stored 84.5 minutes for an older text.
printf '{"metadata": {"sourceHash": "old"}, "entries": [{"hours": 0.9083333333333333}]}' >"$data"
run parse-time-logs "$vault"
check "a shorter log shows its negative delta" contains "$err" "  alpha: 90 -> 75 min  (-15)"
check "a longer total shows its positive delta" contains "$err" "  sub/beta: 54.5 -> 30 min  (-24.5)"
printf '{"metadata": {"sourceHash": "old"}, "entries": [{"hours": 0.4083333333333333}]}' >"$data"
run parse-time-logs "$vault"
check "a positive delta carries its plus" contains "$err" "  sub/beta: 24.5 -> 30 min  (+5.5)"
check "changed logs are counted" contains "$err" "  Changed: 1 log(s) with a different tracked-minutes total"

printf '\xff' >"$logs/broken.md"
run parse-time-logs "$vault"
check "a failing log does not fail the command" test "$rc" -eq 0
check "a failing log is listed" contains "$err" $'  Errors:  1\n    - '"$logs/broken.md: Failed to read source file: $logs/broken.md"
check "the list keeps the step's text" lacks "$err" "    - $logs/broken.md: Failed to read source file: $logs/broken.md: "
check "the log says where" contains "$err" "Time log $logs/broken.md did not parse: Failed to read source file: $logs/broken.md: stream did not contain valid UTF-8 (first invalid byte at offset 0)"
rm "$logs/broken.md"

# A FIFO among the logs is refused at once, and a folder link back up the tree is not walked.
mkfifo "$logs/pipe.md"
ln -s . "$logs/loop"
printf 'start 2024-01-17 09:00\n10:00, did Z {!}\n08:00, went back\n' >"$logs/warn.md"
run parse-time-logs "$vault"
check "a FIFO does not hang the command" test "$rc" -eq 0
check "a FIFO is listed" contains "$err" "    - $logs/pipe.md: Failed to read source file: $logs/pipe.md"
check "the list keeps the FIFO's step text" lacks "$err" "    - $logs/pipe.md: Failed to read source file: $logs/pipe.md: "
check "the log gives the FIFO's reason" contains "$err" "Time log $logs/pipe.md did not parse: Failed to read source file: $logs/pipe.md: not a regular file"
check "each log counts once through a loop" contains "$err" $'  Total:   4\n'
check "no data file behind the loop" test ! -e "$vault/Notes/parsed-time-logs/loop"
check "a warned log says why, naming the line" contains "$err" $'    - time-logs/warn.md [Warnings]\n        The following content was not understood by the parser\n          line 3: 08:00, went back'
rm "$logs/pipe.md" "$logs/loop"

# A link in the vault carries neither a read nor a write out of it: a linked log is refused and
# its outside file unread; with the output folder a link out of the vault, nothing is written
# there, given on the command line or configured.
linked="$scratch/linked"
outside="$scratch/outside"
mkdir -p "$linked/Notes/time-logs" "$outside/parsed"
printf 'start 2024-01-15 09:00\n10:30, secret work\n' >"$outside/secret.md"
ln -s "$outside/secret.md" "$linked/Notes/time-logs/secret.md"
run parse-time-logs "$linked"
check "a linked log does not fail the command" test "$rc" -eq 0
check "a linked log is refused" contains "$err" "    - $linked/Notes/time-logs/secret.md: Failed to read source file: $linked/Notes/time-logs/secret.md"
check "a linked log gets no data file" test ! -e "$linked/Notes/parsed-time-logs/secret/data.json"
rm "$linked/Notes/time-logs/secret.md"
printf 'start 2024-01-15 09:00\n10:30, did X\n' >"$linked/Notes/time-logs/own.md"
ln -s "$outside/parsed" "$linked/Notes/parsed-time-logs"
for how in given configured; do
  if [ "$how" = given ]; then
    run parse-time-logs "$linked"
  else
    mkdir -p "$TV_CONFIG_DIR"
    printf '{"onboarding_complete": true, "onboarding_step": 0, "tavrin_path": "%s", "selected_assets": [],
      "photos_permission_granted": false, "full_disk_access_granted": false}' "$linked" >"$TV_CONFIG_DIR/config.json"
    run parse-time-logs
    rm "$TV_CONFIG_DIR/config.json"
  fi
  check "$how: a linked output folder is not written" test -z "$(ls -A "$outside/parsed")"
  check "$how: the refused write is listed" contains "$err" "  Errors:  1"$'\n'"    - $linked/Notes/time-logs/own.md: "
done

# Many logs are parsed on every core this process may use, as the batch's log line counts.
many="$scratch/many"
cores=$(nproc)
mkdir -p "$many/Notes/time-logs"
for n in $(seq 1 $((4 * cores + 3))); do printf 'start 2024-01-15 09:00\n10:30, log %s\n' "$n" >"$many/Notes/time-logs/n$n.md"; done
SPDLOG_LEVEL=info run parse-time-logs "$many"
check "many logs parse" contains "$err" "  Parsed:  $((4 * cores + 3))"$'\n'
check "many logs use every core" contains "$err" "Time-log batch: $((4 * cores + 3)) logs to build, on $cores threads"

other="$scratch/other"
mkdir -p "$other/Notes/hours" "$other/Notes/.obsidian/plugins/tavrin-ai"
printf '{"timeTracking": {"logsFolder": "hours", "reportingFactor": 1.25}}' >"$other/Notes/.obsidian/plugins/tavrin-ai/data.json"
run parse-time-logs "$other"
check "the plug-in settings name the folder" contains "$err" "Source:  $other/Notes/hours"
check "the plug-in settings give the factor" contains "$err" "Factor:  1.25 (global default"

run parse-time-logs "$scratch/empty"
check "a missing source folder fails" test "$rc" -eq 1
check "a missing source folder is named" contains "$err" "Time logs source directory not found: $scratch/empty/Notes/time-logs (configured as 'time-logs' in Obsidian plugin settings)"

run parse-time-logs
check "without a configured folder the command fails" test "$rc" -eq 1
check "without a configured folder it says so" contains "$err" "No Tavrin folder configured. Run the app first to set up."

mkdir -p "$TV_CONFIG_DIR"
cat >"$TV_CONFIG_DIR/config.json" <<JSON
{"onboarding_complete": true, "onboarding_step": 0, "tavrin_path": "", "vault_path": "$vault/Notes",
 "selected_assets": [], "photos_permission_granted": false, "full_disk_access_granted": false}
JSON
run parse-time-logs
check "the configured vault is the notes folder" contains "$err" "Source:  $vault/Notes/time-logs"$'\n'

exit $((failures > 0))
