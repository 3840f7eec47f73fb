#!/usr/bin/env bash
# Starts `quobeld daemon` over a vault with a transcribed voice memo (its WAV in Media/) and sends
# every writing and deleting route, and a few tools, a path, name or id that holds a NUL: each is
# refused by its reader with a clear text, and the vault is byte for byte what it was. Then the
# recording's note is made unwritable: accepting it or deleting its audio fails, says why and
# keeps the recording; /docs/write refuses a path that names a folder.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"

write_onboarded_config "$all_features_off, \"vault_sync_commit\": false"
vault=$scratch/vault
day=$vault/Registry/ana-personal/local/box/voice/2026/12/18
note=$day/memo.md
wav=$vault/Media/memo.wav
mkdir -p "$day" "$vault/Media" "$vault/Notes/sub"
printf 'RIFF....WAVEdone' >"$wav"
printf -- '---\nstatus: done\nvisual_status: not_applicable\naudio_status: done\nsource_file: %s\nvoice_source: app_recorded\n---\n\n## Transcription\n\nHello.\n' \
  "$wav" >"$note"
printf 'kept\n' >"$vault/Notes/sub/a"

"$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || fail "the service did not start"
api=http://127.0.0.1:$port
indexed() { person_curl -s "$api/transcriptions" | grep -qF '"entries":[{'; }
wait_for 60 indexed || fail "the voice memo was not indexed"

# Every file below the vault with its bytes' digest, and every folder; the service's own files at
# the top (.git, .gitignore, .gitattributes, .quobel), which it sets up while it starts, aside.
snapshot() {
  (cd "$vault" && find . -path './.*' -prune -o -print0 | sort -z | xargs -0 md5sum -- 2>/dev/null
    find . -path './.*' -prune -o -type d -print | sort)
}
before=$(snapshot)

