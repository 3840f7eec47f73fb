#!/usr/bin/env bash
# Starts `quobeld daemon` over a vault with an active identity and a person note, reads and edits
# the note through the entity routes, writes documents under Notes, and checks that refused
# writes leave the folder outside Notes as it was and that each edit is announced on /progress.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"

write_onboarded_config "$all_features_off"
vault=$scratch/vault
person=$vault/Registry/$(jq -r .active_identity_id "$TV_CONFIG_DIR/config.json")/people/bo.md
mkdir -p "$(dirname "$person")" "$vault/Notes" "$scratch/outside"
printf -- '---\n# kept\nname: Bo\nage: 42\nfriend: true\n---\n\nOld notes.\n' >"$person"
ln -s "$scratch/outside" "$vault/Notes/away"
printf 'untouched\n' >"$scratch/outside/target.md"
ln -s "$scratch/outside/target.md" "$vault/Notes/link.md"
before=$(find "$scratch/outside" | sort)

"$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || fail "the service did not start"
api=http://127.0.0.1:$port
curl -sN "$api/progress" >"$scratch/events" &
events_pid=$!
trap 'kill $events_pid 2>/dev/null; cleanup' EXIT

post() { person_curl -s -X POST -H 'Content-Type: application/json' --data-binary "$2" "$api$1"; }
expect() { [ "$2" = "$3" ] || fail "$1: got [$2], want [$3]"; }

got=$(person_curl -s "$api/entity/people/bo")
expect "frontmatter" "$(jq -c .frontmatter <<<"$got")" '{"age":42,"friend":true,"name":"Bo"}'
expect "path" "$(jq -r .path <<<"$got")" "$person"
types='["people", "places", "groups", "devices", "sources", "events", "eras", "narratives"]'
expect "type" "$(person_curl -s "$api/entity/People/bo" | jq -r .error)" "Invalid entity type 'People'. Must be one of: $types"
for slug in a..b x%2Fy .x; do
  expect "slug $slug" "$(person_curl -s "$api/entity/people/$slug" | jq -r .error)" "Invalid slug"
done

field() { post "/entity/people/bo/field" "$(jq -nc --arg f "$1" --arg v "$2" '{field: $f, value: $v}')" | jq -r 'if .ok then "ok" else .error end'; }
expect "is_me True" "$(field is_me True)" ok
grep -qx 'is_me: false' "$person" || fail "is_me True did not store false: $(cat "$person")"
expect "is_me true" "$(field is_me true)" ok
grep -qx 'is_me: true' "$person" || fail "is_me true did not store true"
expect "aliases" "$(field aliases ' a ,, b ')" ok
[ "$(person_curl -s "$api/entity/people/bo" | jq -c .frontmatter.aliases)" = '["a","b"]' ] || fail "aliases not [a, b]: $(cat "$person")"
expect "remove" "$(field aliases '')" ok
grep -q '^aliases' "$person" && fail "the empty value did not remove aliases"
allowed='["relationship_to_user", "is_me", "aliases", "groups", "group_type", "primary_owner"]'
expect "not editable" "$(post /entity/people/nobody/field '{"field":"name","value":"x"}' | jq -r .error)" \
  "Field 'name' is not editable. Allowed fields: $allowed"
code=$(person_curl -s -o /dev/null -w '%{http_code}' -X POST -H 'Content-Type: application/json' --data '{"field":"is_me","value":true}' "$api/entity/people/bo/field")
expect "boolean value" "$code" 422

expect "notes" "$(post /entity/people/bo/notes '{"body":"\n\n  One line.  \n\n"}' | jq -r .ok)" true
case "$(cat "$person")" in
  *$'\n---\n\nOne line.') ;;
  *) fail "the notes route wrote: $(cat "$person")" ;;
esac
head -c 9 "$person" | grep -q '^---$' || fail "the frontmatter lost its fence"

doc() { post /docs/write "$(jq -nc --arg p "$1" '{path: $p, content: "hello\n"}')" | jq -r 'if .ok then "ok" else .error end'; }
expect "parent step" "$(doc ../x.md)" "Path must not contain '..' or other special components: ../x.md"
expect "absolute" "$(doc /abs.md)" "Path must be relative to the Notes folder, got absolute path: /abs.md"
expect "current folder" "$(doc ./x.md)" "Path must not contain '..' or other special components: ./x.md"
expect "blank" "$(doc '   ')" "Path must not be empty"
expect "linked parent" "$(doc away/new/x.md)" "Path escapes the Notes folder: away/new/x.md"
expect "linked file" "$(doc link.md)" "Path escapes the Notes folder: link.md"
[ "$(find "$scratch/outside" | sort)" = "$before" ] || fail "a refused write changed the folder outside Notes"
[ "$(cat "$scratch/outside/target.md")" = untouched ] || fail "a write went through the link"
expect "new folders" "$(doc sub/new/doc.md)" ok
[ "$(cat "$vault/Notes/sub/new/doc.md")" = hello ] || fail "sub/new/doc.md was not written"

announced() { grep -qF '"synced-doc-updated","payload":{"path":"sub/new/doc.md"}' "$scratch/events" &&
  grep -qF '"entity-updated","payload":{"entity_type":"people","field":"aliases","slug":"bo"}' "$scratch/events" &&
  grep -qF '"entity-updated","payload":{"entity_type":"people","field":"notes","slug":"bo"}' "$scratch/events"; }
wait_for 30 announced || fail "the edits were not announced: $(cat "$scratch/events")"

kill "$events_pid" 2>/dev/null
kill -INT "$pid"
wait_exit 30
[ "$rc" = 0 ] || fail "exit code $rc after SIGINT"
[ "$failures" = 0 ] || exit 1
echo "entity routes: all checks passed"
