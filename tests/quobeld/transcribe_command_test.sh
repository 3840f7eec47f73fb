#!/usr/bin/env bash
# `quobeld transcribe` through the vault's service. Against the scripted stand-in service it
# prints the transcript, redraws the progress line only when the percentage moves by 1 or more,
# and reports a failed transcription, a lost stream and an earlier import. With no service it
# removes a stale port file, starts the real service (with the stand-in speech engine beside a
# copy of the executable) and prints what that service transcribed.
set -uo pipefail
bin=$1
src=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"

write_onboarded_config '"whisper_model": "tiny.en"'
mkdir -p "$scratch/in" "$scratch/bin"
espeak-ng -w "$scratch/in/hello.wav" "Hello from the command line." || fail "espeak-ng made no audio"
input=$(realpath "$scratch/in/hello.wav")

# Where this vault's port file lies: start the service once and stop it.
"$bin" daemon --port 0 >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || { fail "the service wrote no daemon.port"; exit 1; }
kill -INT "$pid"
wait_exit 30
vault_port_file=$port_file

# Outside the vault: the real service started at the end must not find it.
note=$scratch/notes/memo.md
mkdir -p "$(dirname "$note")"
fake_pid= stream=
stop_fake() { [ -n "$fake_pid" ] && kill "$fake_pid" 2>/dev/null && wait "$fake_pid" 2>/dev/null; fake_pid=; }
# Only a stream still running is signalled: once it has ended its process id may be another's.
stop_stream() {
  [ -n "$stream" ] || return 0
  jobs -pr | grep -qx "$stream" && kill "$stream"
  wait "$stream" 2>/dev/null
  stream=
}
trap 'stop_fake; stop_stream; cleanup' EXIT

# run_fake <import status> <progress blocks as a JSON array> [end]: the stand-in service on this vault.
run_fake() {
  stop_fake
  rm -f "$vault_port_file" "$scratch/record.jsonl"
  cat >"$scratch/service.json" <<JSON
{"port_file": "$vault_port_file", "vault_path": "$scratch/vault", "record": "$scratch/record.jsonl",
 "import": {"status": 200, "body": {"ok": true, "file_path": "$note", "status": "$1"}},
 "progress": $2, "end": "${3:-close}"}
JSON
  FAKE_SERVICE_SCRIPT=$scratch/service.json python3 "$src/tests/common/fakes/fake_quobel_service.py" &
  fake_pid=$!
  for _ in $(seq 1 300); do [ -s "$vault_port_file" ] && break; sleep 0.05; done
  fake_port=$(cat "$vault_port_file")
}
event() { echo "{\"event\": \"asset-status-updated\", \"payload\": {\"file_path\": \"$note\", $1}}"; }
transcribe() { "$bin" transcribe "$@" >"$scratch/stdout" 2>"$scratch/stderr"; }
has() { python3 -c "import sys; sys.exit(0 if sys.argv[1] in open(sys.argv[2], newline='').read() else 1)" "$1" "$2"; }

printf -- '---\nstatus: done\naudio_status: done\n---\n\n# Voice Memo\n\n## Transcription\n\nThe stored words.' >"$note"

