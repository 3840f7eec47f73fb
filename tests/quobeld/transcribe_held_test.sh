#!/usr/bin/env bash
# `quobeld transcribe` against a service still in set-up (no identity chosen yet): the service
# says at once that it is held and nothing is imported, on a retry too. Once set-up is done the
# same recording is imported and transcribed into one note, and a retry finds that note.
set -uo pipefail
bin=$1
src=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"

# Before onboarding: a data folder, no identity.
cat >"$TV_CONFIG_DIR/config.json" <<JSON
{"onboarding_complete": false, "onboarding_step": 2, "tavrin_path": "$scratch/vault", "selected_assets": [],
 "photos_permission_granted": false, "full_disk_access_granted": false, "whisper_model": "tiny.en"}
JSON
mkdir -p "$scratch/in" "$scratch/bin"
espeak-ng -w "$scratch/in/hello.wav" "Hello from the set-up." || fail "espeak-ng made no audio"
input=$(realpath "$scratch/in/hello.wav")
cp "$bin" "$scratch/bin/quobeld"
install_fake_wirrel "$src"
cat >"$scratch/wirrel.json" <<'JSON'
{"transcribe": [{"chunks": ["{\"type\":\"segment\",\"start\":0,\"end\":1.5,\"text\":\" Hello from the set-up.\"}\n"]}]}
JSON

"$scratch/bin/quobeld" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || { fail "the service did not start"; exit 1; }
wait_for 60 grep -qF "holding entity generation + workers" "$scratch/err" || fail "the service did not hold"

notes() { grep -rl --include='*.md' 'audio_status' "$scratch/vault" 2>/dev/null | wc -l; }
held_text="The service is still being set up (onboarding is not finished, or a vault migration is pending), so nothing was imported. Finish the set-up in the app, then import the file again."
for attempt in first retry; do
  started=$(now_ms)
  timeout 60 "$scratch/bin/quobeld" transcribe "$input" >"$scratch/stdout" 2>"$scratch/stderr"
  rc=$?
  [ "$rc" = 1 ] || fail "$attempt while held: exit code $rc"
  [ $(($(now_ms) - started)) -lt 30000 ] || fail "$attempt while held: the answer took $(($(now_ms) - started)) ms"
  grep -qF "import-file failed (503 Service Unavailable): $held_text" "$scratch/stderr" ||
    fail "$attempt while held: $(cat "$scratch/stderr")"
  [ "$(notes)" = 0 ] || fail "$attempt while held: a note was made"
done

# Set-up done: the gate clears and the workers start.
write_onboarded_config '"whisper_model": "tiny.en"'
wait_for 60 grep -qF "Setup gate cleared" "$scratch/err" || fail "the set-up gate did not clear"
workers_started() { sed -n '/Setup gate cleared/,$p' "$scratch/err" | grep -qF "background workers"; }
wait_for 60 workers_started || fail "the workers did not start"
timeout 120 "$scratch/bin/quobeld" transcribe "$input" >"$scratch/stdout" 2>"$scratch/stderr" ||
  fail "after set-up: exit code $?: $(cat "$scratch/stderr")"
[ "$(cat "$scratch/stdout")" = "Hello from the set-up." ] || fail "after set-up: standard output $(cat "$scratch/stdout")"
timeout 60 "$scratch/bin/quobeld" transcribe "$input" >"$scratch/stdout" 2>"$scratch/stderr" ||
  fail "the retry: exit code $?: $(cat "$scratch/stderr")"
grep -qF "Already imported: " "$scratch/stderr" || fail "the retry imported again: $(cat "$scratch/stderr")"
[ "$(notes)" = 1 ] || fail "one recording made $(notes) notes"

stop_daemon
[ "$failures" -eq 0 ] && echo "transcribe against a held service: all checks passed"
exit $((failures > 0))
