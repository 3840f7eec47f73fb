#!/usr/bin/env bash
# Runs `quobeld daemon` watching Pictures/Camera Roll and checks what a new photo's note learns
# from the file itself: the place and camera offset from EXIF, WhatsApp and screenshot origins
# from the name, the live video beside a still, and "no location" for a photo without EXIF.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"

note_of() { find "$scratch/vault/Registry" -name "$1" -path '*/media/*' 2>/dev/null | head -n 1; }
has_note() { [ -n "$(note_of "$1")" ]; }
key_is() { # note, key, value
  grep -qx "$2: $3" "$1" || fail "$(basename "$1"): expected '$2: $3', the note has: $(grep -E "^$2:" "$1")"
}

roll="$HOME/Pictures/Camera Roll"
mkdir -p "$roll" "$scratch/staging"
ffmpeg -loglevel error -f lavfi -i color=c=blue:s=16x16 -frames:v 1 "$scratch/staging/base.jpg"
cp "$scratch/staging/base.jpg" "$roll/IMG-20240101-WA0001.jpg"
exiv2 -M"set Exif.Photo.DateTimeOriginal 2024:01:01 12:00:00" -M"set Exif.Photo.OffsetTimeOriginal +02:00" \
  -M"set Exif.GPSInfo.GPSLatitudeRef N" -M"set Exif.GPSInfo.GPSLatitude 593/10 0/1 0/1" \
  -M"set Exif.GPSInfo.GPSLongitudeRef E" -M"set Exif.GPSInfo.GPSLongitude 18/1 0/1 0/1" \
  "$roll/IMG-20240101-WA0001.jpg"
ffmpeg -loglevel error -f lavfi -i color=c=green:s=16x16 -frames:v 1 "$roll/Screenshot 2024-01-01.png"
cp "$scratch/staging/base.jpg" "$roll/IMG_0001.HEIC"
ffmpeg -loglevel error -f lavfi -i color=c=red:s=16x16:d=0.2 -f mov "$roll/IMG_0001.MOV"
cp "$scratch/staging/base.jpg" "$roll/plain.jpg"
exiv2 -d a "$roll/plain.jpg" "$roll/IMG_0001.HEIC" 2>/dev/null

write_onboarded_config
"$bin" daemon --port 0 >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
if ! wait_for_port; then
  fail "the service did not come up"
  exit 1
fi
trap cleanup EXIT

for n in IMG-20240101-WA0001.md "Screenshot 2024-01-01.md" IMG_0001.md plain.md; do
  wait_for 90 has_note "$n" || fail "no note for $n: $(find "$scratch/vault/Registry" -path '*/media/*' -name '*.md')"
done
[ "$failures" = 0 ] || exit 1

wa=$(note_of IMG-20240101-WA0001.md)
key_is "$wa" latitude 59.3
key_is "$wa" longitude 18.0
key_is "$wa" utc_offset 7200
key_is "$wa" origin whatsapp
key_is "$wa" origin_app WhatsApp
key_is "$wa" received true
grep -q "^no_location:" "$wa" && fail "a photo with a place is marked without one"
key_is "$(note_of "Screenshot 2024-01-01.md")" origin screenshot
key_is "$(note_of IMG_0001.md)" live_video "$roll/IMG_0001.MOV"
plain=$(note_of plain.md)
key_is "$plain" no_location true
key_is "$plain" origin unknown
grep -q "^latitude:" "$plain" && fail "a photo without EXIF got a place"

kill -INT "$pid"
wait_exit 30
[ "$rc" = 0 ] || fail "SIGINT: exit code $rc, expected 0"
[ "$failures" = 0 ] || exit 1
echo "photo facts: all checks passed"
