#!/usr/bin/env bash
# Runs the built quobeld's `stats` on a temporary vault: an empty index, then one holding a year
# of 3 processed out of 7 assets and an undated-progress year, as a table and as JSON; and a
# missing registry folder, which fails before any database is opened.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/cli_test_lib.sh
source "$(dirname "$0")/cli_test_lib.sh"
export TV_CONFIG_DIR="$scratch/config"
export HOME="$scratch/home" XDG_CACHE_HOME="$scratch/cache" XDG_DATA_HOME="$scratch/data"
export SPDLOG_LEVEL=warn
mkdir -p "$TV_CONFIG_DIR" "$HOME"

vault="$scratch/vault"
cat >"$TV_CONFIG_DIR/config.json" <<JSON
{"onboarding_complete": true, "onboarding_step": 0, "tavrin_path": "$vault", "selected_assets": [],
 "photos_permission_granted": false, "full_disk_access_granted": false}
JSON

run stats
check "a missing registry fails" test "$rc" -eq 1
check "and names the folder" contains "$err" "Registry path not found: $vault/Registry"
check "and prints nothing" test -z "$out"
check "before any database is opened" test -z "$(find "$scratch" -name 'registry_index.sqlite*')"

mkdir -p "$vault/Registry"
run stats
check "an empty index exits 0" test "$rc" -eq 0
db=$(sed -n 's/^Index path: //p' "$scratch/out")
check "the index path is printed" test -f "$db"
check "an empty index prints the table" test "$out" == "Registry Index Statistics
=========================
Registry path: $vault/Registry
Index path: $db

Item Counts:
  Photos:      0
  Videos:      0
  Voice Memos: 0
  Time Entries:0
  Total:       0

Year Bands (Progress Through Time):"
run stats --json
check "an empty index as JSON" test "$out" == "{
  \"counts\": {
    \"photos\": 0,
    \"time_entries\": 0,
    \"total\": 0,
    \"videos\": 0,
    \"voice_memos\": 0
  },
  \"index_path\": \"$db\",
  \"registry_path\": \"$vault/Registry\",
  \"year_bands\": []
}"

# 2024: 3 of 7 processed (4 photos, 2 videos, 1 memo); 2023: one pending memo; plus two time
# entries, which are counted but stand in no band.
t2024=1714737600 t2023=1683115200
sqlite3 "$db" "INSERT INTO registry_items (file_path, item_type, captured_at, status) VALUES
  ('p1.md','photo',$t2024,'done'), ('p2.md','photo',$t2024,'done'), ('p3.md','photo',$t2024,'pending'),
  ('p4.md','photo',$t2024,'failed'), ('v1.md','video',$t2024,'done'), ('v2.md','video',$t2024,'pending'),
  ('m1.md','voice_memo',$t2024,'pending'), ('m2.md','voice_memo',$t2023,'pending'),
  ('t1.md','time_entry',$t2024,'done'), ('t2.md','time_entry',NULL,NULL);"
run stats
check "the table exits 0" test "$rc" -eq 0
check "the table counts" contains "$out" "Item Counts:
  Photos:      4
  Videos:      2
  Voice Memos: 2
  Time Entries:2
  Total:       10
"
check "the table's bands, newest first" contains "$out" "Year Bands (Progress Through Time):
  2024: 3 / 7 (43%)
  2023: 0 / 1 (0%)"
run stats --json
check "the JSON exits 0" test "$rc" -eq 0
check "the JSON counts" contains "$out" "\"counts\": {
    \"photos\": 4,
    \"time_entries\": 2,
    \"total\": 10,
    \"videos\": 2,
    \"voice_memos\": 2
  },"
check "the JSON bands have sorted keys and a float percentage" contains "$out" "\"year_bands\": [
    {
      \"percent_complete\": 43.0,
      \"processed_assets\": 3,
      \"total_assets\": 7,
      \"total_photos\": 4,
      \"total_videos\": 2,
      \"total_voice_memos\": 1,
      \"year\": 2024
    },
    {
      \"percent_complete\": 0.0,"
check "the JSON ends with a line end" test "$(tail -c 2 "$scratch/out" | od -An -c | tr -d ' ')" == '}\n'

exit $((failures > 0))
