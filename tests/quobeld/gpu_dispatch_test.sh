#!/usr/bin/env bash
# The GPU queue inside `quobeld daemon`: a voice memo recorded in the app waits in the vault as
# a pending note; the speech scanner queues it, the dispatch loop runs it through the speech
# worker (the stand-in engine beside a copy of the executable) and the note turns done, with
# the job in /gpu-scheduler's recent list.
set -uo pipefail
bin=$1
src=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"

write_onboarded_config '"whisper_model": "tiny.en"'
mkdir -p "$scratch/bin"
cp "$bin" "$scratch/bin/quobeld"
cat >"$scratch/wirrel.json" <<'JSON'
{"transcribe": [{"chunks": ["{\"type\":\"segment\",\"start\":0,\"end\":1.5,\"text\":\" Buy more coffee.\"}\n"]}]}
JSON
install_fake_wirrel "$src"

machine=$(python3 -c 'import re, socket; h = socket.gethostname(); h = h[:-6] if h.endswith(".local") else h; print(re.sub(r"-+", "-", re.sub(r"[^A-Za-z0-9]", "-", h)).strip("-").lower())')
voice=$scratch/vault/Registry/ana-personal/local/$machine/voice/2024
mkdir -p "$voice"
espeak-ng -w "$voice/memo.wav" "Buy more coffee." || fail "espeak-ng made no audio"
note=$voice/memo.md
printf -- '---\nstatus: pending\naudio_status: pending\nvisual_status: not_applicable\nmedia_type: audio\nvoice_source: app_recorded\nsource_file: %s\ncaptured_at: 2024-05-01T08:30:00Z\n---\n\n# Voice Memo\n' \
  "$voice/memo.wav" >"$note"

"$scratch/bin/quobeld" daemon --port 0 >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || { fail "the service wrote no daemon.port"; exit 1; }
done_note() { grep -q '^audio_status: done' "$note" && grep -q '^status: done' "$note"; }
wait_for 90 done_note || fail "the pending memo never turned done: $(cat "$note")"
grep -qF "Buy more coffee." "$note" || fail "the transcript is not in the note: $(cat "$note")"
grep -qF "GPU scheduler: dispatching whisper item $note (model: whisper-tiny.en" "$scratch/err" ||
  fail "no dispatch line for the memo"
recent() {
  curl -s --max-time 10 "http://127.0.0.1:$port/gpu-scheduler" >"$scratch/gpu"
  grep -qF '"outcome":"success"' "$scratch/gpu"
}
wait_for 30 recent || fail "/gpu-scheduler lists no finished job: $(cat "$scratch/gpu")"
grep -qF '"work_type":"whisper"' "$scratch/gpu" || fail "the finished job is not a speech job: $(cat "$scratch/gpu")"
kill -INT "$pid"
wait_exit 30
[ "$rc" = 0 ] || fail "SIGINT: exit code $rc"
pid=

[ "$failures" = 0 ] && echo "gpu dispatch: all checks passed"
exit "$failures"
