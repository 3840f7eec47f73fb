#!/usr/bin/env bash
# Runs `quobeld daemon` alone with time-log capture and rollups on: a log edited outside the
# editor reaches its data file, the index and the finished day and week notes that counted its
# old entries, which are built again.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"

write_onboarded_config '"vault_path": "'"$scratch/vault"'", "features": {"capture_time_logs": true, "generate_rollups": true}'
notes=$scratch/vault/Notes
mkdir -p "$notes/time-logs" "$notes/parsed-time-logs" "$notes/life/days/2024/01" "$notes/life/weeks/2024"
printf 'start 2024-01-15 09:00\n10:30, did X\n' >"$notes/time-logs/week.md"
# Finished notes, built before the edit.
done_note() {  # done_note <path> <type> <fields> <body>
  printf -- '---\ntype: %s\n%bperiod: x\nrollup_status: done\nrollup_version: static-v1\nlock: null\ncreated_at: 2024-01-20T00:00:00+00:00\nupdated_at: 2024-01-20T00:00:00+00:00\n---\n\n%b' \
    "$2" "$3" "$4" >"$1"
}
day=$notes/life/days/2024/01/15.md
week=$notes/life/weeks/2024/W03.md
done_note "$day" daily-rollup 'date: 2024-01-15\n' '# old day\n### Time Entries (1)\n'
done_note "$week" weekly-rollup 'week: 3\nyear: 2024\n' '# old week\n'

"$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
if ! wait_for_port; then
  fail "the service did not come up"
  exit 1
fi
wait_for 600 grep -qF "Watching time logs source directory: $notes/time-logs" "$scratch/err" ||
  fail "the source watcher did not start: $(grep -i 'source' "$scratch/err" | head -5)"
wait_for 600 grep -qF "Watching parsed time logs directory: $notes/parsed-time-logs" "$scratch/err" ||
  fail "the parsed watcher did not start"
data=$notes/parsed-time-logs/week/data.json
wait_for 600 test -s "$data" || fail "the initial parse wrote no data file"

# The edit: a second entry. Nothing but the service runs.
printf 'start 2024-01-15 09:00\n10:30, did X\n11:30, did Y\n' >"$notes/time-logs/week.md"
wait_for 600 grep -qF "did Y" "$data" || fail "the edit did not reach the data file"
index=$(find "$XDG_DATA_HOME" -name registry_index.sqlite | head -n 1)
entries() { sqlite3 "$index" "SELECT count(*) FROM registry_items WHERE item_type = 'time_entry'" 2>/dev/null; }
entries_are() { [ "$(entries)" = "$1" ]; }
wait_for 900 entries_are 2 || fail "the index did not get the edited entries: $(entries)"
wait_for 900 grep -qF "### Time Entries (2)" "$day" || fail "the day note was not built again: $(cat "$day")"
wait_for 600 grep -qF " - 2 captures" "$week" || fail "the week note was not built again: $(cat "$week")"
grep -qF "rollup_status: done" "$day" || fail "the day note is not done: $(cat "$day")"

kill -INT "$pid"
wait_exit 30
[ "$rc" = 0 ] || fail "SIGINT: exit code $rc, expected 0"
[ "$failures" = 0 ] && echo "PASS"
exit "$failures"
