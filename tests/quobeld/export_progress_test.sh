#!/usr/bin/env bash
# Runs the built quobeld's `export-progress` on a temporary vault whose index was never built:
# the timeline falls back to the voice notes, the summary goes to standard error, the document
# to the output file (byte for byte the golden one), and a missing registry folder fails before
# anything is written. Then: breadcrumbs only when asked, the folders of a configuration with
# only vault_path, an index that cannot be opened, a write that fails, and an output that is a
# link or a pipe.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/cli_test_lib.sh
source "$(dirname "$0")/cli_test_lib.sh"
export TV_CONFIG_DIR="$scratch/config"
export HOME="$scratch/home" XDG_CACHE_HOME="$scratch/cache" XDG_DATA_HOME="$scratch/data"
export SPDLOG_LEVEL=warn TZ=UTC
golden="$(dirname "$0")/../common/golden/export_progress.json"

vault="$scratch/vault"
mkdir -p "$vault/Registry/me/voice" "$vault/Registry/me/photos"
printf -- '---\ncaptured_at: 2024-05-03T12:00:00+00:00\nstatus: done\ntranscription_elapsed_secs: 12\n---\n' >"$vault/Registry/me/voice/a.md"
printf -- '---\ncaptured_at: 2024-05-02T12:00:00+00:00\nstatus: pending\n---\n' >"$vault/Registry/me/voice/b.md"
printf -- '---\ncaptured_at: 2024-05-01T12:00:00+00:00\nstatus: done\n---\n' >"$vault/Registry/me/photos/p.md"

run export-progress "$vault" -o "$scratch/out.json"
check "export exits 0" test "$rc" -eq 0
check "export names its inputs" contains "$err" $'Exporting Progress Through Time data...\nAssets: ["photos", "voicememos", "journal"]\nOutput: '"$scratch/out.json"
check "export names its folders" contains "$err" $'Registry: '"$vault/Registry"$'\nNotes: '"$vault/Notes"
check "export summarises" contains "$err" $'Timeline data loaded:\n  - Items: 2\n  - Total count: 2\n  - Year bands: 0\n  - Photos: 0 / 0\n  - Voice memos: 1 / 2\n  - Videos: 0 / 0'
check "export ends with the file" contains "$err" $'\nSuccess! Exported to: '"$scratch/out.json"
check "the document is pretty JSON" grep -q '^  "total_count": 2' "$scratch/out.json"
check "the document is the golden one" cmp -s <(sed "s|$scratch|SCRATCH|g" "$scratch/out.json") "$golden"
check "the document lists the memos newest first" test "$(grep -o '"id": "voice-memo-[ab]"' "$scratch/out.json" | tr '\n' ' ')" == '"id": "voice-memo-a" "id": "voice-memo-b" '

rm -f "$scratch/out.json"
run export-progress "$scratch/nowhere" -o "$scratch/out.json"
check "a missing registry fails" test "$rc" -eq 1
check "and names it" contains "$err" "Registry path not found: $scratch/nowhere/Registry"
check "and writes nothing" test ! -e "$scratch/out.json"

# A write cut part-way (a file size limit of 1 KiB, its signal ignored so the write returns an
# error) reports it and leaves the earlier export whole, with no temporary file beside it.
mkdir -p "$scratch/exports"
run export-progress "$vault" -o "$scratch/exports/out.json"
cp "$scratch/exports/out.json" "$scratch/before.json"
check "the export outgrows the limit" test "$(stat -c %s "$scratch/before.json")" -gt 1024
(trap '' XFSZ; ulimit -f 1; exec "$bin" export-progress "$vault" -o "$scratch/exports/out.json") \
  >"$scratch/out" 2>"$scratch/err" </dev/null
rc=$? out=$(cat "$scratch/out") err=$(cat "$scratch/err")
check "a failed write fails" test "$rc" -eq 1
check "and says so" contains "$err" "Error: Failed to write output file: "
check "and keeps the earlier export" cmp -s "$scratch/exports/out.json" "$scratch/before.json"
check "and leaves no temporary file" test "$(ls "$scratch/exports")" == out.json

