#!/usr/bin/env bash
# Runs `quobeld daemon` on a temporary vault and asks the company database's data-session routes
# and the growth maps route: the hand-over, sign-out and refusals of the data session (its token
# in no reply and no log), and each map action — list, the unknown-action and no-map texts, this
# edition's create refusal, a scan whose round reply comes back whole, archive and restore with
# the rounds of the archived map ended first (real tmux on a private server) and map texts that
# are no slug refused before anything is stopped or moved.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"

private_tmux_rounds qbl-naf-$$
write_onboarded_config "$all_features_off"
vault=$scratch/vault
tag=$(python3 -c 'import sys
h = 0xcbf29ce484222325
for b in sys.argv[1].encode(): h = ((h ^ b) * 0x100000001b3) & 0xffffffffffffffff
print("v%08x" % (((h >> 32) ^ h) & 0xffffffff))' "$vault")

"$bin" daemon --port 0 >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || fail "the service did not start"
api=http://127.0.0.1:$port

# Every reply of the run is kept, to look for the token in them at the end.
post() {
  person_curl -s -X POST -H 'Content-Type: application/json' --data-binary "$2" "$api$1" | tee -a "$scratch/replies"
  echo >>"$scratch/replies"
}
get() { person_curl -s "$api$1" | tee -a "$scratch/replies"; echo >>"$scratch/replies"; }
expect() { [ "$2" = "$3" ] || fail "$1: got [$2], want [$3]"; }

# --- the data session ---
token=tok-$$-5ecret-$RANDOM
signed_out='{"expires_at":null,"has_session":false,"reads_company_db":false,"wants_refresh":false}'
held_without_expiry='{"expires_at":null,"has_session":true,"ok":true,"reads_company_db":false,"wants_refresh":false}'
refused='{"error":"expected access_token or signed_out","ok":false}'
expect "fresh" "$(get /naf/data-session)" "$signed_out"
expect "hand-over, empty expiry" \
  "$(post /naf/data-session "{\"access_token\":\"$token\",\"expires_at\":\"\",\"workspace_id\":\"ws-1\"}")" \
  "$held_without_expiry"
expect "held" "$(get /naf/data-session)" '{"expires_at":null,"has_session":true,"reads_company_db":false,"wants_refresh":false}'
# Refusals change nothing.
while IFS= read -r body; do
  expect "refused $body" "$(post /naf/data-session "$body")" "$refused"
done <<'BODIES'
{"signed_out":false}
{"access_token":""}
{"signed_out":"true","access_token":7}
{"signed_out":1,"workspace_id":"ws-2"}
{}
[true]
"signed_out"
BODIES
expect "still held" "$(get /naf/data-session | jq -c .has_session)" true
expect "a second hand-over" \
  "$(post /naf/data-session "{\"access_token\":\"$token-2\",\"expires_at\":\"2027-01-01T10:00:00Z\",\"workspace_id\":5}")" \
  '{"expires_at":"2027-01-01T10:00:00Z","has_session":true,"ok":true,"reads_company_db":false,"wants_refresh":false}'
expect "sign-out wins over a token" \
  "$(post /naf/data-session "{\"access_token\":\"$token-3\",\"signed_out\":true}")" \
  '{"expires_at":null,"has_session":false,"ok":true,"reads_company_db":false,"wants_refresh":false}'
expect "signed out" "$(get /naf/data-session)" "$signed_out"
expect "not JSON" "$(person_curl -s -o /dev/null -w '%{http_code}' -X POST -H 'Content-Type: application/json' \
  --data-binary '{"access_token":' "$api/naf/data-session")" 400
post /naf/data-session "{\"access_token\":\"$token-4\"}" >/dev/null

# --- the maps ---
maps() { post /naf/maps "$1"; }
expect "no maps" "$(maps '{"action":"list"}')" '{"archived":[],"maps":[],"ok":true}'
unknown() { printf '{"error":"unknown action `%s`: list, create, scan, archive or restore","ok":false}' "$1"; }
expect "capital" "$(maps '{"action":"List"}')" "$(unknown List)"
expect "padded" "$(maps '{"action":" list"}')" "$(unknown ' list')"
for body in '{}' '{"action":5}' '{"action":null}' '[]' '"list"'; do
  expect "no action: $body" "$(maps "$body")" "$(unknown '')"
done
create_refusal='{"error":"Quobel does not keep maps: create_map is for a map brand'"'"'s vault","ok":false}'
for body in '{"action":"create"}' '{"action":"create","name":"Acme","scan":false}' \
  '{"action":"create","name":"../x","scan":"yes","map":"acme"}'; do
  expect "create $body" "$(maps "$body")" "$create_refusal"
done

write_map() { mkdir -p "$vault/Notes/brimlo/$1" && printf '%s' "$2" >"$vault/Notes/brimlo/$1/map.md"; }
write_map maps/beta $'---\nrecord: map\nname: Beta Bikes\n---\n'
write_map maps/acme $'---\nrecord: map\n---\n'
write_map archived-maps/old $'---\nname: Old Shop\n---\n'
write_map x $'---\nname: Not a map\n---\n'
# Neither a FIFO in a map's place nor a folder linked from outside the vault counts as a map, and
# neither holds the listing up.
mkdir -p "$vault/Notes/brimlo/maps/pipe" "$scratch/outside"
mkfifo "$vault/Notes/brimlo/maps/pipe/map.md"
printf -- '---\nname: Outside\n---\n' >"$scratch/outside/map.md"
ln -s "$scratch/outside" "$vault/Notes/brimlo/maps/linked"
ln -s "$scratch/outside" "$vault/Notes/brimlo/archived-maps/linked"
expect "list" "$(maps '{"action":"list"}')" \
  '{"archived":[{"name":"Old Shop","slug":"old"}],"maps":[{"name":"acme","slug":"acme"},{"name":"Beta Bikes","slug":"beta"}],"ok":true}'
expect "scan without map" "$(maps '{"action":"scan"}')" '{"error":"no map `` to scan","ok":false}'
expect "scan archived" "$(maps '{"action":"scan","map":"old"}')" '{"error":"no map `old` to scan","ok":false}'
expect "scan padded" "$(maps '{"action":"scan","map":"acme "}')" '{"error":"no map `acme ` to scan","ok":false}'
# Without the person's consent the round trigger refuses; its reply comes back whole under
# `round`, and the route itself answers ok.
scan=$(maps '{"action":"scan","map":"acme"}')
expect "scan's own ok" "$(jq -c .ok <<<"$scan")" true
expect "scan's round" "$(jq -c '.round | [.ok, .refused]' <<<"$scan")" '[false,"consent-pending"]'
expect "scan's keys" "$(jq -c 'keys_unsorted' <<<"$scan")" '["ok","round"]'

# Rounds of three maps run; the archive of a map ends only that map's rounds.
round() { tmux new-session -d -s "$1" sleep 600 || fail "could not start $1"; }
ghost=qbl-dreamer-growth-round--ghost-$tag-100
acme1=qbl-dreamer-growth-round--acme-$tag-101
acme2=qbl-dreamer-studio--acme-$tag-102
beta=qbl-dreamer-growth-round--beta-$tag-103
xround=qbl-dreamer-growth-round--x-$tag-104
for s in "$ghost" "$acme1" "$acme2" "$beta" "$xround"; do round "$s"; done
alive() { tmux has-session -t "=$1" 2>/dev/null; }

expect "archive without a live map" "$(maps '{"action":"archive","map":"ghost"}')" \
  "{\"error\":\"there is no map \`ghost\` (Notes/brimlo/maps/ghost/map.md)\",\"ok\":false,\"stopped\":[\"$ghost\"]}"
alive "$ghost" && fail "the archived map's round still runs"
for m in '../x' 'x/..' '' 'Acme' '../../../etc'; do
  want="{\"error\":\"invalid map slug \`$m\`\",\"ok\":false,\"stopped\":[]}"
  expect "archive [$m]" "$(maps "{\"action\":\"archive\",\"map\":\"$m\"}")" "$want"
  expect "restore [$m]" "$(maps "{\"action\":\"restore\",\"map\":\"$m\"}")" \
    "{\"error\":\"invalid map slug \`$m\`\",\"ok\":false}"
done
expect "archive a linked map" "$(maps '{"action":"archive","map":"linked"}' | jq -c '[.ok, .error]')" \
  '[false,"there is no map `linked` (Notes/brimlo/maps/linked/map.md)"]'
expect "restore a linked map" "$(maps '{"action":"restore","map":"linked"}' | jq -c .ok)" false
[ -L "$vault/Notes/brimlo/maps/linked" ] && [ -f "$scratch/outside/map.md" ] || fail "a linked map was moved"
alive "$xround" || fail "a refused slug stopped a round"
[ -f "$vault/Notes/brimlo/x/map.md" ] && [ ! -e "$vault/Notes/brimlo/archived-maps/x" ] || fail "a refused slug moved a folder"

expect "archive" "$(maps '{"action":"archive","map":"acme"}')" \
  "{\"map\":{\"folder\":\"Notes/brimlo/archived-maps/acme\",\"name\":\"acme\",\"slug\":\"acme\"},\"ok\":true,\"stopped\":[\"$acme1\",\"$acme2\"]}"
alive "$acme1" || alive "$acme2" && fail "the archived map's rounds still run"
alive "$beta" || fail "another map's round was stopped"
expect "the last map stays" "$(maps '{"action":"archive","map":"beta"}' | jq -c '[.ok, .stopped]')" \
  "[false,[\"$beta\"]]"
[ -f "$vault/Notes/brimlo/maps/beta/map.md" ] || fail "the last map moved"
expect "list after" "$(maps '{"action":"list"}' | jq -c '[.maps[].slug, .archived[].slug]')" '["beta","acme","old"]'
expect "restore" "$(maps '{"action":"restore","map":"old"}')" \
  '{"map":{"folder":"Notes/brimlo/maps/old","name":"Old Shop","slug":"old"},"ok":true}'
expect "restore again" "$(maps '{"action":"restore","map":"old"}')" \
  '{"error":"there is no archived map `old` (Notes/brimlo/archived-maps/old/map.md)","ok":false}'
[ -f "$vault/Notes/brimlo/maps/old/map.md" ] || fail "the restored map is not live"

# With consent the scan starts the map's growth round, as POST /dreamer/trigger would.
mkdir -p "$vault/.quobel"
echo '{"acceptedAt": "2026-12-18T10:00:00Z"}' >"$vault/.quobel/browser-handover.json"
scan=$(maps '{"action":"scan","map":"beta"}')
expect "scan with consent" "$(jq -c '[.ok, .round.ok, .round.cadence, .round.map, .round.outcome]' <<<"$scan")" \
  '[true,true,"growth-round","beta","started"]'
beta_round() { tmux list-sessions -F '#{session_name}' 2>/dev/null | grep -q "^qbl-dreamer-growth-round--beta-$tag-"; }
wait_for 30 beta_round || fail "the scan started no round of the map: $(tmux list-sessions 2>&1)"

# Unreadable configuration: every action answers the one text.
printf '{ not json' >"$TV_CONFIG_DIR/config.json"
expect "no config" "$(maps '{"action":"list"}')" '{"error":"could not read the config","ok":false}'
expect "no config, unknown" "$(maps '{"action":"nope"}')" '{"error":"could not read the config","ok":false}'

stop_daemon
# The token is in no reply, no log line (the service's output is what the app keeps as
# daemon.log) and no file the service wrote.
grep -qF '"access_token"' "$scratch/replies" && fail "a reply names the access token"
if grep -rqF "$token" "$scratch/replies" "$scratch/out" "$scratch/err" "$XDG_DATA_HOME" "$TV_CONFIG_DIR" "$vault"; then
  fail "the access token leaked: $(grep -rlF "$token" "$scratch" | tr '\n' ' ')"
fi
[ "$failures" -eq 0 ] || exit 1
echo PASS
