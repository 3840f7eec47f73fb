#!/usr/bin/env bash
# Runs `quobeld daemon` (a copy, with the stand-in speech engine beside it) and asks the set-up
# screens' self-tests as a client would: the browser check's progress before any check, the
# photos check without a photo library, with a demo identity and an empty index, and with a demo
# fixture photo that has text in it, then a newer one that is no fixture; the caption check against a stand-in Ollama (caption, model
# missing, server error, Ollama not running); the transcription check with espeak-ng's sample
# (the phrase back, a blank transcript, two checks at once), its sample gone afterwards.
set -uo pipefail
bin=$1
src=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"
fakes=$src/tests/common/fakes

mkdir -p "$scratch/bin" "$scratch/run"
chmod 700 "$scratch/run"
cp "$bin" "$scratch/bin/quobeld"
install_fake_wirrel "$src"
export XDG_RUNTIME_DIR=$scratch/run
expect() { [ "$2" = "$3" ] || fail "$1: got [$2], want [$3]"; }
post() { curl -s --max-time 120 -X POST "$api$1"; }
# check <route> <name> <jq filter> <want>
check() { expect "$2" "$(post "$1" | jq -c "$3")" "$4"; }

demo=$scratch/demo
identity() { # ordinary | demo
  local entry='{"id": "ana-personal", "display_name": "Ana", "created_at": "2024-01-01T00:00:00+00:00"}' active=ana-personal
  if [ "$1" = demo ]; then
    entry="{\"id\": \"demo\", \"display_name\": \"Demo\", \"created_at\": \"2024-01-01T00:00:00+00:00\", \"demo_dataset_root\": \"$demo\"}"
    active=demo
  fi
  cat >"$TV_CONFIG_DIR/config.json.new" <<JSON
{"onboarding_complete": true, "onboarding_step": 0, "tavrin_path": "$scratch/vault", "selected_assets": [],
 "photos_permission_granted": false, "full_disk_access_granted": false, "whisper_model": "tiny.en",
 "vlm_model": "llava:7b", "identities": [$entry], "active_identity_id": "$active", $all_features_off}
JSON
  mv "$TV_CONFIG_DIR/config.json.new" "$TV_CONFIG_DIR/config.json"
}

# The stand-in Ollama, on one port for the whole run; started again with a new script.
ollama_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
export QUOBEL_OLLAMA_PORTS=$ollama_port
ollama_pid=
ollama() { # script JSON
  [ -n "$ollama_pid" ] && { kill "$ollama_pid"; wait "$ollama_pid" 2>/dev/null; }
  echo "$1" >"$scratch/ollama.json"
  : >"$scratch/ollama.jsonl"
  exec {ollama_out}< <(exec python3 "$fakes/fake_ollama_server.py" "$scratch/ollama.json" "$ollama_port")
  ollama_pid=$!
  read -r -u "$ollama_out" _
}
cleanup_all() { [ -n "$ollama_pid" ] && kill "$ollama_pid" 2>/dev/null; cleanup; }
trap cleanup_all EXIT

identity ordinary
"$scratch/bin/quobeld" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || { fail "the service did not start"; exit 1; }
api=http://127.0.0.1:$port

expect "progress before any check" "$(curl -s "$api/verify/browser/progress")" '{"stage":"","running":false}'

# --- photos and captions with no photos ---
wait_for 60 sh -c "curl -s -X POST '$api/verify/photos' | grep -qv verify_photos_opening" || fail "the index never opened"
check /verify/photos "no library" '[.ok, .key, .error]' '[false,"verify_photos_denied","photos_not_authorized"]'
check /verify/caption "no photos" '[.ok, .skipped, .message, .model, has("error")]' \
  '[false,true,"No photos indexed yet — caption verification will run after the first index pass","llava:7b",false]'
identity demo
check /verify/photos "demo, empty index" '[.ok, .key, has("error")]' '[true,"verify_photos_empty",false]'

# --- a demo fixture photo with text in it ---
mkdir -p "$demo/generate/photos/manifests" "$demo/generate/photos/library/demo/summer"
printf -- "- file: beach-01\n  era: summer\n  datetime: '2024-07-01 10:00'\n  location: {name: Bay, lat: 1.5, lon: 2}\n  camera: X\n" \
  >"$demo/generate/photos/manifests/demo.yaml"
convert -size 480x120 xc:white -font DejaVu-Sans -fill black -pointsize 48 -draw "text 10,80 'SUNNY BAY'" \
  "$demo/generate/photos/library/demo/summer/beach-01.jpg" || fail "ImageMagick made no picture"
uuid=$(printf '%s' beach-01 | sha256sum | cut -c1-32)
notes=$scratch/vault/Registry/demo/local/box/photos
mkdir -p "$notes"
printf -- "---\nstatus: done\nmedia_type: photo\nidentity: demo\nphoto_uuid: %s\noriginal_filename: beach-01.jpg\ncaptured_at: 2024-07-01T10:00:00Z\n---\n" \
  "$uuid" >"$notes/beach-01.md"
