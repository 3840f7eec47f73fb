#!/usr/bin/env bash
# Speech inside `quobeld daemon` when things go wrong, with the stand-in engine beside a copy of
# the executable and Voice Memos capture off (the default). A model that cannot be fetched ends
# `quobeld transcribe` with its reason within seconds and is named by the status route; a second
# service on the vault refuses and leaves the first's port file; the imported recording is
# transcribed once the model is supplied, without a restart. A recording whose engine is killed
# mid-job, and one whose service is killed mid-job, end done (the second after a restart). A
# missing model is fetched from a local server with progress events. A recording the engine
# cannot read is tried with growing gaps on one engine and settles with its reason.
set -uo pipefail
bin=$1
src=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"

write_onboarded_config '"whisper_model": "tiny.en"'
# A recording in the temporary folder counts as settled at once: the vault must lie outside it.
export TMPDIR=$scratch/tmp
mkdir -p "$TMPDIR"
mkdir -p "$scratch/in" "$scratch/bin"
cp "$bin" "$scratch/bin/quobeld"
install_fake_wirrel "$src"
model=$XDG_DATA_HOME/Halvetic/models/ggml-tiny.en.bin
rm -f "$model"
for name in one two three four; do
  espeak-ng -w "$scratch/in/$name.wav" "Recording $name." || fail "espeak-ng made no audio"
done

stream= server=
# The helpers run in process substitutions, which are no jobs of this shell: they are ended as
# its own children, so none outlives the test holding its output open.
stop_helpers() {
  end_own "" "$stream" "$server"
  stream= server=
}
trap 'stop_helpers; cleanup' EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
answer_with() {  # the engine's answer to every transcription, for the engines started from now on
  printf '{"record": "%s", "transcribe": [%s]}\n' "$scratch/wirrel.jsonl" "$1" >"$scratch/wirrel.json.new"
  mv "$scratch/wirrel.json.new" "$scratch/wirrel.json"
}
finished='{"chunks": ["{\"type\":\"segment\",\"start\":0,\"end\":1.5,\"text\":\" Heard it.\"}\n"]}'
hanging='{"chunks": ["{\"type\":\"progress\",\"progress\":10}\n"], "end": "hang"}'
mirror_to() {  # where the models are fetched from, and the checksum of the one served
  printf '{"base_url": "%s", "sha1": {"tiny.en": "%s"}}\n' "$1" "$(sha1sum "$scratch/model.bin" | cut -d' ' -f1)" \
    >"$scratch/mirror.json"
}
head -c 5000000 /dev/urandom >"$scratch/model.bin"
export QUOBEL_WHISPER_MODEL_MIRROR=$scratch/mirror.json

# start_service: a service on the vault, and an event stream of it appended to $scratch/events.
# After a kill the port file still names the dead port: the wait is for another one.
start_service() {
  local stale=${port:-}
  "$scratch/bin/quobeld" daemon --port 0 >>"$scratch/out" 2>>"$scratch/err" </dev/null &
  pid=$!
  fresh_port() { wait_for_port && [ "$port" != "$stale" ]; }
  wait_for 60 fresh_port || { fail "the service wrote no daemon.port"; exit 1; }
  api=http://127.0.0.1:$port
  curl -s -N "$api/progress" >>"$scratch/events" &
  stream=$!
}
engine_pid() {
  python3 -c 'import json,sys; print([json.loads(l) for l in open(sys.argv[1]) if "\"start\"" in l][-1]["pid"])' \
    "$scratch/wirrel.jsonl" 2>/dev/null
}
# The running engine keeps the answer it started with: a new one reads the new script.
kill_running_engine() {
  local engine
  engine=$(engine_pid) && kill -KILL "$engine" 2>/dev/null
  : >"$scratch/wirrel.jsonl"
}
import() {
  person_curl -s --max-time 30 -H 'Content-Type: application/json' -d "{\"path\":\"$1\"}" "$api/transcriptions/import-file" |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["file_path"])'
}
done_with() { grep -q '^audio_status: done' "$1" && grep -qF "Heard it." "$1"; }
has_line() { grep -qF -- "$1" "$2"; }
engine_starts() { grep -c '"event": "start"' "$scratch/wirrel.jsonl" 2>/dev/null || echo 0; }

# 1. The model cannot be fetched: `transcribe` ends within 10 s with the reason.
mirror_to "http://127.0.0.1:$(free_port)/models/"
answer_with "$finished"
start_service
began=$(now_ms)
"$scratch/bin/quobeld" transcribe "$scratch/in/one.wav" >"$scratch/stdout" 2>"$scratch/stderr"
rc=$?
took=$(($(now_ms) - began))
[ "$rc" = 1 ] || fail "unfetchable model: transcribe exit code $rc"
[ "$took" -lt 10000 ] || fail "unfetchable model: transcribe took $took ms"
has_line "Error: The speech model is not available: Failed to download model tiny.en" "$scratch/stderr" ||
  fail "unfetchable model: $(cat "$scratch/stderr")"
one=$(sed -n 's/.*The asset was imported (\(.*\)); it is transcribed.*/\1/p' "$scratch/stderr")
[ -f "$one" ] || fail "unfetchable model: no imported note named: $(cat "$scratch/stderr")"
curl -s "$api/models/whisper/status" >"$scratch/status"
grep -qF '"error":"Failed to download model tiny.en' "$scratch/status" || fail "status names no reason: $(cat "$scratch/status")"
grep -qF '"ready":false' "$scratch/status" || fail "status: $(cat "$scratch/status")"
wait_for 10 grep -q '"model-download-progress".*"failed"' "$scratch/events" || fail "no failed download event"

