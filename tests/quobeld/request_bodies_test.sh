#!/usr/bin/env bash
# Sends the request bodies of the life, machine-defaults, transcription, media, phone-health and
# breadcrumb routes to `quobeld daemon` as a client would, refusals first: each case states the
# status and the exact reply. The vault and the configuration are hashed before and after, so
# none of the refused or refusing requests wrote anything.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"

write_onboarded_config "$all_features_off"
mkdir -p "$scratch/photos" "$scratch/vault/Notes"
echo note >"$scratch/vault/Notes/keep.md"
# Its log goes elsewhere than "err", so a failed case does not print the whole start.
"$bin" daemon >"$scratch/out" 2>"$scratch/daemon.log" </dev/null &
pid=$!
wait_for_port || { fail "the service did not come up"; exit 1; }
wait_for 60 grep -qF "Watching for changes" "$scratch/daemon.log" || fail "the service did not finish its start"
# The vault-sync worker writes its git files as it starts, which may come after the watcher.
wait_for 60 test -f "$scratch/vault/.gitattributes" || fail "the vault-sync worker did not start"

snapshot() {
  (cd "$scratch" && find vault config -type f ! -name '*.sqlite*' ! -path '*/.git/*' -print0 | sort -z |
    xargs -0 sha256sum)
}
snapshot >"$scratch/before"

# post <route> <body> [content type]: sets $code and $body.
post() {
  code=$(person_curl -s --max-time 30 -o "$scratch/reply" -w '%{http_code}' -X POST -H "Content-Type: ${3:-application/json}" \
    --data-binary "$2" "http://127.0.0.1:$port$1")
  body=$(cat "$scratch/reply")
}

bad_json='Failed to parse the request body as JSON: '
bad_record='Failed to deserialize the JSON body into the target type: '
kind_error='{"error":"kind must be one of: audio, visual, all","ok":false}'
bulk_started='{"message":"Bulk retry started","ok":true}'
recommendation='{"claude_backend":"anthropic","claude_ollama_model":"gemma4:e2b","claude_swiftlm_model":"mlx-community/gemma-4-e2b-it-4bit","triage_model":"qwen3:0.6b","vlm_backend":"swiftlm","vlm_model":"mlx-community/gemma-4-e2b-it-4bit","whisper_model":"large-v3-turbo"}'
day='"v":2,"date":"2024-03-06","tz":"+0100"'

