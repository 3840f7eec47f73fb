#!/usr/bin/env bash
# Runs `quobeld daemon` and asks the photo library routes as a client would: first with an
# ordinary identity (no photo library here: 403 for photos; the probe route runs the helper,
# with --with-data when asked; the folder explorer wants the FDA token), then with a demo
# identity whose fixture photo (an ImageMagick JPEG) and manifest the test lays out: 200 with the
# JPEG, and 404 with the reader's text for a photo that is no fixture.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"

features=$all_features_off

start() {
  "$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
  pid=$!
  wait_for_port || { fail "the service did not come up"; exit 1; }
}
stop() {
  kill -INT "$pid"
  wait_exit 30
  [ "$rc" = 0 ] || fail "exit code $rc after SIGINT"
}
# get <target>: sets $code and $body.
get() {
  code=$(curl -s --max-time 30 -o "$scratch/body" -w '%{http_code}' "http://127.0.0.1:$port$1")
  body=$(cat "$scratch/body")
}

# 1. An ordinary identity.
write_onboarded_config "$features"
start
get /photos/ABC
[ "$code" = 403 ] && [ "$body" = "Photos library access not authorized (unsupported_on_linux)" ] ||
  fail "/photos/ABC answered $code: $body"
get "/photos/probe?data=1"
case "$body" in
  '{"ok":true,"probe":{"helper":{"error":"no photo library on this platform","granted":false,"photo_count":null,"status":"unsupported_on_linux"},"helper_error":null,"in_process":{"error":"no photo library on this platform","granted":false,"photo_count":null,"status":"unsupported_on_linux"},"pid":'"$pid"'}}') ;;
  *) fail "/photos/probe answered $body" ;;
esac
get /fda/status
[ "$body" = '{"directory_exists":false,"has_access":false,"message":"Voice memos only available on macOS","ok":true,"voice_memo_failed":0,"voice_memo_pending":0}' ] ||
  fail "/fda/status answered $body"
mkdir -p "$scratch/tree/inner"
get "/fda/explore?path=$scratch/tree&token=wrong"
[ "$code" = 403 ] && [ "$body" = "Invalid FDA token" ] || fail "a wrong token got $code: $body"
token=$(cat "$XDG_DATA_HOME/app.quobel.Quobel/.fda-token")
get "/fda/explore?path=$scratch/tree&token=$token"
[ "$code" = 200 ] && grep -qF "$scratch/tree/" "$scratch/body" && grep -qF "  inner/  " "$scratch/body" ||
  fail "/fda/explore answered $code: $body"
stop

# 2. A demo identity with one fixture photo.
demo=$scratch/demo
mkdir -p "$demo/generate/photos/manifests" "$demo/generate/photos/library/demo/summer"
printf -- "- file: beach-01\n  era: summer\n  datetime: '2024-07-01 10:00'\n  location: {name: Bay, lat: 1.5, lon: 2}\n  camera: X\n" \
  >"$demo/generate/photos/manifests/demo.yaml"
convert -size 240x80 xc:white -font DejaVu-Sans -fill black -pointsize 32 -draw "text 10,50 'SUNNY BAY'" \
  "$demo/generate/photos/library/demo/summer/beach-01.jpg" || fail "ImageMagick made no picture"
uuid=$(printf '%s' beach-01 | sha256sum | cut -c1-32)
notes=$scratch/vault/Registry/demo/local/box/photos
mkdir -p "$notes"
printf -- "---\nstatus: done\nmedia_type: photo\nidentity: demo\nphoto_uuid: %s\noriginal_filename: beach-01.jpg\ncaptured_at: 2024-07-01T10:00:00Z\n---\n" \
  "$uuid" >"$notes/beach-01.md"
cat >"$TV_CONFIG_DIR/config.json" <<JSON
{
  "onboarding_complete": true, "onboarding_step": 0, "tavrin_path": "$scratch/vault", "selected_assets": [],
  "photos_permission_granted": false, "full_disk_access_granted": false,
  "identities": [{"id": "demo", "display_name": "Demo", "created_at": "2024-01-01T00:00:00+00:00",
                  "demo_dataset_root": "$demo"}],
  "active_identity_id": "demo", $features
}
JSON
start
for _ in $(seq 1 300); do
  get "/photos/$uuid"
  [ "$code" = 200 ] && break
  sleep 0.1
done
[ "$code" = 200 ] && cmp -s "$scratch/body" "$demo/generate/photos/library/demo/summer/beach-01.jpg" ||
  fail "/photos/$uuid answered $code"
type=$(curl -s --max-time 30 -o /dev/null -w '%{content_type}' "http://127.0.0.1:$port/photos/$uuid")
[ "$type" = image/jpeg ] || fail "/photos/$uuid came as $type"
type=$(curl -s --max-time 30 -o /dev/null -w '%{content_type}' "http://127.0.0.1:$port/photos/$uuid/original")
[ "$type" = application/octet-stream ] || fail "/photos/$uuid/original came as $type"
# The MCP tool that shows a photo to an agent, run from a shell: the picture lands in the working
# folder's .tmp/tool-images as the JPEG it is.
mkdir -p "$scratch/work"
(cd "$scratch/work" && "$bin" tool attach_photo "uuid=$uuid" >"$scratch/tool.out" 2>"$scratch/tool.err") ||
  fail "tool attach_photo failed: $(cat "$scratch/tool.err")"
saved=$(sed -n 's/^Image saved to \(.*\) (open it with the Read tool to see it)$/\1/p' "$scratch/tool.out")
[[ "$saved" =~ ^$scratch/work/\.tmp/tool-images/attach_photo-[0-9]{8}-[0-9]{6}-1\.jpg$ ]] ||
  fail "tool attach_photo printed: $(cat "$scratch/tool.out")"
[ -n "$saved" ] && [ "$(head -c 3 "$saved" | od -An -tx1 | tr -d ' ')" = ffd8ff ] || fail "no JPEG saved at $saved"
get /photos/NOT-A-FIXTURE
[ "$code" = 404 ] && [ "$body" = "Photo not found: no Photos library on linux — cannot read NOT-A-FIXTURE — no cloud_identifier is stored for this asset, so it can't be resolved to this PC's Photos library (the photo_uuid came from another computer). Re-index on the PC that owns the library, or run the cloud-id backfill." ] ||
  fail "a photo that is no fixture got $code: $body"
stop
exit $((failures > 0))