# 2. A second service on the vault refuses with one line; the first's port file stays.
before=$(cat "$port_file")
timeout 60 "$scratch/bin/quobeld" daemon --port 0 >"$scratch/out2" 2>"$scratch/err2" </dev/null
rc=$?
[ "$rc" = 1 ] || fail "second service: exit code $rc"
[ "$(grep -c "Another Quobel service (pid $pid) already serves this vault on http://127.0.0.1:$port" "$scratch/err2")" = 1 ] ||
  fail "second service: $(cat "$scratch/err2")"
[ ! -s "$scratch/out2" ] || fail "second service printed: $(cat "$scratch/out2")"
[ "$(cat "$port_file" 2>/dev/null)" = "$before" ] || fail "second service: the port file now holds $(cat "$port_file" 2>/dev/null)"
kill -0 "$pid" 2>/dev/null || fail "second service: the first one stopped"

# 3. The model supplied by hand: the imported recording is transcribed, no restart.
cp "$scratch/model.bin" "$model"
wait_for 60 done_with "$one" || fail "supplied model: the imported recording never turned done: $(cat "$one")"

# 4. The engine killed mid-job: the recording ends done on a new engine.
answer_with "$hanging"
kill_running_engine
two=$(import "$scratch/in/two.wav")
processing() { grep -q '^audio_status: processing' "$1"; }
wait_for 60 grep -q '/v1/audio/transcriptions' "$scratch/wirrel.jsonl" || fail "engine kill: no transcription request"
processing "$two" || fail "engine kill: the recording is not processing: $(cat "$two")"
engine=$(engine_pid)
answer_with "$finished"
kill -KILL "$engine"
wait_for 90 done_with "$two" || fail "engine kill: the recording never turned done: $(cat "$two")"

# 5. The service killed mid-job: after a restart the recording ends done.
answer_with "$hanging"
kill_running_engine
three=$(import "$scratch/in/three.wav")
wait_for 60 grep -q '/v1/audio/transcriptions' "$scratch/wirrel.jsonl" || fail "service kill: no transcription request"
processing "$three" || fail "service kill: the recording is not processing: $(cat "$three")"
engine=$(engine_pid)
kill -KILL "$pid"
wait "$pid" 2>/dev/null
pid=
kill -KILL "$engine" 2>/dev/null
stop_helpers
answer_with "$finished"
: >"$scratch/wirrel.jsonl"
start_service
wait_for 60 has_line "Released 1 recordings left processing by a stopped run" "$scratch/err" ||
  fail "service kill: the start released nothing"
wait_for 90 done_with "$three" || fail "service kill: the recording never turned done: $(cat "$three")"

# 6. A missing model fetched from a local server, with progress events.
cat >"$scratch/server.json" <<JSON
{"file": "$scratch/model.bin", "answers": [{"mode": "serve"}]}
JSON
exec {serving}< <(exec python3 "$src/tests/common/fakes/fake_download_server.py" "$scratch/server.json")
server=$!
read -r -u "$serving" line
mirror_to "http://127.0.0.1:$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["port"])' "$line")/models/"
rm -f "$model"
four=$(import "$scratch/in/four.wav")
wait_for 90 done_with "$four" || fail "fetched model: the recording never turned done: $(cat "$four")"
cmp -s "$model" "$scratch/model.bin" || fail "fetched model: the file differs from the served one"
grep -q '"model-download-progress".*"percentage"' "$scratch/events" || fail "fetched model: no progress event"
grep -q '"model-download-progress".*"complete"' "$scratch/events" || fail "fetched model: no completion event"

# 7. A recording the engine cannot read: tried again after growing gaps on the one engine, then
# settled with its reason once the file is old.
answer_with '{"status": 400, "body": "{\"error\":{\"code\":\"invalid_audio\",\"message\":\"the audio could not be decoded\"}}"}'
kill_running_engine
head -c 4000 /dev/urandom >"$scratch/in/garbage.wav"
memo=$(curl -s --max-time 30 --data-binary @"$scratch/in/garbage.wav" "$api/transcriptions/record?ext=wav" |
  python3 -c 'import json,sys; print(json.load(sys.stdin)["file_path"])')
stored=$scratch/vault/Media/$(basename "$memo" .md).wav
[ -f "$stored" ] || fail "garbage: no stored audio at $stored"
wait_for 60 has_line "Whisper dispatch: $memo is tried again in 10 s" "$scratch/err" || fail "garbage: no first gap"
wait_for 90 has_line "Whisper dispatch: $memo is tried again in 20 s" "$scratch/err" || fail "garbage: no second gap"
touch -d '2 hours ago' "$stored"
settled() { grep -q '^audio_status: not_applicable' "$memo"; }
wait_for 120 settled || fail "garbage: never settled: $(cat "$memo")"
grep -qF "transcription_error: the audio file is empty or unfinished, so there is nothing to transcribe" "$memo" ||
  fail "garbage: the reason is not kept: $(cat "$memo")"
[ "$(engine_starts)" -le 1 ] || fail "garbage: the engine was started $(engine_starts) times"

kill -INT "$pid"
wait_exit 30
[ "$rc" = 0 ] || fail "SIGINT: exit code $rc"
[ -e "$port_file" ] && fail "the stopped service left its port file"

[ "$failures" = 0 ] && echo "speech recovery: all checks passed"
exit "$failures"
