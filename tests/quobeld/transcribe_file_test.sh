#!/usr/bin/env bash
# POST /transcribe-file and POST /transcribe-file/stream on `quobeld daemon`, with the stand-in
# speech engine: the transcript comes back without the white space at its ends, Unicode white
# space (a no-break space, an ideographic space, a line feed) as well as blanks, in the single
# answer and in the stream's "done" item; a missing file is 404 in the one and a single "error"
# event in the other.
set -uo pipefail
bin=$1
src=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"

write_onboarded_config "\"whisper_model\": \"tiny.en\", $all_features_off"
mkdir -p "$scratch/in"
espeak-ng -w "$scratch/in/hi.wav" "Hi there." || fail "espeak-ng made no audio"
install_fake_wirrel "$src"
cp "$bin" "$scratch/bin/quobeld"
# The engine's two segments: a blank and a no-break space before the words, an ideographic space
# and a line feed after them.
cat >"$scratch/wirrel.json" <<'JSON'
{"transcribe": [{"chunks": [
  "{\"type\":\"segment\",\"start\":0,\"end\":0.8,\"text\":\" \\u00a0Hi\"}\n",
  "{\"type\":\"segment\",\"start\":0.8,\"end\":1.5,\"text\":\" there\\u3000\\n\"}\n"]}]}
JSON

"$scratch/bin/quobeld" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || { fail "the service did not start"; exit 1; }
api=http://127.0.0.1:$port
post() { person_curl -s -w ' %{http_code}' -X POST -H 'Content-Type: application/json' --data-binary "$2" "$api$1"; }

expect "one answer" "$(post /transcribe-file "{\"path\":\"$scratch/in/hi.wav\"}")" '{"ok":true,"text":"Hi there"} 200'
expect "missing file" "$(post /transcribe-file "{\"path\":\"$scratch/in/none.wav\"}")" \
  '{"error":"file not found","ok":false} 404'

person_curl -s -N -X POST -H 'Content-Type: application/json' --data-binary "{\"path\":\"$scratch/in/hi.wav\"}" \
  "$api/transcribe-file/stream" >"$scratch/stream"
events=$(grep '^event: ' "$scratch/stream" | cut -c8- | uniq | tr '\n' ' ')
expect "stream events" "$events" "queued progress done "
expect "done item" "$(grep -A1 '^event: done' "$scratch/stream" | sed -n 's/^data: //p')" '{"text":"Hi there","type":"done"}'
person_curl -s -N -X POST -H 'Content-Type: application/json' --data-binary "{\"path\":\"$scratch/in/none.wav\"}" \
  "$api/transcribe-file/stream" >"$scratch/missing"
expect "missing file streamed" "$(grep -c '^event: ' "$scratch/missing") $(sed -n 's/^data: //p' "$scratch/missing")" \
  '1 {"error":"file not found","type":"error"}'

stop_daemon
[ "$failures" -eq 0 ] && echo "transcribe-file: all checks passed"
exit $((failures > 0))