# method|target|body|the refusal's status
while IFS='|' read -r method target body status; do
  [ -z "$method" ] && continue
  body=${body//@NOTE@/$note}
  body=${body//@WAV@/$wav}
  body=${body//@VAULT@/$vault}
  reply=$(person_curl -s -o "$scratch/reply" -w '%{http_code}' -X "$method" -H 'Content-Type: application/json' \
    ${body:+--data-binary "$body"} "$api$target")
  text=$(cat "$scratch/reply")
  [ "$reply" = "$status" ] || fail "$method $target $body: status $reply, want $status ($text)"
  [[ "$text" == *"NUL character"* ]] || fail "$method $target $body: no clear refusal: $text"
  after=$(snapshot)
  if [ "$after" != "$before" ]; then
    fail "$method $target $body changed the vault: $(diff <(echo "$before") <(echo "$after") | head -5)"
    before=$after
  fi
done <<'TABLE'
POST|/transcriptions/accept|{"file_path":"@NOTE@\u0000.txt"}|422
POST|/transcriptions/delete-source-audio|{"file_path":"@NOTE@\u0000.txt"}|422
POST|/transcriptions/delete|{"file_path":"@NOTE@\u0000.txt"}|422
POST|/transcriptions/force-retranscribe|{"file_path":"@NOTE@\u0000.txt","language":"en"}|422
POST|/transcriptions/abort|{"file_path":"@NOTE@\u0000.txt"}|422
POST|/transcriptions/open|{"path":"@NOTE@\u0000/../../x"}|422
POST|/transcriptions/import-file|{"path":"@WAV@\u0000.txt"}|422
POST|/transcriptions/record?ext=wav%00.md|RIFF|400
POST|/transcribe-file|{"path":"@WAV@\u0000.txt"}|422
POST|/retry|{"file_path":"@NOTE@\u0000.txt"}|422
POST|/docs/write|{"path":"sub/a\u0000b.md","content":"x"}|422
POST|/entity/people/me%00.md/notes|{"body":"x"}|400
POST|/entity/people/me/field|{"field":"aliases\u0000","value":"x"}|422
POST|/review/open|{"paths":["@NOTE@\u0000.txt"],"title":"t"}|422
POST|/breadcrumbs/sources|{"id":"a\u0000b","enabled":true,"source_type":{"type":"Transactions","path":"/x","account_name":"Main"},"label":"Bank"}|422
POST|/breadcrumbs/sources|{"id":"bank","enabled":true,"source_type":{"type":"Transactions","path":"@VAULT@/x\u0000.csv","account_name":"Main"},"label":"Bank"}|422
DELETE|/breadcrumbs/sources/x%00y||400
POST|/breadcrumbs/sources/x%00y/remove||400
POST|/breadcrumbs/sources/x%00y/toggle|{"enabled":false}|400
POST|/breadcrumbs/sync|{"source_id":"x\u0000y"}|422
POST|/media-folders|{"folders":["@VAULT@/Media\u0000/../.."]}|422
PUT|/life/months/2026-05%00|{"body":"x"}|400
POST|/period-close/run/status|{"period":"2026-05\u0000","status":"review"}|422
POST|/period-close/run/close|{"period":"2026-05\u0000"}|422
POST|/period-close/run/correspondence|{"period":"2026-05","kind":"sent","text":"x","books":"a\u0000b"}|422
POST|/period-close/material/status|{"period":"2026-05\u0000","line_key":"k","status":"ok"}|422
POST|/period-close/favour-ask|{"period":"2026-05\u0000","force":true}|422
POST|/kovrix/asks/outcome|{"period":"2026-05\u0000","outcome":"yes"}|422
POST|/dreamer/sessions/kill|{"name":"qbl\u0000x"}|422
TABLE

# The tools read their arguments through one reader too.
for call in 'explore_path|{"path":"@VAULT@\u0000/../.."}' 'update_entity_notes|{"entity_type":"people","slug":"me\u0000","body":"x"}' \
  'open_review|{"paths":["@NOTE@\u0000.txt"]}' 'open_transcription|{"path":"@NOTE@\u0000.txt"}'; do
  tool=${call%%|*}
  args=${call#*|}
  args=${args//@NOTE@/$note}
  args=${args//@VAULT@/$vault}
  out=$("$bin" tool "$tool" - <<<"$args" 2>&1)
  [[ "$out" == *"must not contain a NUL character"* ]] || fail "tool $tool: no clear refusal: $out"
done
[ "$(snapshot)" = "$before" ] || fail "a tool changed the vault"

# /docs/write: a path that ends in a separator names a folder.
reply=$(person_curl -s -X POST -H 'Content-Type: application/json' --data-binary '{"path":"new/","content":"x"}' "$api/docs/write")
[ "$reply" = '{"error":"Path must name a file, not a folder: new/","ok":false}' ] || fail "docs/write new/: $reply"
[ ! -e "$vault/Notes/new" ] || fail "docs/write new/ made something"

# A note that cannot be rewritten: the recording stays and the reply says why.
if chattr +i "$note" 2>/dev/null; then
  for route in accept delete-source-audio; do
    reply=$(person_curl -s -X POST -H 'Content-Type: application/json' \
      --data-binary "$(jq -n --arg p "$note" '{file_path: $p}')" "$api/transcriptions/$route")
    [ "$(jq -r .ok <<<"$reply")" = false ] || fail "$route on an unwritable note: $reply"
    [[ "$(jq -r .error <<<"$reply")" == *"$note"* ]] || fail "$route: the error does not name the note: $reply"
    [ -f "$wav" ] || fail "$route on an unwritable note deleted the recording"
  done
  chattr -i "$note"
  [ "$(snapshot)" = "$before" ] || fail "a failed rewrite changed the vault"
  reply=$(person_curl -s -X POST -H 'Content-Type: application/json' \
    --data-binary "$(jq -n --arg p "$note" '{file_path: $p}')" "$api/transcriptions/accept")
  [ "$reply" = '{"ok":true}' ] || fail "accept once writable: $reply"
  [ ! -e "$wav" ] || fail "accept once writable kept the recording"
  grep -qx 'transcript_only: true' "$note" || fail "accept once writable did not mark the note"
else
  echo "unwritable note: skipped, this file system cannot make a file immutable"
fi

kill -INT "$pid"
wait_exit 30
[ "$rc" = 0 ] || fail "exit code $rc after SIGINT"
[ "$failures" = 0 ] || exit 1
echo "nul paths: all checks passed"
