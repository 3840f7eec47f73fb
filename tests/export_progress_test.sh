#!/usr/bin/env bash
# Runs the built quobeld's `export-progress` on a temporary vault whose index was never built:
# the timeline falls back to the voice notes, the summary goes to standard error, the document
# to the output file, and a missing registry folder fails before anything is written.
set -uo pipefail
bin=$1
# shellcheck source=tests/cli_test_lib.sh
source "$(dirname "$0")/cli_test_lib.sh"
export TV_CONFIG_DIR="$scratch/config"
export HOME="$scratch/home" XDG_CACHE_HOME="$scratch/cache" XDG_DATA_HOME="$scratch/data"
export SPDLOG_LEVEL=warn

vault="$scratch/vault"
mkdir -p "$vault/Registry/me/voice" "$vault/Registry/me/photos"
printf -- '---\ncaptured_at: 2024-05-03T12:00:00+00:00\nstatus: done\n---\n' >"$vault/Registry/me/voice/a.md"
printf -- '---\ncaptured_at: 2024-05-02T12:00:00+00:00\nstatus: pending\n---\n' >"$vault/Registry/me/voice/b.md"
printf -- '---\ncaptured_at: 2024-05-01T12:00:00+00:00\nstatus: done\n---\n' >"$vault/Registry/me/photos/p.md"

run export-progress "$vault" -o "$scratch/out.json"
check "export exits 0" test "$rc" -eq 0
check "export names its inputs" contains "$err" $'Exporting Progress Through Time data...\nAssets: ["photos", "voicememos", "journal"]\nOutput: '"$scratch/out.json"
check "export names its folders" contains "$err" $'Registry: '"$vault/Registry"$'\nNotes: '"$vault/Notes"
check "export summarises" contains "$err" $'Timeline data loaded:\n  - Items: 2\n  - Total count: 2\n  - Year bands: 0\n  - Photos: 0 / 0\n  - Voice memos: 1 / 2\n  - Videos: 0 / 0'
check "export ends with the file" contains "$err" $'\nSuccess! Exported to: '"$scratch/out.json"
check "the document is pretty JSON" grep -q '^  "total_count": 2' "$scratch/out.json"
check "the document lists the memos newest first" test "$(grep -o '"id": "voice-memo-[ab]"' "$scratch/out.json" | tr '\n' ' ')" == '"id": "voice-memo-a" "id": "voice-memo-b" '

rm -f "$scratch/out.json"
run export-progress "$scratch/nowhere" -o "$scratch/out.json"
check "a missing registry fails" test "$rc" -eq 1
check "and names it" contains "$err" "Registry path not found: $scratch/nowhere/Registry"
check "and writes nothing" test ! -e "$scratch/out.json"

exit $((failures > 0))
