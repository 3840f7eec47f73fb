#!/usr/bin/env bash
# Runs `quobeld daemon` with photos switched on and drops a JPEG taken in Berlin's Mitte district
# (EXIF GPS 52.52 N, 13.4049 E) into the Camera Roll it watches: the photo's pending note must
# carry `latitude` and `longitude` from the file, and the geocoding worker must then name the
# town after the city, "Berlin", not the district.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"

chosen=$HOME/Pictures/Camera\ Roll
mkdir -p "$chosen" "$scratch/staging"
ffmpeg -loglevel error -f lavfi -i color=c=blue:s=16x16 -frames:v 1 "$scratch/staging/mitte.jpg"
exiv2 -M"set Exif.Photo.DateTimeOriginal 2024:05:01 12:00:00" -M"set Exif.Photo.OffsetTimeOriginal +02:00" \
  -M"set Exif.GPSInfo.GPSLatitudeRef N" -M"set Exif.GPSInfo.GPSLatitude 52/1 31/1 12/1" \
  -M"set Exif.GPSInfo.GPSLongitudeRef E" -M"set Exif.GPSInfo.GPSLongitude 13/1 24/1 1764/100" \
  "$scratch/staging/mitte.jpg"

write_onboarded_config '"features": {"capture_voice_memos": false, "capture_photos": true,
  "capture_videos": false, "caption_photos": false, "transcribe_audio": false, "capture_time_logs": false,
  "time_reporting": false, "claude_code": false, "generate_rollups": false, "capture_breadcrumbs": false}'
"$bin" daemon --port 0 >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
if ! wait_for_port; then
  fail "the service did not come up"
  exit 1
fi

note_path() { find "$scratch/vault/Registry" -name mitte.md -path '*/media/*' 2>/dev/null | head -n 1; }
has_note() { [ -n "$(note_path)" ]; }
named() { grep -qxF "locality: Berlin" "$(note_path)" 2>/dev/null; }

mv "$scratch/staging/mitte.jpg" "$chosen/mitte.jpg"
if ! wait_for 30 has_note; then
  fail "the photo got no note"
  exit 1
fi
note=$(note_path)
grep -qE "^latitude: 52\.5(2|19999)" "$note" || fail "no latitude on the pending note: $(cat "$note")"
grep -qE "^longitude: 13\.404(9|8999)" "$note" || fail "no longitude on the pending note: $(cat "$note")"
grep -qx "utc_offset: 7200" "$note" || fail "no UTC offset on the pending note: $(cat "$note")"
# The geocoding worker's first round starts some seconds after the service.
wait_for 120 named || fail "the photo's town was not named Berlin: $(cat "$note")"
grep -qxF "country: Germany" "$note" || fail "no country: $(cat "$note")"
kill -INT "$pid"
wait_exit 30
exit $((failures > 0))
