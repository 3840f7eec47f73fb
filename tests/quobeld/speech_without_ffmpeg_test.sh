#!/usr/bin/env bash
# A machine without ffmpeg: `quobeld daemon` with the real speech engine (and a generated model)
# with program folders that lack ffmpeg (stood in by QUOBEL_PROGRAM_DIRS: the service never takes
# a program from PATH). An imported m4a fails with a reason that names ffmpeg, not the
# engine's raw answer, and the log says where ffmpeg was looked for.
set -uo pipefail
bin=$1
src=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"

write_onboarded_config '"whisper_model": "tiny.en"'
mkdir -p "$scratch/in" "$scratch/bin" "$scratch/path" "$XDG_DATA_HOME/Halvetic/models"
cp "$bin" "$scratch/bin/quobeld"
cp "$(dirname "$bin")/wirrel" "$scratch/bin/wirrel"
python3 "$src/tests/wirrel/make_whisper_test_model.py" "$XDG_DATA_HOME/Halvetic/models/ggml-tiny.en.bin" >/dev/null ||
  fail "no test model"
espeak-ng -w "$scratch/in/talk.wav" "A recording in another format." || fail "espeak-ng made no audio"
ffmpeg -nostdin -loglevel error -i "$scratch/in/talk.wav" -c:a aac "$scratch/in/talk.m4a" || fail "ffmpeg made no m4a"
# Every program of the system but ffmpeg.
for dir in /usr/local/bin /usr/bin /bin; do
  for program in "$dir"/*; do
    name=$(basename "$program")
    case "$name" in ffmpeg | ffprobe) continue ;; esac
    [ -e "$scratch/path/$name" ] || ln -s "$program" "$scratch/path/$name"
  done
done

PATH=$scratch/path QUOBEL_PROGRAM_DIRS=$scratch/path "$scratch/bin/quobeld" daemon --port 0 >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || { fail "the service wrote no daemon.port"; exit 1; }
note=$(person_curl -s --max-time 30 -H 'Content-Type: application/json' -d "{\"path\":\"$scratch/in/talk.m4a\"}" \
  "http://127.0.0.1:$port/transcriptions/import-file" | python3 -c 'import json,sys; print(json.load(sys.stdin)["file_path"])')
[ -f "$note" ] || fail "the import made no note"
failed() { grep -q '^audio_status: failed' "$note"; }
wait_for 120 failed || fail "the m4a never failed: $(cat "$note")"
grep -qxF "transcription_error: ffmpeg is not installed (needed for m4a, mp3, ogg, webm and every other format but WAV)" "$note" ||
  fail "the reason does not name ffmpeg: $(grep transcription_error "$note")"
grep -qF "Bundled ffmpeg not found beside the executable in $scratch/bin" "$scratch/err" ||
  fail "the log does not say where ffmpeg was looked for"
grep -qF "ffmpeg is not in the system's program folders either ($scratch/path)" "$scratch/err" ||
  fail "the log does not name the folders searched"

kill -INT "$pid"
wait_exit 30
[ "$rc" = 0 ] || fail "SIGINT: exit code $rc"
[ "$failures" = 0 ] && echo "speech without ffmpeg: all checks passed"
exit "$failures"
