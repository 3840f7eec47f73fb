#!/usr/bin/env bash
# Runs `quobeld daemon` over a vault with asset notes left behind by a crash and an edit: the
# reconciler's first sweep (a full one) sets a done memo whose recording was replaced back to
# pending without its transcript, clears a lock naming a process that is gone, leaves the lock of
# a live process alone, and publishes "asset-status-updated" for each note it changed. The next
# sweep (the interval shortened for the test) counts the two notes it mended as unchanged without
# reading them, and reads the live worker's note again, as a locked note is never remembered.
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

machine=$(python3 -c 'import re, socket; h = socket.gethostname(); h = h[:-6] if h.endswith(".local") else h; print(re.sub(r"-+", "-", re.sub(r"[^A-Za-z0-9]", "-", h)).strip("-").lower())')
voice=$scratch/vault/Registry/ana-personal/local/$machine/voice/2024/05
mkdir -p "$voice" "$scratch/vault/recordings"
body=$'\n# Voice Memo\n\nHello.\n\n---\n\nA later rule stays.\n'
note() { printf -- '---\n%s---\n%s' "$2" "$body" >"$voice/$1"; }
echo "the second take" >"$scratch/vault/recordings/m.wav"
note replaced.md "status: done
audio_status: done
voice_source: app_recorded
source_file: $scratch/vault/recordings/m.wav
source_file_xxhash: 0000000000000000
transcription: the first take
"
note dead.md $'status: processing\naudio_status: processing\nlock: elsewhere:42:1700000000\n'
sleep 600 &
live=$!
note live.md "status: processing
audio_status: processing
lock: $(hostname):$live:$(date +%s)
"
cp "$voice/live.md" "$scratch/live.before"

QUOBEL_RECONCILER_INTERVAL_SECONDS=2 "$bin" daemon >"$scratch/out" 2>"$scratch/daemon.log" </dev/null &
pid=$!
if ! wait_for_port || ! wait_for 60 grep -qF "holding entity generation + workers" "$scratch/daemon.log"; then
  fail "the service did not come up held"
  exit 1
fi
curl -sN --max-time 120 -D "$scratch/sse.headers" "http://127.0.0.1:$port/progress" >"$scratch/sse" &
sse=$!
wait_for 30 grep -qs "^HTTP/1.1 200" "$scratch/sse.headers" || fail "/progress did not answer"

write_onboarded_config "$features"
wait_for 60 grep -qF "Reconciliation complete: checked=3 (0 skipped unchanged, 3 read), full_sweep=true, stale_found=1, reset=1, source_changed=1" \
  "$scratch/daemon.log" || fail "no summary line of the first sweep: $(grep -F Reconcil "$scratch/daemon.log")"

want=$(printf -- '---\nstatus: pending\naudio_status: pending\nsource_file: %s\nvoice_source: app_recorded\n---\n%s' \
  "$scratch/vault/recordings/m.wav" "$body")
[ "$(cat "$voice/replaced.md")" = "$want" ] || fail "the replaced recording's note reads: $(cat "$voice/replaced.md")"
want=$(printf -- '---\nstatus: pending\naudio_status: pending\n---\n%s' "$body")
[ "$(cat "$voice/dead.md")" = "$want" ] || fail "the dead worker's note reads: $(cat "$voice/dead.md")"
cmp -s "$voice/live.md" "$scratch/live.before" || fail "a live worker's lock was touched: $(cat "$voice/live.md")"
grep -qF "Found stale lock on $voice/dead.md: elsewhere:42:1700000000 (resetting to pending)" "$scratch/daemon.log" ||
  fail "no stale lock line"
grep -qF "Source file changed for $voice/replaced.md: stored=0000000000000000" "$scratch/daemon.log" ||
  fail "no source change line"
for n in replaced dead; do
  wait_for 30 grep -qxF "data: {\"event\":\"asset-status-updated\",\"payload\":{\"audio_status\":\"pending\",\"file_path\":\"$voice/$n.md\",\"status\":\"pending\",\"visual_status\":null}}" \
    "$scratch/sse" || fail "no asset-status-updated for $n.md"
done

wait_for 60 grep -qF "Reconciliation complete: checked=3 (2 skipped unchanged, 1 read), full_sweep=false, stale_found=0, reset=0, source_changed=0" \
  "$scratch/daemon.log" || fail "the second sweep did not pass over the unchanged notes: $(grep -F 'Reconciliation complete' "$scratch/daemon.log")"
cmp -s "$voice/live.md" "$scratch/live.before" || fail "a live worker's lock was touched by a later sweep"

kill -INT "$pid"
wait_exit 30
[ "$rc" = 0 ] || fail "SIGINT: exit code $rc, expected 0"
end_own "" "$sse"
wait "$sse" 2>/dev/null
kill "$live" 2>/dev/null
wait "$live" 2>/dev/null
[ "$failures" = 0 ] || { sed 's/^/  sse: /' "$scratch/sse" >&2; exit 1; }
echo "asset reconcile: all checks passed"
