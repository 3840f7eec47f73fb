#!/usr/bin/env bash
# Runs `quobeld daemon` with photos switched on over a vault holding two photo notes with
# coordinates (Stockholm, and the open sea) and a known place: the geocoding worker must write
# `locality`, `country` and the place's `location_name` into the Stockholm note, leave the sea
# note without names, and keep both answers in the geocode cache of the scratch folder.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"

write_onboarded_config '"features": {"capture_voice_memos": false, "capture_photos": true,
  "capture_videos": false, "caption_photos": false, "transcribe_audio": false, "capture_time_logs": false,
  "time_reporting": false, "claude_code": false, "generate_rollups": false, "capture_breadcrumbs": false}'

photos=$scratch/vault/Registry/ana-personal/local/box/photos
mkdir -p "$photos" "$scratch/vault/Notes/life/places"
photo() {
  printf -- '---\nstatus: done\nmedia_type: photo\ncaptured_at: 2024-05-01T10:%s:00Z\nlatitude: %s\nlongitude: %s\n---\n\nA photo.\n' \
    "$2" "$3" "$4" >"$photos/$1.md"
}
photo city 01 59.3293 18.0686
photo sea 02 0.5 -30
printf -- '---\nname: Old Town\nlatitude: 59.3251\nlongitude: 18.0711\nradius_meters: 1000\n---\n' \
  >"$scratch/vault/Notes/life/places/old-town.md"

"$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!

named() { grep -qxF "locality: Stockholm" "$photos/city.md" 2>/dev/null; }
cache=$XDG_DATA_HOME/app.quobel.Quobel/photokit/geocode-cache.json
if ! wait_for_port; then
  fail "the service did not come up"
else
  for _ in $(seq 1 600); do
    named && [ -s "$cache" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if ! named; then
    fail "the Stockholm note was not named: $(cat "$photos/city.md")"
    exit 1
  fi
  grep -qxF "country: Sweden" "$photos/city.md" || fail "no country: $(cat "$photos/city.md")"
  grep -qxF "location_name: Old Town" "$photos/city.md" || fail "no known place: $(cat "$photos/city.md")"
  grep -q "locality\|country" "$photos/sea.md" && fail "the sea note got a name: $(cat "$photos/sea.md")"
  [ "$(cat "$cache" 2>/dev/null)" = '{"entries":{"500,-30000":{},"59329,18069":{"locality":"Stockholm","country":"Sweden"}}}' ] ||
    fail "unexpected cache: $(cat "$cache" 2>/dev/null)"
  grep -qF "Geocoding: 2 pending — 1 written, 0 unchanged, 0 cache hits, 0 skipped, 2 asked, 1 resolved, 0 throttled, 0 unavailable (2 cached)" "$scratch/err" ||
    fail "no round summary"
  kill -INT "$pid"
  wait_exit 30
  [ "$rc" = 0 ] || fail "exit code $rc after SIGINT"
fi
exit $((failures > 0))
