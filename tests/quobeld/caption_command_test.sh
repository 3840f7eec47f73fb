#!/usr/bin/env bash
# Runs the built quobeld's `caption` against the stand-in Ollama server: a missing input, a
# server that is down, a model the server does not have, a caption (trimmed), and an API error.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/cli_test_lib.sh
source "$(dirname "$0")/cli_test_lib.sh"
export TV_CONFIG_DIR="$scratch/config"
export HOME="$scratch/home" XDG_CACHE_HOME="$scratch/cache" XDG_DATA_HOME="$scratch/data"
export SPDLOG_LEVEL=warn
unset OLLAMA_HOST
mkdir -p "$TV_CONFIG_DIR" "$HOME"
fakes="$(dirname "$0")/../common/fakes"

printf '\xff\xd8\xff\xe0picture' >"$scratch/cat.jpg"
cat >"$scratch/script.json" <<JSON
{"record": "$scratch/record.jsonl",
 "tags": {"status": 200, "body": "{\"models\":[{\"name\":\"llava:latest\"},{\"name\":\"moondream:1.8b\"}]}"},
 "generate": [{"response": "\n  A cat on a mat.  \n"}, {"status": 500, "body": ""}]}
JSON
# The server says its port on its first line; reading it waits until it listens.
exec {server}< <(exec python3 "$fakes/fake_ollama_server.py" "$scratch/script.json")
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null; rm -rf "$scratch"' EXIT
read -r -u "$server" line
port=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["port"])' "$line")
base="http://localhost:$port"

# A port with nothing behind it: the fake's own port once a second fake has given it back.
exec {spare}< <(exec python3 "$fakes/fake_ollama_server.py" "$scratch/script.json")
spare_pid=$!
read -r -u "$spare" line
dead=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["port"])' "$line")
kill "$spare_pid"
wait "$spare_pid" 2>/dev/null

export QUOBEL_OLLAMA_PORTS=$port
run caption "$scratch/missing.jpg"
check "a missing input fails" test "$rc" -eq 1
check "after the three header lines" test "$err" == "Captioning: $scratch/missing.jpg
Model: moondream:1.8b
Prompt: Describe this image in detail.
Error: Input file not found: $scratch/missing.jpg"
check "before any request" test ! -s "$scratch/record.jsonl"

QUOBEL_OLLAMA_PORTS=$dead run caption "$scratch/cat.jpg"
check "a server that is down fails" test "$rc" -eq 1
check "naming the address" contains "$err" "Error: Ollama is not reachable on http://localhost:$dead. Start the app first or run the bundled Ollama manually."
check "without listing models" lacks "$err" "Available models"

# OLLAMA_HOST, as the Ollama tools read it, names the server when no sidecar port answers.
dead2=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
QUOBEL_OLLAMA_PORTS=$dead OLLAMA_HOST=127.0.0.1:$port run caption "$scratch/cat.jpg" --model llava:7b
check "OLLAMA_HOST reaches the server" contains "$err" 'Available models: ["llava:latest", "moondream:1.8b"]'
QUOBEL_OLLAMA_PORTS=$dead2 OLLAMA_HOST=http://localhost:$dead run caption "$scratch/cat.jpg"
check "an OLLAMA_HOST with nothing behind it is named" contains "$err" "Error: Ollama is not reachable on http://localhost:$dead."

run caption "$scratch/cat.jpg" --model llava:7b
check "a missing model fails" test "$rc" -eq 1
check "listing what the server has" contains "$err" 'Available models: ["llava:latest", "moondream:1.8b"]'
check "with the pull command" contains "$err" "Error: Model 'llava:7b' not found. Pull it first with: curl $base/api/pull -d '{\"name\": \"llava:7b\"}'"
check "and prints no caption" test -z "$out"

run caption "$scratch/cat.jpg" --model llava --prompt "What is this?"
check "a caption exits 0" test "$rc" -eq 0
check "printing only the trimmed caption" test "$(cat "$scratch/out")" == "A cat on a mat." -a "$(wc -l <"$scratch/out")" -eq 1
check "the size is reported" contains "$err" "Image size: 11 bytes"
check "the image and prompt went to the model" python3 - "$scratch/record.jsonl" <<'PY'
import base64, json, sys
body = json.loads([json.loads(l) for l in open(sys.argv[1]) if '"/api/generate"' in l][-1]["body"])
assert list(body) == ["model", "prompt", "images", "stream", "think"], body
assert body["model"] == "llava" and body["prompt"] == "What is this?"
assert base64.b64decode(body["images"][0]) == b"\xff\xd8\xff\xe0picture"
PY

run caption "$scratch/cat.jpg" --model llava
check "an API error fails" test "$rc" -eq 1
check "with the status and an empty body" test "$(tail -n 1 "$scratch/err")" == "Error: Failed to generate caption: Ollama API error (HTTP 500 Internal Server Error): "

exit $((failures > 0))
