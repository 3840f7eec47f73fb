#!/usr/bin/env bash
# Drives the migration wizard's routes of `quobeld daemon` as the app does, following each job
# on /progress: the status and its flags, the V4 run (an existing set-up, a new identity whose
# source gets the known tokens, a refused identity that still clears the stale index), the
# cloud-identifier backfill (a demo identity's CRLF note) and rename, and the voice memo title
# backfill over a vault without voice folders.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"

config=$TV_CONFIG_DIR/config.json
reg=$scratch/vault/Registry
photos=$reg/ana-personal/cloud/icloud/photos
stale=$XDG_DATA_HOME/app.quobel.Quobel/registry_index.sqlite

write_onboarded_config "$all_features_off"
# set_config <jq filter>: changes the configuration as another process would, renamed into place.
set_config() {
  jq "$1" "$config" >"$config.new" && mv "$config.new" "$config"
  touch -d '+2 seconds' "$config"
}
set_config '.cloud_sources = [{"id": "icloud", "identity_id": "ana-personal", "provider": "icloud",
  "label": "iCloud", "content_types": ["photos", "voice"], "created_at": "t", "last_seen": "t"}]'
mkdir -p "$photos" "$reg/time"

"$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || { fail "the service did not start"; exit 1; }
api=http://127.0.0.1:$port
curl -sN "$api/progress" >"$scratch/events" &
events_pid=$!
trap 'kill $events_pid 2>/dev/null; cleanup' EXIT
wait_for 30 grep -q "Watching for changes" "$scratch/out" "$scratch/err" || fail "the start did not finish"

expect() { [ "$2" = "$3" ] || fail "$1: got [$2], want [$3]"; }
# The jobs change the person's notes and identities: they are the person's, run with the token.
post() { person_curl -s -X POST "$api$1"; }
post_json() { person_curl -s -X POST -H 'Content-Type: application/json' --data-binary "$2" "$api$1"; }
# events_of <name>: the payloads of that event seen since the last `mark`, one compact JSON per line.
mark=1
mark() { mark=$(($(wc -l <"$scratch/events") + 1)); }
events_of() { tail -n "+$mark" "$scratch/events" | sed -n 's/^data: //p' | jq -c --arg n "$1" 'select(.event == $n) | .payload'; }
done_event() { events_of "$1" | grep -q '"done":true'; }

# Status: the flags come from exact names only.
set_config '.completed_migrations = []'
got=$(curl -s "$api/migrations/status")
expect "status flags" "$(jq -c '[.ok, .v3_needed, .v5_cloud_id_done, .photo_url_v1_done, .photo_url_v2_done, .completed_migrations]' <<<"$got")" \
  '[true,false,false,false,false,[]]'
expect "status preview" "$(jq -c '.v4_preview | [.needs_migration, .old_folders, .legacy_dirs]' <<<"$got")" '[false,[],[]]'
set_config '.completed_migrations = ["photo_url_v1_done", "photo_url_v2"]'
got=$(curl -s "$api/migrations/status")
expect "near names" "$(jq -c '[.photo_url_v1_done, .photo_url_v2_done, .completed_migrations]' <<<"$got")" \
  '[false,true,["photo_url_v1_done","photo_url_v2"]]'
expect "preview route" "$(curl -s "$api/migrations/v4/preview" | jq -c '[.ok, .preview.identity_id]')" '[true,""]'

# V4 run: refused bodies, then the run over an existing identity and source.
code=$(person_curl -s -o "$scratch/body" -w '%{http_code}' -X POST -H 'Content-Type: application/json' \
  --data '{"identity_id":"ana-personal","display_name":"Ana"}' "$api/migrations/v4/run")
[ "$code" = 422 ] && grep -qF 'missing field `primary_folder`' "$scratch/body" ||
  fail "body without primary_folder: $code $(cat "$scratch/body")"
before=$(jq -S 'del(.completed_migrations)' "$config")
expect "v4 run" "$(post_json /migrations/v4/run '{"identity_id":"ana-personal","display_name":"X","primary_folder":"none"}')" \
  '{"message":"v4 migration started","ok":true}'
wait_for 30 done_event migration-progress || fail "the V4 run did not complete: $(cat "$scratch/events")"
expect "first V4 event" "$(events_of migration-progress | head -n 1)" \
  '{"done":false,"message":"Preparing migration...","migration":"v4","phase":"preparing"}'
expect "V4 outcome" "$(events_of migration-progress | tail -n 1)" \
  '{"done":true,"message":"Migration complete: none moved to ana-personal/cloud/icloud/","migration":"v4","phase":"complete"}'
expect "configuration kept" "$(jq -S 'del(.completed_migrations)' "$config")" "$before"
jq -e '.completed_migrations | index("v4_identity_source_model")' "$config" >/dev/null || fail "the V4 id was not recorded"

# Recorded as done, a run is refused and changes nothing; without the token no job starts at all.
before=$(cat "$config")
mark
post_json /migrations/v4/run '{"identity_id":"eve","display_name":"Eve","primary_folder":"none"}' >/dev/null
wait_for 30 done_event migration-progress || fail "the V4 run after it was done sent no complete event"
expect "V4 done" "$(events_of migration-progress | jq -c '[.error, .message]')" \
  '[true,"Migration failed: the vault is in the current layout already (the migration is recorded as done); nothing was moved"]'
for route in v4/run cloud-id/backfill cloud-id/rename cloud-id/dedup voice-memo/title-backfill voice-memo/dedup; do
  code=$(curl -s -o /dev/null -w '%{http_code}' -X POST -H 'Content-Type: application/json' \
    --data '{"identity_id":"eve","display_name":"Eve","primary_folder":"none"}' "$api/migrations/$route")
  expect "$route without the token" "$code" 403
