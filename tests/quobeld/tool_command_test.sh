#!/usr/bin/env bash
# Runs the built quobeld's `tool` inside a vault without TV_CONFIG_DIR: it finds the vault's
# configuration from the working folder, builds the tool server in-process, does the MCP
# handshake with it and prints the catalogue; an unknown tool and a configuration that does not
# load fail with their texts.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/cli_test_lib.sh
source "$(dirname "$0")/cli_test_lib.sh"
unset TV_CONFIG_DIR
export HOME="$scratch/home" XDG_CACHE_HOME="$scratch/cache" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/xdg"
mkdir -p "$HOME"

vault="$scratch/vault"
mkdir -p "$vault/.quobel" "$vault/Notes/deep"
cat >"$vault/.quobel/config.json" <<JSON
{"onboarding_complete": true, "onboarding_step": 0, "tavrin_path": "$vault", "selected_assets": [],
 "photos_permission_granted": false, "full_disk_access_granted": false}
JSON
cd "$vault/Notes/deep" || exit 1

for words in "" "list" "-h" "--help" "help"; do
  # shellcheck disable=SC2086
  run tool $words
  # The 69 offered tools, a name and its first sentence a line, in name order, then the hint.
  check "tool $words prints the catalogue" test "$(printf '%s\n' "$out" | grep -c '^[a-z_]\+  \+[A-Z]')" -eq 69
  check "tool $words lists in name order" test "$(printf '%s\n' "$out" | head -n 69 | cut -d' ' -f1)" == \
    "$(printf '%s\n' "$out" | head -n 69 | cut -d' ' -f1 | LC_ALL=C sort)"
  check "tool $words ends with the hint" test "$(printf '%s\n' "$out" | tail -n 2)" == "
quobeld tool help <name>   what a tool does and the arguments it takes"
  check "tool $words exits 0" test "$rc" -eq 0
done
check "stderr stays quiet" test -z "$err"

run tool help get_stats extra
check "help with a later word prints the tool's help" starts "$out" $'get_stats\n\n'
check "and ignores the later word" test "$out" == "$(cd "$vault" && "$bin" tool help get_stats 2>/dev/null)"
check "help ends with the usage lines" contains "$out" $'Call it:\n  quobeld tool get_stats key=value'
check "help exits 0" test "$rc" -eq 0

run tool help x
check "help of an unknown tool fails" test "$rc" -eq 1
check "as a call of one does" test "$err" == 'Error: No tool called `x`. `quobeld tool list` lists them.'

run tool x a=1
check "an unknown tool fails" test "$rc" -eq 1
check "with its text" test "$err" == 'Error: No tool called `x`. `quobeld tool list` lists them.'
check "and prints nothing" test -z "$out"

# A result the tool marks as an error goes to stderr unprefixed, ended by exactly one newline.
run tool query_assets 'query=DELETE FROM assets'
check "a tool's error result exits 1" test "$rc" -eq 1
check "and prints nothing on stdout" test -z "$out"
check "its text is not prefixed" test -n "$err" -a "${err#Error:}" == "$err"
check "and ends in one newline" test "$(tail -c 2 "$scratch/err" | od -An -c | tr -d ' ')" != '\n\n'
check "a newline at all" test "$(tail -c 1 "$scratch/err" | od -An -c | tr -d ' ')" == '\n'

# A time log in the vault is read attended or not; one in the app's temporary folder only
# attended: an unattended round reads files only from the vault and the configured sources.
mkdir -p "$scratch/tmp"
printf '2024-01-15 09:00 start\n2024-01-15 10:30 stop\n' >"$vault/Notes/work.tslog"
cp "$vault/Notes/work.tslog" "$scratch/tmp/work.tslog"
for who in attended unattended; do
  for file in "$vault/Notes/work.tslog" "$scratch/tmp/work.tslog"; do
    if [ "$who" = attended ]; then
      TMPDIR=$scratch/tmp TV_UNATTENDED_SESSION= run tool parse_tslog "file_path=$file"
    else
      TMPDIR=$scratch/tmp TV_UNATTENDED_SESSION=1 run tool parse_tslog "file_path=$file"
    fi
    if [ "$who" = unattended ] && [ "$file" = "$scratch/tmp/work.tslog" ]; then
      check "$who, $file: refused" contains "$err" "Refused: \`$file\` is outside the vault and the sources the person set up, and this session runs with nobody watching, so it may only read files from those."
    else
      check "$who, $file: read" contains "$out" "$file"
    fi
  done
done

echo '{ not json' >"$vault/.quobel/config.json"
run tool list
check "a configuration that does not load fails" test "$rc" -eq 1
check "before the server is built" starts "$err" "Error: Failed to load config: "

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "tool command: all checks passed"