# The index takes in a new note at the service's next minute tick; a rebuild takes it in now.
curl -s -X POST "$api/index/rebuild" >/dev/null
wait_for 60 sh -c "curl -s -X POST '$api/verify/photos' | grep -q verify_photos_read" || fail "the photo was never indexed"
check /verify/photos "text read" '[.ok, .key, .args, (.text | test("SUNNY"))]' '[true,"verify_photos_read_text",{"count":"1"},true]'

ollama '{"record": "'"$scratch/ollama.jsonl"'", "generate": [{"response": "\n A bright beach.  "},
  {"status": 404, "body": "{\"error\":\"model \\\"llava:7b\\\" not found, try pulling it first\"}"},
  {"status": 500, "body": "{\"error\":\"runner crashed\"}"}]}'
check /verify/caption "caption" '[.ok, .skipped, .text, .message, .model]' \
  '[true,false,"A bright beach.","Captioning works (photo '"${uuid:0:8}"')","llava:7b"]'
expect "one image sent" "$(grep '"/api/generate"' "$scratch/ollama.jsonl" | jq -c '.body | fromjson | [.model, (.images | length), .stream, .think]')" \
  '["llava:7b",1,false,false]'
check /verify/caption "model missing" '[.ok, .skipped, .message, .error]' \
  '[false,true,"Ollama not ready or model '"'"'llava:7b'"'"' not pulled yet","Ollama API error (HTTP 404 Not Found): {\"error\":\"model \\\"llava:7b\\\" not found, try pulling it first\"}"]'
check /verify/caption "server error" '[.ok, .skipped, .message, .error, .model]' \
  '[false,false,"Captioning failed","Ollama API error (HTTP 500 Internal Server Error): {\"error\":\"runner crashed\"}","llava:7b"]'
ollama '{"record": "'"$scratch/ollama.jsonl"'", "version": null}'
check /verify/caption "ollama not running" '[.skipped, .message, .model]' \
  '[true,"Ollama isn'"'"'t running — start the daemon and retry, or enable photo captioning in Settings.","llava:7b"]'
grep -q '/api/generate' "$scratch/ollama.jsonl" && fail "a caption was asked of a server that is not running"

# A newer photo that is no fixture: no photo library here to read it from; the photos check
# goes on to the next one.
printf -- "---\nstatus: done\nmedia_type: photo\nidentity: demo\nphoto_uuid: NOTAFIXTURE1/L0/001\ncaptured_at: 2025-01-01T10:00:00Z\n---\n" \
  >"$notes/elsewhere.md"
curl -s -X POST "$api/index/rebuild" >/dev/null
wait_for 60 sh -c "curl -s -X POST '$api/verify/photos' | grep -q '\"count\":\"2\"'" || fail "the second photo was never indexed"
check /verify/photos "newest unreadable, next read" '[.key, .args]' '["verify_photos_read_text",{"count":"2"}]'
check /verify/caption "not a fixture" '[.ok, .skipped, .message, .error]' \
  '[false,false,"Could not fetch photo bytes from PhotoKit","photo NOTAFIXTURE1/L0/001: reading a photo needs the Photos library, which exists only on macOS (this build targets linux). No photo was read, written or skipped."]'

# --- transcription ---
# Each check starts an engine of its own, which reads the stand-in's script afresh.
transcript() { # the segment's text, as JSON
  echo '{"record": "'"$scratch/wirrel.jsonl"'", "transcribe": [{"chunks": ['"$(jq -nc --arg t "$1" '{type: "segment", start: 0, end: 2, text: $t} | tojson + "\n"')"']}]}' \
    >"$scratch/wirrel.json"
}
transcript $'  Testing transcription. The quick brown fox jumps over the lazy dog.\n'
check /verify/transcribe "phrase back" '[.ok, .skipped, .text, .message, .model, has("error")]' \
  '[true,false,"Testing transcription. The quick brown fox jumps over the lazy dog.","Transcription works","tiny.en",false]'
transcript "   "
check /verify/transcribe "blank" '[.ok, .text, .message]' \
  '[false,"","Transcription returned empty text — model may not be working correctly"]'
transcript "one"
post /verify/transcribe >"$scratch/t1" &
first=$!
post /verify/transcribe >"$scratch/t2"
wait "$first"
expect "two at once" "$(jq -c .text "$scratch/t1" "$scratch/t2" | sort | tr '\n' ' ')" '"one" "one" '
expect "samples gone" "$(find "$scratch/run" -name 'tv-verify*' | wc -l)" 0
expect "espeak-ng's sample sent" "$(grep -c '"/v1/audio/transcriptions"' "$scratch/wirrel.jsonl")" 4
grep -q 'verify transcribe: passed in [0-9]* ms (model tiny.en): Transcription works' "$scratch/err" ||
  fail "no transcribe step line"
grep -q 'verify caption: failed after [0-9]* ms (model llava:7b): Ollama API error (HTTP 500' "$scratch/err" ||
  fail "no caption step line"

[ "$failures" -eq 0 ] || exit 1
echo "self-tests: all passed"
