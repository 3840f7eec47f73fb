#!/usr/bin/env bash
# Runs `quobeld daemon` over a vault whose index lists failed transcriptions and captions and
# retries them as the desktop does: one note at once (reset, reconciled, refused), then every
# failed caption in the background, with the events read from /progress as the app reads them.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"

write_onboarded_config "$all_features_off"
machine=$(python3 -c 'import re, socket; h = socket.gethostname(); h = h[:-6] if h.endswith(".local") else h; print(re.sub(r"-+", "-", re.sub(r"[^A-Za-z0-9]", "-", h)).strip("-").lower())')
home=$scratch/vault/Registry/ana-personal/local/$machine
mkdir -p "$home/media" "$home/photos/2024" "$home/voice/2024"
body=$'\n# Memory\n\nA harbour.\n\n---\n\nA later rule stays.\n'
note() { printf -- '---\n%s---\n%s' "$2" "$body" >"$1"; }
note "$home/media/clip.md" $'status: failed\nmedia_type: video\naudio_status: failed\nvisual_status: failed\ntranscription_error: no speech\ncaption_error: no frame\n'
note "$home/photos/2024/done.md" $'status: failed\nvisual_status: failed\n'
note "$home/photos/2024/a.md" $'status: failed\nvisual_status: failed\ncaption_error: x\n'
note "$home/photos/2024/b.md" $'status: failed\nvisual_status: failed\n'
note "$home/photos/2024/gone.md" $'status: failed\nvisual_status: failed\n'
note "$home/photos/2024/broken.md" $'status: failed\nvisual_status: failed\n'
note "$home/voice/2024/memo.md" $'status: failed\naudio_status: failed\n'

"$bin" daemon >"$scratch/out" 2>"$scratch/daemon.log" </dev/null &
pid=$!
wait_for_port || { fail "the service did not come up"; exit 1; }
# The start-up builds or catches up the index before the watch loop starts; the loop's next
# catch-up is a minute away, so nothing re-indexes the notes while the steps below edit them.
wait_for 60 grep -qF "Watching for changes" "$scratch/daemon.log" || fail "the service did not finish its start"
curl -sN --max-time 120 -D "$scratch/sse.headers" "http://127.0.0.1:$port/progress" >"$scratch/sse" &
sse=$!
wait_for 30 grep -qs "^HTTP/1.1 200" "$scratch/sse.headers" || fail "/progress did not answer"

post() {
  body_sent=$1
  reply=$(person_curl -s --max-time 30 -X POST -H 'Content-Type: application/json' --data-binary "$1" "http://127.0.0.1:$port/retry")
}
event_data() { printf 'data: {"event":"%s","payload":%s}' "$1" "$2"; }

# 1. One note failed on both sides: reset, the body byte for byte, then the two events in order.
post "{\"file_path\":\"$home/media/clip.md\"}"
[ "$reply" = '{"already_pending":0,"ok":true,"reset":1}' ] || fail "one note: $reply"
want=$(printf -- '---\nstatus: pending\nvisual_status: pending\naudio_status: pending\nmedia_type: video\n---\n%s' "$body")
[ "$(cat "$home/media/clip.md")" = "$want" ] || fail "the reset note reads: $(cat "$home/media/clip.md")"
wait_for 30 grep -qF "$(event_data registry-updated '{}')" "$scratch/sse" || fail "no registry-updated after the reset"
grep -F 'data: {"event":"' "$scratch/sse" | grep -v '"resource-sample"' | head -n 2 >"$scratch/first"
[ "$(cat "$scratch/first")" = "$(event_data asset-retry-reset "{\"file_path\":\"$home/media/clip.md\"}")
$(event_data registry-updated '{}')" ] || fail "the reset's events: $(cat "$scratch/first")"

# 2. The index says failed, the note says done: the note is left as it is.
note "$home/photos/2024/done.md" $'status: done\nvisual_status: done\ncaption: A harbour\n'
cp "$home/photos/2024/done.md" "$scratch/done.before"
post "{\"file_path\":\"$home/photos/2024/done.md\"}"
[ "$reply" = '{"already_pending":1,"message":"Asset was not in a failed state","ok":true,"reset":0}' ] ||
  fail "a note that is not failed: $reply"
cmp -s "$home/photos/2024/done.md" "$scratch/done.before" || fail "a note that is not failed was written"

# 3. A path out of the vault is refused.
post '{"file_path":"../x.md"}'
[ "$reply" = '{"error":"../x.md is not an asset note of this vault","ok":false}' ] || fail "../x.md: $reply"

# 4. Every failed caption: one note deleted and one broken since they were indexed (the note of
# step 2 had its row refreshed there, so it is no target now).
rm "$home/photos/2024/gone.md"
printf -- '---\nvisual_status: [failed\n---\n' >"$home/photos/2024/broken.md"
cp "$home/voice/2024/memo.md" "$scratch/memo.before"
post '{"kind":"Visual"}'
[ "$reply" = '{"message":"Bulk retry started","ok":true}' ] || fail "bulk: $reply"
wait_for 60 grep -qF '"event":"retry-all-complete"' "$scratch/sse" || fail "no retry-all-complete"
grep -qF "$(event_data retry-all-started '{"kind":"Visual"}')" "$scratch/sse" || fail "no retry-all-started"
broken=$home/photos/2024/broken.md
complete=$(event_data retry-all-complete "{\"already_pending\":0,\"errors\":[\"$broken: Failed to parse frontmatter for $broken\"],\"kind\":\"Visual\",\"reconciled\":0,\"reset\":2,\"skipped\":1}")
grep -qxF "$complete" "$scratch/sse" || fail "the bulk counts: $(grep -F retry-all-complete "$scratch/sse")"
[ "$(sed -n 2,3p "$home/photos/2024/a.md")" = $'status: pending\nvisual_status: pending' ] ||
  fail "a failed photo was not reset: $(cat "$home/photos/2024/a.md")"
cmp -s "$home/voice/2024/memo.md" "$scratch/memo.before" || fail "a visual retry changed a voice memo"
grep -qF "retry_all: kind=Visual targets=4 (scanning index)" "$scratch/daemon.log" || fail "no target count line"

kill -INT "$pid"
wait_exit 30
[ "$rc" = 0 ] || fail "exit code $rc after SIGINT"
end_own "" "$sse"
wait "$sse" 2>/dev/null
[ "$failures" = 0 ] || { sed 's/^/  sse: /' "$scratch/sse" >&2; exit 1; }
echo "retry assets: all checks passed"