# route <TAB> body <TAB> status <TAB> reply; @DIR@ stands for the scratch folder.
while IFS=$'\t' read -r route sent status want; do
  [ -z "$route" ] && continue
  sent=${sent//@DIR@/$scratch}
  want=${want//@DIR@/$scratch}
  post "$route" "$sent"
  [ "$code" = "$status" ] && [ "$body" = "$want" ] ||
    fail "$route $sent: got $code $body, want $status $want"
done <<TABLE
/life/map/say	{"slug":"a","who":null}	422	${bad_record}who: expected value at line 1 column 19
/life/map/say	{"slug":"a","who":"Close"}	422	${bad_record}who: unknown variant \`Close\`, expected one of \`family\`, \`close\`, \`friend\`, \`colleague\`, \`neighbour\`, \`acquaintance\` at line 1 column 25
/life/map/say	{"slug":"a","words":"x"}	422	${bad_record}missing field \`who\` at line 1 column 24
/life/map/say	{"slug":"a","who":"close","words":null}	422	${bad_record}words: invalid type: null, expected a string at line 1 column 38
/life/map/say	["a"]	422	${bad_record}invalid length 1, expected struct SayBody with 3 elements at line 1 column 5
/life/map/say	{"slug":"a","slug":"b","who":"close"}	422	${bad_record}duplicate field \`slug\` at line 1 column 18
/life/map/say	{"slug":"../x","who":"close"}	200	{"error":"not a person on the map","ok":false}
/life/map/say	["nobody","close"]	200	{"error":"nobody has no record yet","ok":false}
/review/open	{"paths":"x"}	422	${bad_record}paths: invalid type: string "x", expected a sequence at line 1 column 12
/review/open	{"paths":["a",2]}	422	${bad_record}paths[1]: invalid type: integer \`2\`, expected a string at line 1 column 15
/review/open	{"paths":[" "]}	200	{"error":"no file to show","ok":false}
/defaults/recommend	{"ram_gb":16.0,"arch":"intel"}	422	${bad_record}ram_gb: invalid type: floating point \`16.0\`, expected u32 at line 1 column 14
/defaults/recommend	[16]	422	${bad_record}invalid length 1, expected struct DefaultsRecommendBody with 2 elements at line 1 column 4
/defaults/recommend	[16,"apple_silicon"]	200	${recommendation}
/retry	{"kind":" audio"}	200	${kind_error}
/retry	{"kind":"photos","file_path":null}	200	${kind_error}
/retry	{}	200	${bulk_started}
/retry	[]	200	${bulk_started}
/retry	{"kind":"Visual"}	200	${bulk_started}
/retry	{"file_path":"x.md","kind":"bogus"}	200	{"error":"x.md is not an asset note of this vault","ok":false}
/retry	{"kind":1}	422	${bad_record}kind: invalid type: integer \`1\`, expected a string at line 1 column 9
/retry	["a.md","all","x"]	422	${bad_record}[2]: trailing characters at line 1 column 15
/retry	{"kind":	400	${bad_json}EOF while parsing a value at line 1 column 8
/transcriptions/import-file	{"language":"en"}	422	${bad_record}missing field \`path\` at line 1 column 17
/transcriptions/import-file	{"path":"@DIR@/photos"}	400	{"error":"Not a regular file: @DIR@/photos","ok":false}
/transcriptions/import-file	["@DIR@/none.m4a"]	400	{"error":"Audio file not found: @DIR@/none.m4a","ok":false}
/transcriptions/accept	{}	422	${bad_record}missing field \`file_path\` at line 1 column 2
/transcribe-file	{"path":"C:\\\\missing.m4a"}	404	{"error":"file not found","ok":false}
/vlm/caption-assets	{"uuids":[1]}	422	${bad_record}uuids[0]: invalid type: integer \`1\`, expected a string at line 1 column 11
/vlm/caption-assets	{"uuids":null}	422	${bad_record}uuids: invalid type: null, expected a sequence at line 1 column 13
/vlm/caption-assets	{"uuids":[]}	200	{"ok":false,"reason":"no_uuids"}
/vlm/caption-assets	{"uuids":["A1"]}	200	{"ok":false,"reason":"no_local_captioning"}
/vlm/model-pull-consent	{"granted":"yes"}	422	${bad_record}granted: invalid type: string "yes", expected a boolean at line 1 column 16
/vlm/model-pull-consent	{}	422	${bad_record}missing field \`granted\` at line 1 column 2
/media-folders	{"folders":["@DIR@/photos","@DIR@/missing"]}	200	{"error":"not a folder: @DIR@/missing","ok":false}
/media-folders	{"folders":["a","b",null]}	422	${bad_record}folders[2]: invalid type: null, expected a string at line 1 column 24
/breadcrumbs/apple-health/days	{"days":[{"v":2,"date":"2024-03-06","tz":5}]}	422	${bad_record}days[0].tz: invalid type: integer \`5\`, expected a string at line 1 column 42
/breadcrumbs/apple-health/days	{"days":[{${day},"sums":{"steps":[[1,2,3]]}}]}	422	${bad_record}days[0].sums: invalid type: sequence, expected a map at line 1 column 75
/breadcrumbs/apple-health/days	{"days":[[2]]}	422	${bad_record}days[0]: invalid length 1, expected struct PhoneHealthDay with 14 elements at line 1 column 12
/breadcrumbs/apple-health/days	{"days":[{${day},"steps":1.5}]}	422	${bad_record}days[0].steps: invalid type: floating point \`1.5\`, expected i64 at line 1 column 60
/breadcrumbs/sources/apple-health-iphone/toggle	{"enabled":false}	200	{"error":"Apple Health from the iPhone is turned on and off on the iPhone (Settings > Health > Data Access & Devices > Tavrin).","ok":false}
/breadcrumbs/sources/apple-health-iphone/toggle	{}	422	${bad_record}missing field \`enabled\` at line 1 column 2
/breadcrumbs/sources/x/toggle	{"enabled":null}	422	${bad_record}enabled: invalid type: null, expected a boolean at line 1 column 15
TABLE

# Content type, then the size limit: 2,097,152 bytes are read, one more is refused.
post /retry '{}' text/plain
[ "$code" = 415 ] && [ "$body" = 'Expected request with `Content-Type: application/json`' ] ||
  fail "a text/plain body got $code $body"
{ printf '{}'; head -c $((2097152 - 2)) /dev/zero | tr '\0' ' '; } >"$scratch/limit"
code=$(person_curl -s -o "$scratch/reply" -w '%{http_code}' -X POST -H 'Content-Type: application/json' \
  --data-binary @"$scratch/limit" "http://127.0.0.1:$port/retry")
[ "$code" = 200 ] && [ "$(cat "$scratch/reply")" = "$bulk_started" ] ||
  fail "a body of exactly the limit got $code $(cat "$scratch/reply")"
printf ' ' >>"$scratch/limit"
code=$(person_curl -s -o "$scratch/reply" -w '%{http_code}' -X POST -H 'Content-Type: application/json' \
  --data-binary @"$scratch/limit" "http://127.0.0.1:$port/retry")
[ "$code" = 413 ] && [ "$(cat "$scratch/reply")" = "Failed to buffer the request body: length limit exceeded" ] ||
  fail "a body one byte over the limit got $code $(cat "$scratch/reply")"

snapshot >"$scratch/after"
diff "$scratch/before" "$scratch/after" >&2 || fail "a refused request changed the vault or the configuration"

kill -INT "$pid"
wait_exit 30
[ "$rc" = 0 ] || fail "exit code $rc after SIGINT"
[ "$failures" = 0 ] || exit 1
echo "request bodies: all checks passed"
