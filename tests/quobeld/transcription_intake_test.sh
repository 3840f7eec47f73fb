#!/usr/bin/env bash
# Brings speech into a running `quobeld daemon` on a temporary vault, as the command line and the
# desktop application do: imports an espeak-ng recording (once, then "already_exists" for the file
# and for a copy), uploads a recording, and checks the stored audio and the pending notes. Ends the
# service with SIGINT.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"

write_onboarded_config
mkdir -p "$scratch/in"
espeak-ng -w "$scratch/in/hello.wav" "Hello from the intake test." || fail "espeak-ng made no audio"

"$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || { fail "the service wrote no daemon.port"; exit 1; }
api=http://127.0.0.1:$port

import() {
  person_curl -s --max-time 30 -H 'Content-Type: application/json' -d "{\"path\":\"$1\"}" "$api/transcriptions/import-file"
}
field() { python3 -c "import json,sys; print(json.load(sys.stdin)[sys.argv[1]])" "$1"; }

first=$(import "$scratch/in/hello.wav")
[ "$(field status <<<"$first")" = pending ] || fail "first import: $first"
note=$(field file_path <<<"$first")
grep -qF "voice_source: cli_imported" "$note" || fail "the imported note is not a pending voice note"
cp "$scratch/in/hello.wav" "$scratch/in/copy.wav"
for again in "$scratch/in/hello.wav" "$scratch/in/copy.wav"; do
  reply=$(import "$again")
  [ "$reply" = "{\"file_path\":\"$note\",\"ok\":true,\"status\":\"already_exists\"}" ] || fail "import of $again again: $reply"
done

reply=$(curl -s --max-time 30 --data-binary @"$scratch/in/hello.wav" \
  "$api/transcriptions/record?ext=..WAV&ephemeral=true&captured_at=2025-01-02T03:04:05Z")
memo=$(field file_path <<<"$reply")
case "$memo" in */voice/2025/01/02/memo-*.md) ;; *) fail "upload: $reply" ;; esac
stored=$scratch/vault/Media/$(basename "$memo" .md).wav
cmp -s "$stored" "$scratch/in/hello.wav" || fail "the uploaded audio is not at $stored"
grep -qF "ephemeral: true" "$memo" || fail "the uploaded memo is not ephemeral"

kill -INT "$pid"
wait_exit 30
[ "$rc" = 0 ] || fail "SIGINT: exit code $rc"
[ "$failures" = 0 ] && echo "transcription intake: all checks passed"
exit "$failures"
