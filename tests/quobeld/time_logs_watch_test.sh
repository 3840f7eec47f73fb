#!/usr/bin/env bash
# Runs `quobeld daemon` with time-log capture on: a data file written five times within about
# 20 s gives its time entries in the index and one "timeline-updated" on /progress, about 30 s
# after its last write; a summary note beside it is published as "time-logs-updated". Then the
# service stops at once on SIGINT, its watching threads with it.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"

# The notes folder is "Notes" in the vault, as `parse-time-logs <vault>` expects.
write_onboarded_config '"vault_path": "'"$scratch/vault"'", "features": {"capture_time_logs": true}'
notes=$scratch/vault/Notes
mkdir -p "$notes/time-logs" "$notes/parsed-time-logs"

"$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
if ! wait_for_port; then
  fail "the service did not come up"
  exit 1
fi
for _ in $(seq 1 600); do
  grep -qF "Watching parsed time logs directory: $notes/parsed-time-logs" "$scratch/err" && break
  sleep 0.1
done
grep -qF "Watching parsed time logs directory" "$scratch/err" || fail "the time logs watcher is not watching"

curl -sN --max-time 120 "http://127.0.0.1:$port/progress" >"$scratch/sse" &
sse=$!

for i in 0 1 2 3 4; do
  printf 'start 2024-01-15 09:00\n1%s:00, did X\n' "$i" >"$notes/time-logs/week.md"
  SPDLOG_LEVEL=warn "$bin" parse-time-logs "$scratch/vault" >/dev/null 2>&1 || fail "parse-time-logs run $i failed"
  [ "$i" = 4 ] || sleep 4.5
done
last_write=$(now_ms)
printf -- '---\ntype: time-log-summary\ntracked_hours: 1.5\nclients:\n  - A\n  - B\n---\n' >"$notes/parsed-time-logs/week/index.md"

for _ in $(seq 1 600); do
  grep -qF "timeline-updated" "$scratch/sse" && break
  sleep 0.1
done
took=$(($(now_ms) - last_write))
grep -qF "timeline-updated" "$scratch/sse" || fail "no timeline-updated on /progress"
# 30 s of quiet, the 2 s quiet time of the watching thread and a second of the refresh rhythm.
[ "$took" -ge 29000 ] && [ "$took" -le 40000 ] || fail "timeline-updated came ${took} ms after the last write"
grep -qF '"tracked_mins":90.0' "$scratch/sse" || fail "no time-logs-updated for the summary: $(cat "$scratch/sse")"
index=$(find "$XDG_DATA_HOME" -name registry_index.sqlite | head -n 1)
rows=$(sqlite3 "$index" "SELECT count(*) FROM registry_items WHERE item_type = 'time_entry'" 2>&1)
[ "$rows" -ge 1 ] 2>/dev/null || fail "no time entries in the index: $rows"
grep -cF "Processing debounced data.json update: $notes/parsed-time-logs/week/data.json" "$scratch/err" |
  grep -qx 1 || fail "the data file was not refreshed exactly once"

end_own "" "$sse"
wait "$sse" 2>/dev/null
kill -INT "$pid"
wait_exit 30
[ "$rc" = 0 ] || fail "SIGINT: exit code $rc, expected 0"
[ "$(grep -cx "event: timeline-updated" "$scratch/sse")" = 1 ] || fail "not exactly one timeline-updated: $(cat "$scratch/sse")"

[ "$failures" = 0 ] && echo "PASS"
exit "$failures"