done
expect "configuration after the refusals" "$(cat "$config")" "$before"

# A new identity: its source takes the first known token; a refused identity fails after the
# stale index of older versions is gone.
set_config '.known_accounts = [{"id":"1","name":"a","folder_name":"","token":"A","token_source":"","first_seen":"","last_seen":""},
  {"id":"2","name":"b","folder_name":"","token":"B","token_source":"","first_seen":"","last_seen":""}] | del(.current_account_token)'
set_config '.completed_migrations = []'
mark
post_json /migrations/v4/run '{"identity_id":"bo","display_name":"Bo","primary_folder":"none"}' >/dev/null
wait_for 30 done_event migration-progress || fail "the second V4 run did not complete"
expect "bo's source" "$(jq -c '.cloud_sources[] | select(.identity_id == "bo") | [.auth_token, .known_tokens]' "$config")" '["A",["B"]]'
mkdir -p "$(dirname "$stale")" && echo old >"$stale"
set_config '.completed_migrations = []'
mark
post_json /migrations/v4/run '["time","T","none"]' >/dev/null
wait_for 30 done_event migration-progress || fail "the refused V4 run sent no complete event"
expect "refused V4" "$(events_of migration-progress | tail -n 1)" \
  '{"done":true,"error":true,"message":"Migration failed: identity id '"'"'time'"'"' is a reserved folder name of the registry","migration":"v4","phase":"complete"}'
[ -e "$stale" ] && fail "the stale index is still there"
jq -e '[.identities[].id] | index("time")' "$config" >/dev/null && fail "the refused identity was stored"
[ -d "$reg/time" ] || fail "the refused run moved the time folder"
set_config '.active_identity_id = "ana-personal"'

# Backfill over an empty photos folder.
post /migrations/cloud-id/backfill >/dev/null
wait_for 30 done_event cloud-id-backfill-progress || fail "the backfill did not finish"
expect "empty backfill" "$(events_of cloud-id-backfill-progress | jq -r .message | paste -sd '|')" \
  "Scanning for photo files...|Found 0 photo files|0 files need cloud_identifier|All files already have cloud_identifier — nothing to backfill"

# A demo identity's notes resolve to themselves: CRLF becomes LF; a late local_identifier is left.
set_config '.identities[0].demo_dataset_root = "/nowhere"'
printf -- '---\r\nstatus: done\r\nlocal_identifier: ABC\r\n---\r\nbody\r\n' >"$photos/a.md"
{ printf -- '---\n'; for i in $(seq 1 30); do printf 'k%s: v\n' "$i"; done; printf 'local_identifier: LATE\n---\n'; } >"$photos/late.md"
cp "$photos/late.md" "$scratch/late.before"
mark
post /migrations/cloud-id/backfill >/dev/null
wait_for 30 done_event cloud-id-backfill-progress || fail "the demo backfill did not finish"
expect "demo note" "$(cat "$photos/a.md")" $'---\nstatus: done\nlocal_identifier: ABC\ncloud_identifier: ABC\n---\nbody'
cmp -s "$photos/late.md" "$scratch/late.before" || fail "a local_identifier below line 30 was backfilled"
expect "demo backfill" "$(events_of cloud-id-backfill-progress | tail -n 1)" \
  '{"done":true,"files_processed":1,"files_total":1,"files_updated":1,"message":"Cloud identifier backfill complete: 1 files updated"}'

# Rename: a hyphenated stem takes its cloud identifier's name; others are skipped.
rm -f "$photos"/*.md
printf -- '---\nstatus: done\ncloud_identifier: "X/Y"\n---\n' >"$photos/IMG-1.md"
printf -- '---\nstatus: done\ncloud_identifier: Z\n---\n' >"$photos/photo.md"
mark
post /migrations/cloud-id/rename >/dev/null
wait_for 30 done_event cloud-id-rename-progress || fail "the rename did not finish"
[ -f "$photos/X_Y.md" ] && [ ! -e "$photos/IMG-1.md" ] || fail "IMG-1.md was not renamed: $(ls "$photos")"
[ -f "$photos/photo.md" ] || fail "photo.md was renamed"
expect "rename" "$(events_of cloud-id-rename-progress | tail -n 1)" \
  '{"done":true,"message":"Cloud ID file rename complete: 1 renamed, 1 skipped, 0 errors out of 2 total","progress":50,"renamed":1,"total":2}'
rm -rf "$photos"
mark
post /migrations/cloud-id/rename >/dev/null
wait_for 30 grep -qF "cloud_id rename: No photos directory found" "$scratch/err" || fail "no log line for the missing folder"
[ -z "$(events_of cloud-id-rename-progress)" ] || fail "the rename without photos sent events"

# Voice memo titles: no voice folders anywhere.
mark
expect "title backfill" "$(post /migrations/voice-memo/title-backfill)" '{"message":"Voice memo title backfill started","ok":true}'
wait_for 30 done_event voice-memo-title-backfill-progress || fail "the title backfill did not finish"
expect "title events" "$(events_of voice-memo-title-backfill-progress | jq -c '[.message, .done]' | paste -sd '|')" \
  '["Locating voice memo folders...",false]|["No voice memo directories found under Registry/*/cloud/icloud/voice",true]'
grep -qF "voice_memo title backfill: No voice memo directories found under Registry/*/cloud/icloud/voice" "$scratch/err" ||
  fail "no summary log line for the title backfill"

kill "$events_pid" 2>/dev/null
kill -INT "$pid"
wait_exit 30
[ "$failures" -eq 0 ] || exit 1
echo "migration routes test passed"