# An output that is a link or a pipe is written through, never replaced: the link stays and its
# target holds the document; the pipe stays a pipe and its reader gets the document.
mkdir -p "$scratch/elsewhere"
ln -s "$scratch/elsewhere/linked.json" "$scratch/link.json"
run export-progress "$vault" -o "$scratch/link.json"
check "an export to a link exits 0" test "$rc" -eq 0
check "the link stays a link" test -L "$scratch/link.json"
check "its target holds the document" cmp -s "$scratch/elsewhere/linked.json" "$scratch/before.json"
mkfifo "$scratch/pipe"
exec 3<>"$scratch/pipe"  # holds the pipe open, so the write finds a reader and its bytes wait
run export-progress "$vault" -o "$scratch/pipe"
check "an export to a pipe exits 0" test "$rc" -eq 0
check "the pipe stays a pipe" test -p "$scratch/pipe"
python3 -c 'import os, sys
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NONBLOCK)
got = b""
while True:
    try:
        chunk = os.read(fd, 65536)
    except BlockingIOError:
        break
    if not chunk:
        break
    got += chunk
sys.stdout.buffer.write(got)' "$scratch/pipe" >"$scratch/piped.json"
exec 3>&-
check "its reader gets the document" cmp -s "$scratch/piped.json" "$scratch/before.json"

# Breadcrumbs come from the index, dated within the page of media they join.
db=$(find "$XDG_DATA_HOME" -name registry_index.sqlite | head -n 1)
sqlite3 "$db" "INSERT INTO registry_items (file_path, item_type, captured_at, status) VALUES ('p.md', 'photo', 1714564800, 'done');
  INSERT INTO registry_items (file_path, item_type, captured_at, time_client, time_log_name) VALUES
  ('crumbs.md#1', 'breadcrumb', 1714568400, 'Cafe', 'walk');"
run export-progress "$vault" -o "$scratch/plain.json"
check "the default asset list exports without breadcrumbs" grep -q '"breadcrumbs_total": 0,' "$scratch/plain.json"
check "and lists none" lacks "$(cat "$scratch/plain.json")" '"type": "breadcrumb"'
run export-progress "$vault" -o "$scratch/crumbs.json" -a breadcrumbs
check "the word breadcrumbs exports with them" contains "$err" $'Assets: ["breadcrumbs"]'
check "counted" grep -q '"breadcrumbs_total": 1,' "$scratch/crumbs.json"
check "and listed" grep -q '"id": "breadcrumb-walk-1"' "$scratch/crumbs.json"

# Only vault_path configured: the registry is its life-assets folder, the notes the vault itself.
# A configuration folder of its own keeps the index above out of it.
export TV_CONFIG_DIR="$scratch/config2" XDG_DATA_HOME="$scratch/data2"
mkdir -p "$TV_CONFIG_DIR" "$scratch/v2/life-assets/me/voice"
cp "$vault/Registry/me/voice/a.md" "$scratch/v2/life-assets/me/voice/"
cat >"$TV_CONFIG_DIR/config.json" <<JSON
{"onboarding_complete": true, "onboarding_step": 0, "vault_path": "$scratch/v2", "selected_assets": [],
 "photos_permission_granted": false, "full_disk_access_granted": false}
JSON
run export-progress -o "$scratch/v2.json"
check "a vault_path export exits 0" test "$rc" -eq 0
check "and reads life-assets and the vault" contains "$err" $'Registry: '"$scratch/v2/life-assets"$'\nNotes: '"$scratch/v2"$'\n'
check "and finds its memo" grep -q '"id": "voice-memo-a"' "$scratch/v2.json"

# An index that cannot be opened: the export scans the files and the warning names the cause.
rm -rf "$XDG_DATA_HOME" && touch "$XDG_DATA_HOME"
SPDLOG_LEVEL=info run export-progress "$vault" -o "$scratch/scan.json"
check "an export without an index exits 0" test "$rc" -eq 0
check "and warns" contains "$err" "Failed to initialize registry index, falling back to file scanning: "
check "and still finds the memos" test "$(grep -c '"id": "voice-memo-' "$scratch/scan.json")" -eq 2

exit $((failures > 0))
