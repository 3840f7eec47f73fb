#!/usr/bin/env bash
# Runs `quobeld daemon` with rollups off over a vault whose day note holds a lock taken 700 s
# ago: the reconciler's first sweep sets it back to pending without a lock, its body whole, and
# publishes one "rollup-updated" with the note's path on /progress. A week note locked a minute
# ago stays as it is.
#
# The service starts held (no identity yet) so that /progress is subscribed before the workers
# start; writing the onboarded configuration clears the gate and the first sweep runs at once.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"

features=$all_features_off
cat >"$TV_CONFIG_DIR/config.json" <<JSON
{"onboarding_complete": false, "onboarding_step": 0, "tavrin_path": "$scratch/vault", "selected_assets": [],
 "photos_permission_granted": false, "full_disk_access_granted": false,
 "completed_migrations": ["fresh_install_bootstrap"], $features}
JSON

notes=$scratch/vault/Notes
day=$notes/life/days/2024/01/15.md
week=$notes/life/weeks/2024/W03.md
now=$(date +%s)
mkdir -p "$(dirname "$day")" "$(dirname "$week")"
printf -- '---\ntitle: a---b\ntype: daily-rollup\nrollup_status: processing\nlock: box:41:%s\nlock_acquired_at: x\n---\n\n# Day\n\n---\n\nAfter a rule.\n' \
  "$((now - 700))" >"$day"
printf -- '---\ntype: weekly-rollup\nrollup_status: processing\nlock: box:41:%s\n---\n' "$((now - 60))" >"$week"
cp "$week" "$scratch/week.before"

"$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
if ! wait_for_port || ! wait_for 60 grep -qF "holding entity generation + workers" "$scratch/err"; then
  fail "the service did not come up held"
  exit 1
fi

curl -sN --max-time 120 -D "$scratch/sse.headers" "http://127.0.0.1:$port/progress" >"$scratch/sse" &
sse=$!
wait_for 30 grep -q "^HTTP/1.1 200" "$scratch/sse.headers" || fail "/progress did not answer"

write_onboarded_config "$features"
wait_for 60 grep -qF "Reset stale lock on rollup $day" "$scratch/err" || fail "no reset of the day note"
wait_for 30 grep -qF "event: rollup-updated" "$scratch/sse" || fail "no rollup-updated on /progress"
wait_for 30 grep -qF 'Reconciliation complete: checked=2 (0 skipped unchanged, 2 read), full_sweep=true, stale_found=1, reset=1' \
  "$scratch/err" || fail "no summary line of the first sweep"

expected=$(printf -- '---\ntype: daily-rollup\nrollup_status: pending\nlock: null\ntitle: a---b\n---\n\n# Day\n\n---\n\nAfter a rule.\n')
[ "$(cat "$day")" = "$expected" ] || fail "the day note reads: $(cat "$day")"
cmp -s "$week" "$scratch/week.before" || fail "the week note changed: $(cat "$week")"

kill -INT "$pid"
wait_exit 30
[ "$rc" = 0 ] || fail "SIGINT: exit code $rc, expected 0"
end_own "" "$sse"
wait "$sse" 2>/dev/null
[ "$(grep -cx "event: rollup-updated" "$scratch/sse")" = 1 ] || fail "not exactly one rollup-updated: $(cat "$scratch/sse")"
grep -qxF "data: {\"event\":\"rollup-updated\",\"payload\":\"$day\"}" "$scratch/sse" ||
  fail "the event does not carry the note's path: $(cat "$scratch/sse")"

[ "$failures" = 0 ] && echo "PASS"
exit "$failures"
