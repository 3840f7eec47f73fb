#!/usr/bin/env bash
# The support routes of `quobeld daemon` as the log view and the report dialog call them: GET
# /logs over a CRLF app log with a byte-order mark, the line-count bounds, the refused queries and
# a missing app log; GET /bug-report/preview before the index exists and after its first pass
# (keys sorted at every depth in the raw text, secrets masked, the machine's OS name), and with
# a configuration that cannot be read.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"

expect() { [ "$2" = "$3" ] || fail "$1: got [$2], want [$3]"; }
logs=$XDG_DATA_HOME/Quobel/Logs
config=$TV_CONFIG_DIR/config.json
# An empty app name counts as unset: the app log is still Quobel.log.
export TAVRIN_APP_NAME=
# The rounds' text lists sessions on a private multiplexer server, where none runs.
private_tmux_rounds "support-routes-$$"

start() {
  "$bin" daemon --port 0 >"$scratch/out" 2>"$scratch/err" </dev/null &
  pid=$!
  wait_for_port || { fail "the service did not start"; exit 1; }
  api=http://127.0.0.1:$port
}
# status_of <path>: the HTTP status, the body left in $scratch/body.
status_of() { curl -s -o "$scratch/body" -w '%{http_code}' "$api$1"; }

# sorted_keys: true when every object of the JSON text on stdin lists its keys in byte order.
sorted_keys() {
  python3 -c '
import json, sys
def check(pairs):
    keys = [k.encode() for k, _ in pairs]
    if keys != sorted(keys): sys.exit("unsorted: %r" % [k for k, _ in pairs])
    return dict(pairs)
json.loads(sys.stdin.read(), object_pairs_hook=check)'
}

# --- the log view, and a preview without an index ---
mkdir -p "$logs"
printf '\xef\xbb\xbffirst\r\nsecond\r\nthird\r\n' >"$logs/Quobel.log"
{ for i in $(seq 1 6000); do echo "daemon line $i"; done; } >"$logs/daemon.log"
start

got=$(curl -s "$api/logs?lines=3")
expect "a short request" "$(jq -c '[.ok, .lines_requested, .app_log.total_lines, .daemon_log.total_lines]' <<<"$got")" \
  '[true,10,3,6000]'
expect "app tail" "$(jq -r '.app_log.tail' <<<"$got")" $'first\nsecond\nthird'
expect "app path" "$(jq -r '.app_log.path' <<<"$got")" "$logs/Quobel.log"
expect "daemon tail" "$(jq -r '.daemon_log.tail' <<<"$got" | head -n 1)" "daemon line 5991"
grep -q $'\r' <<<"$(jq -r '.app_log.tail' <<<"$got")" && fail "a carriage return in the tail"
sorted_keys <<<"$got" || fail "the /logs reply's keys are not sorted"
expect "default" "$(curl -s "$api/logs" | jq -c '[.lines_requested, (.daemon_log.tail | split("\n") | length)]')" '[200,200]'
expect "too many" "$(curl -s "$api/logs?lines=99999" | jq -c '[.lines_requested, (.daemon_log.tail | split("\n") | length)]')" \
  '[5000,5000]'
expect "a plus sign" "$(curl -s "$api/logs?lines=%2B11&other=x" | jq -c .lines_requested)" 11
for query in 'lines=-5' 'lines=abc' 'lines=' 'lines=20&lines=30' 'lines=99999999999999999999999'; do
  code=$(status_of "/logs?$query")
  [ "$code" -ge 400 ] && [ "$code" -lt 500 ] || fail "$query: status $code"
  grep -q '^Failed to deserialize query string: ' "$scratch/body" || fail "$query: body $(cat "$scratch/body")"
done
grep -qF 'duplicate field `lines`' <(curl -s "$api/logs?lines=20&lines=30") || fail "the duplicate is not named"

rm "$logs/Quobel.log"
got=$(curl -s "$api/logs")
expect "missing app log" "$(jq -c '[.app_log.total_lines, .daemon_log.total_lines]' <<<"$got")" '[null,6000]'
expect "the notice" "$(jq -r '.app_log.tail' <<<"$got")" \
  "(NO LOG FILE at $logs/Quobel.log — nothing has ever written one. This is not an empty log: on a platform whose writer was never ported, a missing file is the normal case, so read this as \"could not look\" rather than \"the program was quiet\".)"

