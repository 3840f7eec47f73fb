#!/usr/bin/env bash
# Runs the built quobeld's `mcp-server`: the folder probes on standard error (a Messages folder of
# three entries, the others missing), a session over standard input and output, and standard
# input closed before any request.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/cli_test_lib.sh
source "$(dirname "$0")/cli_test_lib.sh"
export TV_CONFIG_DIR="$scratch/config"
export HOME="$scratch/home" XDG_CACHE_HOME="$scratch/cache" XDG_DATA_HOME="$scratch/data"
export SPDLOG_LEVEL=error
mkdir -p "$TV_CONFIG_DIR" "$HOME/Library/Messages/sub"
touch "$HOME/Library/Messages/a" "$HOME/Library/Messages/b"

run mcp-server
check "closed input fails" test "$rc" -eq 1
check "with the server error" test "$(tail -n 1 "$scratch/err")" == \
  "Error: MCP server error: the input ended before the client's initialize request"
check "after four probe lines" test "$(grep -c '^\[FDA\] ' "$scratch/err")" -eq 4
check "a missing folder is blocked" contains "$err" \
  "[FDA] Voice Memos ($HOME/Library/Group Containers/group.com.apple.VoiceMemos.shared/Recordings) — BLOCKED: No such file or directory"
check "a folder is counted" contains "$err" "[FDA] Messages ($HOME/Library/Messages) — accessible, 3 entries"
check "standard output stays empty" test -z "$out"

printf '%s\n' \
  '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26","capabilities":{},"clientInfo":{"name":"sh","version":"1"}}}' \
  '{"jsonrpc":"2.0","method":"notifications/initialized"}' \
  '{"jsonrpc":"2.0","id":2,"method":"ping"}' >"$scratch/in"
"$bin" mcp-server <"$scratch/in" >"$scratch/out" 2>"$scratch/err"
rc=$?
out=$(cat "$scratch/out")
err=$(cat "$scratch/err")
check "a session ends with its input" test "$rc" -eq 0
check "answers the handshake" contains "$(head -n 1 "$scratch/out")" '"serverInfo":{"name":"quobel","version":"0.2.2"}'
check "and the ping" test "$(tail -n 1 "$scratch/out")" == '{"id":2,"jsonrpc":"2.0","result":{}}'
check "and writes nothing else" test "$(wc -l <"$scratch/out")" -eq 2

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "mcp-server: all checks passed"
