#!/usr/bin/env bash
# The rebuild bench's short form as a test: a small synthetic vault rebuilt against SQLite's own
# load of the same rows, in turns. Its bounds are far looser than the bench's quiet-host goals,
# so that a loaded two-core machine meets them and only a large regression fails.
#   rebuild_ratio_test.sh <registry_rebuild_bench> <make_synthetic_vault.py>
set -euo pipefail
bench=$1 make_vault=$2
vault=$(mktemp -d "${TMPDIR:-/tmp}/quobel-rebuild-ratio.XXXXXX")
trap 'rm -rf "$vault"' EXIT
python3 "$make_vault" "$vault" --notes 10000 --time-logs 5 --entries-per-log 40 >/dev/null
exec "$bench" "$vault" --short --runs 3 --bound "${REBUILD_RATIO_MEDIAN:-2.5}" "${REBUILD_RATIO_EVERY:-4}"
