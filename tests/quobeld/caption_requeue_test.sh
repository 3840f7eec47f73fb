#!/usr/bin/env bash
# Starts `quobeld daemon` over a vault holding photo notes stuck in their caption state: one left
# "processing" by a stopped run with no lock, one marked failed only because SwiftLM could not be
# reached, one failed for a reason of its own and one still locked. The first start puts the
# first two back to pending, leaves the others byte for byte and records both repairs.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"

write_onboarded_config '"features": {"capture_voice_memos": false, "capture_photos": false,
  "capture_videos": false, "caption_photos": false, "transcribe_audio": false, "capture_time_logs": false,
  "time_reporting": false, "claude_code": false, "generate_rollups": false, "capture_breadcrumbs": false}'

photos=$scratch/vault/Registry/ana-personal/local/box/photos
mkdir -p "$photos"
body=$'\n# Photo Memory\n\nA  photo.\n'
printf -- '---\nstatus: processing\nmedia_type: photo\nvisual_status: processing\n---\n%s' "$body" >"$photos/stuck.md"
printf -- "---\nstatus: done\nmedia_type: photo\nvisual_status: failed\ncaption_error: 'Failed to generate caption: Failed to POST to SwiftLM /v1/chat/completions: Connection refused'\n---\n%s" \
  "$body" >"$photos/unreached.md"
printf -- "---\nstatus: done\nmedia_type: photo\nvisual_status: failed\ncaption_error: 'Failed to generate caption: Failed to parse SwiftLM chat-completions JSON'\n---\n%s" \
  "$body" >"$photos/broken.md"
printf -- '---\nstatus: processing\nmedia_type: photo\nvisual_status: processing\nlock: elsewhere:42:1700000000\n---\n%s' \
  "$body" >"$photos/held.md"
cp "$photos/broken.md" "$scratch/broken.before"
cp "$photos/held.md" "$scratch/held.before"

start_daemon() {
  "$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
  pid=$!
}
stop_daemon() {
  kill -INT "$pid"
  wait_exit 30
  [ "$rc" = 0 ] || fail "exit code $rc after SIGINT"
}
logged() { grep -qF "$1" "$scratch/err"; }

start_daemon
if ! wait_for_port || ! wait_for 60 logged "photos left processing with no one holding them are pending again"; then
  fail "the caption re-queue did not run at start"
else
  logged "caption_unreachable_retry: 1 photos marked failed only because the caption runner was unreachable are pending again" ||
    fail "no count line for the unreachable repair"
  logged "caption_unreachable_retry: 1 photos left processing with no one holding them are pending again" ||
    fail "no count line for the processing repair"
  [ "$(cat "$photos/stuck.md")" = "$(printf -- '---\nstatus: pending\nmedia_type: photo\nvisual_status: pending\n---\n%s' "$body")" ] ||
    fail "the processing note was not put back: $(cat "$photos/stuck.md")"
  [ "$(cat "$photos/unreached.md")" = "$(printf -- '---\nstatus: done\nmedia_type: photo\nvisual_status: pending\n---\n%s' "$body")" ] ||
    fail "the unreachable failure was not put back: $(cat "$photos/unreached.md")"
  cmp -s "$photos/broken.md" "$scratch/broken.before" || fail "a failure of its own was changed: $(cat "$photos/broken.md")"
  cmp -s "$photos/held.md" "$scratch/held.before" || fail "a locked note was changed: $(cat "$photos/held.md")"
  grep -qF '2026-11-05_caption_unreachable_retry' "$TV_CONFIG_DIR/config.json" || fail "the first repair is not recorded"
  grep -qF '2026-11-05_caption_processing_requeue' "$TV_CONFIG_DIR/config.json" || fail "the second repair is not recorded"
  wait_for 60 logged "Watching for changes" || fail "the first run did not finish its start"
  stop_daemon
  for id in 2026-11-05_caption_unreachable_retry 2026-11-05_caption_processing_requeue; do
    [ "$(grep -o "\"$id\"" "$TV_CONFIG_DIR/config.json" | wc -l)" = 1 ] || fail "$id is not recorded exactly once"
  done

  # A second start: both repairs are recorded, nothing is left to requeue.
  for f in stuck unreached broken held; do cp "$photos/$f.md" "$scratch/$f.first"; done
  start_daemon
  wait_for_port && wait_for 60 logged "Incremental update complete" || fail "the second run did not start"
  stop_daemon
  ! logged "caption_unreachable_retry" || fail "the second start logged a requeue: $(grep caption_unreachable_retry "$scratch/err")"
  for f in stuck unreached broken held; do
    cmp -s "$photos/$f.md" "$scratch/$f.first" || fail "the second start rewrote $f.md"
  done
fi

[ "$failures" = 0 ] || exit 1
echo "caption requeue: all checks passed"
