#!/usr/bin/env bash
# Starts `quobeld daemon` over a vault with a transcribed voice memo (its WAV in Media/), a
# pending one and a photo note, and opens transcriptions by the paths a person or an agent
# would pass: the recording, a note named relatively, and each path the service must refuse.
# Then reads the resource history the service's own monitor writes.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"

write_onboarded_config "$all_features_off"
vault=$scratch/vault
box=$vault/Registry/ana-personal/local/box
day=$box/voice/2026/12/18
mkdir -p "$day" "$vault/Media" "$box/photos"
printf 'RIFF....WAVEdone' >"$vault/Media/memo.wav"
printf -- '---\nstatus: done\nvisual_status: not_applicable\naudio_status: done\nsource_file: %s\n---\n\n## Transcription\n\nHello.\n' \
  "$vault/Media/memo.wav" >"$day/memo.md"
printf -- '---\nstatus: pending\nvisual_status: not_applicable\naudio_status: pending\n---\n' >"$day/pending.md"
printf -- '---\nstatus: done\nmedia_type: photo\nvisual_status: done\naudio_status: not_applicable\n---\n\nA tree.\n' \
  >"$box/photos/tree.md"
cp "$vault/Media/memo.wav" "$scratch/copy.wav"

"$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || fail "the service did not start"
api=http://127.0.0.1:$port
indexed() { curl -s "$api/transcriptions" | grep -qF '"entries":[{'; }
wait_for 60 indexed || fail "the voice memos were not indexed"

open() { curl -s -X POST -H 'Content-Type: application/json' --data-binary "$(jq -n --arg p "$1" '{path: $p}')" \
  "$api/transcriptions/open"; }
expect_error() {
  local got
  got=$(open "$1" | jq -r 'if .ok then "ok" else .error end')
  [ "$got" = "$2" ] || fail "open [$1]: got [$got], want [$2]"
}

opened=$(open "$vault/Media/memo.wav")
[ "$(jq -r '.ok' <<<"$opened")" = true ] || fail "the recording did not open: $opened"
[ "$(jq -r '.request.kind' <<<"$opened")" = transcription ] || fail "not a transcription review: $opened"
[ "$(jq -c '.request.files' <<<"$opened")" = "[\"$day/memo.md\"]" ] || fail "wrong note: $opened"
id=$(jq -r '.request.id' <<<"$opened")
curl -s "$api/review/requests" | jq -e --argjson id "$id" '.requests | map(.id) | index($id) != null' >/dev/null ||
  fail "GET /review/requests does not list the request"
[ "$(open "Registry/ana-personal/local/box/voice/2026/12/18/pending.md" | jq -r '.ok')" = true ] ||
  fail "the pending memo named relatively was refused"

printf 'bytes' >"$vault/Media/scan.bin"
expect_error "   " "no file named"
expect_error "$box/photos/tree.md" "$box/photos/tree.md is not a recording in the library. Pass the recording you transcribed (the audio or video file), or the library file \`list_recent_items\` names; a transcript written with --output is a copy."
expect_error "$scratch/copy.wav" "$scratch/copy.wav is not in the library. Transcribe it first (\`transcribe\`), then open it."
expect_error "Registry" "$vault/Registry does not exist"
expect_error "Media/scan.bin" "$vault/Media/scan.bin is in the library but not indexed yet; try again in a minute"

# The monitor samples the service at start, then once a minute.
sampled() { curl -s "$api/resources/history" | jq -e '.interval_secs == 60 and (.series[0].proc == "daemon")' >/dev/null; }
wait_for 60 sampled || fail "GET /resources/history shows no daemon series: $(curl -s "$api/resources/history")"

kill -INT "$pid"
wait_exit 30
[ "$rc" = 0 ] || fail "exit code $rc after SIGINT"
[ "$failures" = 0 ] || exit 1
echo "transcription open: all checks passed"
