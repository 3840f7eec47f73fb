#!/usr/bin/env bash
# Runs `quobeld daemon` with no media folders chosen, so that it watches the candidates under
# Pictures, and checks the media intake end to end: a JPEG with an EXIF date of 2024:03:01
# 00:30:00 at +01:00 moved into Camera Roll gets its pending note under media/2024/02/29 within 5
# seconds and one "media-detected" naming its full path; a Live Photo's motion part, dot names and
# a photo library bundle are passed over; two files of one stem on one day get two notes. Then the
# media-folder routes: the candidates, a choice, refused folders, and an empty choice.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"

notes_named() { find "$scratch/vault/Registry" -name "$1" -path '*/media/*' 2>/dev/null; }
has_note() { [ -n "$(notes_named "$1")" ]; }

pics=$HOME/Pictures
chosen="$pics/Camera Roll"
mkdir -p "$chosen/Photos Library.photoslibrary" "$chosen/.hidden" "$pics/Screenshots" "$scratch/staging" \
  "$scratch/extra"
ffmpeg -loglevel error -f lavfi -i color=c=blue:s=16x16 -frames:v 1 "$scratch/staging/photo.jpg"
exiv2 -M"set Exif.Photo.DateTimeOriginal 2024:03:01 00:30:00" -M"set Exif.Photo.OffsetTimeOriginal +01:00" \
  "$scratch/staging/photo.jpg"
for f in "Photos Library.photoslibrary/inside.jpg" ".hidden/inside.jpg" ".dot.jpg" IMG_0001.HEIC trip.jpg; do
  cp "$scratch/staging/photo.jpg" "$chosen/$f"
done
exiv2 -d a "$chosen/trip.jpg" "$chosen/IMG_0001.HEIC" 2>/dev/null
ffmpeg -loglevel error -f lavfi -i color=c=red:s=16x16:d=0.2 "$chosen/trip.mp4"
cp "$chosen/trip.mp4" "$chosen/IMG_0001.MOV"

write_onboarded_config
"$bin" daemon --port 0 >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
if ! wait_for_port; then
  fail "the service did not come up"
  exit 1
fi
curl -sN "http://127.0.0.1:$port/progress" >"$scratch/events" &
stream=$!
trap 'end_own "" "$stream"; cleanup' EXIT

# The first scans take in what was there at the start.
wait_for 30 has_note trip.md || fail "the files present at the start got no notes"
# Each new file is read by ffmpeg for its date, which takes seconds apiece on a loaded machine.
wait_for 60 grep -q "Media watcher: created" "$scratch/err" || fail "the first scan did not finish"
[ "$(notes_named 'trip*.md' | wc -l)" = 2 ] || fail "trip.jpg and trip.mp4 should have two notes: $(notes_named 'trip*.md')"
[ "$(notes_named 'IMG_0001*.md' | wc -l)" = 1 ] || fail "the Live Photo's motion part got a note"
[ "$(notes_named 'inside*.md' | wc -l)" = 0 ] || fail "a dot folder or a library bundle was entered"
has_note '.dot.md' && fail "a dot file got a note"

# A photo moved in is taken in at once, by the folder's change watch.
start=$(now_ms)
mv "$scratch/staging/photo.jpg" "$chosen/photo.jpg"
if wait_for 5 has_note photo.md; then
  note=$(notes_named photo.md)
  echo "photo noted after $(($(now_ms) - start)) ms" >&2
  [[ "$note" == */media/2024/02/29/photo.md ]] || fail "the note should lie under the UTC day 2024/02/29: $note"
  grep -qx "captured_at: 2024-03-01T00:30:00+01:00" "$note" || fail "captured_at: $(grep captured_at "$note")"
  grep -qx "source_file: $chosen/photo.jpg" "$note" || fail "source_file: $(grep source_file "$note")"
  grep -qx "visual_status: pending" "$note" || fail "the photo should wait for its caption"
  wait_for 5 grep -q "\"filename\":\"$chosen/photo.jpg\"" "$scratch/events" || fail "no media-detected with the full path"
  [ "$(grep -c "\"filename\":\"$chosen/photo.jpg\"" "$scratch/events")" = 1 ] || fail "media-detected more than once"
else
  fail "the moved photo got no note within 5 s"
fi

# The media-folder routes.
get() { person_curl -s "http://127.0.0.1:$port/media-folders"; }
post() { person_curl -s -X POST -H 'Content-Type: application/json' -d "$1" "http://127.0.0.1:$port/media-folders"; }
expect() {  # expect <what> <actual> <expected>
  [ "$2" == "$3" ] || fail "$1: got $2, expected $3"
}
expect "GET before any choice" "$(get)" \
  '{"chosen_by_person":false,"folders":[{"chosen":true,"offered":true,"path":"'"$pics"'/Camera Roll"},{"chosen":true,"offered":true,"path":"'"$pics"'/Screenshots"}],"ok":true}'
expect "POST with missing folders" "$(post '{"folders": ["'"$chosen"'", "/no/a", "/no/b"]}')" \
  '{"error":"not a folder: /no/a, /no/b","ok":false}'
expect "POST a name that only starts with a folder" "$(post '{"folders": ["'"$chosen"'\u0000/x"]}')" \
  'Failed to deserialize the JSON body into the target type: folders[0]: must not contain a NUL character'
expect "POST a folder twice and a candidate" "$(post '{"folders": ["'"$scratch"'/extra", "'"$scratch"'/extra", "'"$chosen"'"]}')" '{"ok":true}'
expect "the chosen folder that is no candidate is listed once, after them" "$(get)" \
  '{"chosen_by_person":true,"folders":[{"chosen":true,"offered":true,"path":"'"$pics"'/Camera Roll"},{"chosen":false,"offered":true,"path":"'"$pics"'/Screenshots"},{"chosen":true,"offered":false,"path":"'"$scratch"'/extra"}],"ok":true}'
expect "POST an empty choice" "$(post '{"folders": []}')" '{"ok":true}'
expect "an empty choice is still a choice" "$(get)" \
  '{"chosen_by_person":true,"folders":[{"chosen":false,"offered":true,"path":"'"$pics"'/Camera Roll"},{"chosen":false,"offered":true,"path":"'"$pics"'/Screenshots"}],"ok":true}'
grep -q '"media_folders": \[\]' "$TV_CONFIG_DIR/config.json" || fail "the empty choice was not stored"

exit $((failures > 0))