# 1. Done: the transcript on standard output, the percentages drawn 0, 1 and 2.1.
progress="[$(event '"audio_status": "processing", "detail": "picked_up"'),
  $(for p in 0 0.4 1.0 1.9 2.1; do printf '%s,' "$(event "\"audio_status\": \"processing\", \"progress_percent\": $p")"; done)
  {\"raw\": \": keep-alive\n\n\"},
  {\"event\": \"asset-status-updated\", \"payload\": {\"file_path\": \"/elsewhere.md\", \"audio_status\": \"failed\"}},
  $(event '"audio_status": "done", "detail": "completed"')]"
run_fake pending "$progress"
transcribe "$input" || fail "done: exit code $?"
[ "$(cat "$scratch/stdout")" = "The stored words." ] || fail "done: standard output $(cat "$scratch/stdout")"
has "Transcribing: $input
Using the running daemon (http://127.0.0.1:$fake_port).
Imported into the library; transcribing…
  picked up
"$'\r'"  transcribing…   0%"$'\r'"  transcribing…   1%"$'\r'"  transcribing… 2.1%" "$scratch/stderr" ||
  fail "done: progress lines: $(cat -A "$scratch/stderr")"
grep -qF "\"body\": \"{\\\"language\\\":\\\"auto\\\",\\\"path\\\":\\\"$input\\\"}\"" "$scratch/record.jsonl" ||
  fail "done: the import request: $(cat "$scratch/record.jsonl")"

# 2. --output: the file holds the transcript and one line end; standard output stays empty.
run_fake pending "[$(event '"audio_status": "done"')]"
transcribe "$input" --output "$scratch/out.txt" || fail "output: exit code $?"
[ ! -s "$scratch/stdout" ] || fail "output: standard output is not empty"
[ "$(cat -A "$scratch/out.txt")" = 'The stored words.$' ] || fail "output: file holds $(cat -A "$scratch/out.txt")"
has "Saved transcript to: $scratch/out.txt" "$scratch/stderr" || fail "output: no saved line"

# 3. Failed: the note's reason.
printf -- '---\nstatus: failed\naudio_status: failed\ntranscription_error: the engine broke\n---\n' >"$note"
run_fake pending "[$(event '"audio_status": "failed", "detail": "completed"')]"
transcribe "$input" && fail "failed: exit code 0"
has "Error: Transcription failed: the engine broke" "$scratch/stderr" || fail "failed: $(cat "$scratch/stderr")"

# 4. Lost: the stream ends before the outcome.
run_fake pending "[$(event '"audio_status": "processing", "detail": "picked_up"')]"
transcribe "$input" && fail "lost: exit code 0"
has "Error: Lost connection to the daemon before transcription finished. The asset was imported ($note); it will be picked up again on the next daemon run." "$scratch/stderr" ||
  fail "lost: $(cat "$scratch/stderr")"

# 5. Already imported: the stored transcript, no event stream opened; without one, the error.
printf -- '---\nstatus: done\naudio_status: done\ntranscription: Imported before.\n---\n' >"$note"
run_fake already_exists "[]"
transcribe "$input" || fail "already: exit code $?"
[ "$(cat "$scratch/stdout")" = "Imported before." ] || fail "already: standard output $(cat "$scratch/stdout")"
has "Already imported: $note
Use \`force-retranscribe\` to redo it." "$scratch/stderr" || fail "already: $(cat "$scratch/stderr")"
grep -qF '"/progress"' "$scratch/record.jsonl" && fail "already: the event stream was opened"
printf -- '---\nstatus: pending\naudio_status: pending\n---\n' >"$note"
transcribe "$input" && fail "already, pending: exit code 0"
has "Error: $note has no transcript yet (it may still be transcribing in the app); read it there when it is done" \
  "$scratch/stderr" || fail "already, pending: $(cat "$scratch/stderr")"
stop_fake

# 6. No service: a stale port file goes, the real service starts and transcribes with the
# stand-in engine beside it.
dead_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf '%s' "$dead_port" >"$vault_port_file"
cp "$bin" "$scratch/bin/quobeld"
cat >"$scratch/wirrel.json" <<'JSON'
{"transcribe": [{"chunks": ["{\"type\":\"progress\",\"progress\":50}\n",
  "{\"type\":\"segment\",\"start\":0,\"end\":1.5,\"text\":\" Hello from\"}\n",
  "{\"type\":\"segment\",\"start\":1.5,\"end\":2.5,\"text\":\" the command line.\"}\n"]}]}
JSON
install_fake_wirrel "$src"
# The started service ends itself once a few checks find it idle (`--idle-shutdown 30`), which
# on a loaded machine can come as soon as the command is done: an event stream opened as soon as
# it writes its port keeps it busy until the checks below have read its port file and status.
"$scratch/bin/quobeld" transcribe "$input" >"$scratch/stdout" 2>"$scratch/stderr" &
cli=$!
new_port() { spawned_port=$(cat "$vault_port_file" 2>/dev/null) && [[ "$spawned_port" =~ ^[0-9]+$ ]] && [ "$spawned_port" != "$dead_port" ]; }
spawned_port=
pid=$cli  # what the waits watch
if wait_for 120 new_port; then
  curl -s -N -D "$scratch/sse-head" -o /dev/null "http://127.0.0.1:$spawned_port/progress" &
  stream=$!
  pid=$stream
  wait_for 60 grep -q " 200" "$scratch/sse-head" || fail "spawn: the started service's /progress did not answer"
else
  fail "spawn: the port file never named a new port (it holds $(cat "$vault_port_file" 2>/dev/null))"
fi
pid=
wait "$cli"
rc=$?
[ "$rc" = 0 ] || fail "spawn: exit code $rc"
[ "$(cat "$scratch/stdout")" = "Hello from the command line." ] || fail "spawn: standard output $(cat "$scratch/stdout")"
has "Removing port file naming port $dead_port" "$scratch/stderr" || fail "spawn: the stale port file was not removed"
has "Started a background daemon (http://127.0.0.1:$spawned_port)." "$scratch/stderr" || fail "spawn: $(cat "$scratch/stderr")"
[ "$(cat "$vault_port_file" 2>/dev/null)" = "$spawned_port" ] || fail "spawn: the port file names $(cat "$vault_port_file" 2>/dev/null)"
# The started service is ours to stop.
pid=$(curl -s --max-time 10 "http://127.0.0.1:$spawned_port/status" | python3 -c 'import json,sys; print(json.load(sys.stdin)["pid"])')
stop_stream
if [ -n "$pid" ]; then
  kill -INT "$pid"
  for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "spawn: the started service did not stop"
  pid=
else
  fail "spawn: the started service did not report its process id"
fi

[ "$failures" = 0 ] && echo "transcribe command: all checks passed"
exit "$failures"