# With no index file (as before the first index pass) the statistics say so; the service's own
# connection keeps the file it has open while it is moved aside.
wait_for 60 sh -c "find '$XDG_DATA_HOME' -name registry_index.sqlite | grep -q ." || fail "no index was made"
index=$(find "$XDG_DATA_HOME" -name registry_index.sqlite | head -n 1)
mv "$index" "$index.aside"
curl -s "$api/bug-report/preview" >"$scratch/preview"
[ -e "$index" ] && fail "the statistics created an index file"
mv "$index.aside" "$index"
expect "preview before the index" \
  "$(jq -c '[.ok, .preview.metadata.registry_stats_markdown, .preview.description, .preview.metadata.app_log_total_lines]' "$scratch/preview")" \
  '[true,"(registry index not built yet)","(preview — fill in your description before submitting)",null]'
stop_daemon

# --- onboarded, after the first index pass ---
write_onboarded_config "$all_features_off,
  \"current_account_token\": \"tok-secret\",
  \"cloud_sources\": [{\"id\": \"icloud\", \"identity_id\": \"ana-personal\", \"provider\": \"icloud\", \"label\": \"iCloud\",
    \"auth_token\": \"src-secret\", \"known_tokens\": [\"old-secret\"], \"content_types\": [\"photos\"], \"created_at\": \"t\", \"last_seen\": \"t\"}]"
notes=$scratch/vault/Registry/ana-personal/local/box/photos
mkdir -p "$notes"
printf -- "---\nstatus: done\nmedia_type: photo\nidentity: ana-personal\nphoto_uuid: ABC123\ncaptured_at: 2024-07-01T10:00:00Z\n---\n" \
  >"$notes/one.md"
printf 'app line\n' >"$logs/Quobel.log"
start
indexed() {
  curl -s "$api/bug-report/preview" >"$scratch/preview"
  jq -e '.preview.metadata.registry_stats_markdown | startswith("### By type\n- photo: 1\n")' "$scratch/preview" >/dev/null
}
wait_for 60 indexed || fail "the index never showed the photo: $(jq -c '.preview.metadata.registry_stats_markdown' "$scratch/preview")"
expect "statistics" "$(jq -r '.preview.metadata.registry_stats_markdown' "$scratch/preview")" \
  $'### By type\n- photo: 1\n\n### By status\n- done: 1'
sorted_keys <"$scratch/preview" || fail "the preview's keys are not sorted"
expect "first and last keys" "$(python3 -c '
import json, sys
p = json.load(open(sys.argv[1]), object_pairs_hook=lambda pairs: pairs)
preview = dict(p)["preview"]
meta = dict(preview)["metadata"]
print(preview[0][0], preview[-1][0], meta[0][0], meta[-1][0])' "$scratch/preview")" "app_brand vram_mb app_log_total_lines system_ram_mb"
# shellcheck disable=SC1091
pretty=$(. /etc/os-release && echo "$PRETTY_NAME")
expect "facts" "$(jq -c '.preview | [.app_brand, .arch, .device_model, .os_version, .reporter_email, .vram_mb, .app_version, (.git_commit | test("^[0-9a-f]{9}$"))]' "$scratch/preview")" \
  "[\"quobel\",\"x86_64\",\"unknown\",\"$pretty\",null,null,\"0.2.2\",true]"
expect "metadata facts" "$(jq -c '.preview.metadata | [.arch, .machine_arch, .git_branch, .daemon_crate_version, .screenshot_jpeg_base64, .screenshot_dropped_bytes, .app_log_total_lines, (.system_ram_mb > 0), has("report_ref")]' "$scratch/preview")" \
  "[\"x86_64\",\"$(uname -m)\",\"HEAD\",\"0.2.2\",null,null,1,true,false]"
expect "the app log" "$(jq -r '.preview.log_excerpt' "$scratch/preview")" "app line"
expect "install id" "$(jq -r '.preview.install_id' "$scratch/preview")" "$(jq -r '.install_id' "$config")"
expect "secrets" "$(jq -c '.preview.metadata.sanitized_config | [.current_account_token, .cloud_sources[0].auth_token, .cloud_sources[0].known_tokens, .cloud_sources[0].label, .tavrin_path]' "$scratch/preview")" \
  "[\"[redacted]\",\"[redacted]\",\"[redacted]\",\"iCloud\",\"$scratch/vault\"]"
grep -qE '(tok|src|old)-secret' "$scratch/preview" && fail "a secret went into the preview"
expect "rounds" "$(jq -c .preview.metadata.rounds_progress "$scratch/preview")" '"Progress\nNothing is running.\n"'

# A configuration that cannot be read fails the whole preview.
mv "$config" "$config.kept"
mkdir "$config"
expect "unreadable config" "$(curl -s "$api/bug-report/preview" | jq -c '[.ok, (.error | startswith("load config: "))]')" '[false,true]'
rmdir "$config"
mv "$config.kept" "$config"
stop_daemon

exit $((failures > 0))
