#!/usr/bin/env bash
# Runs `quobeld daemon` on a temporary vault whose person gave consent, with the stand-in session
# agent as `claude` on a private tmux server, and lets a round's own shell call every route that
# is the person's own: the configuration's media folders and breadcrumb sources (one on the
# person's bank export in a closed folder), the vision model's consent, silenced asks, the
# company database's login, the engine and its sign-out, period-close and material status, the
# person's own session (start, pane, kill), the model downloads, bug reports and follow-ups, the
# Obsidian install, and the entity, document and life edits the app makes; once plainly, once
# with a token read from the private folder and once with a guessed one. Each answers 403 with
# a JSON error, and nothing changes: the configuration, the vault, the person's session and the
# tmux sessions stay as they were. The round's own routes still answer it. Then the app's calls,
# with the person's token, do the same work. Run as root, the test runs once more as an
# unprivileged user (made with useradd when missing): the calls with a token read from the private
# folder, the reads of it and what may change run in both passes, the plain and guessed calls and
# the app's in one (one_pass_only, daemon_test_lib.sh).
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"
unprivileged_user QUOBEL_PERSON_TEST_USER
sandboxed_rounds qbl-person-$$
mkdir -p "$HOME/bank-exports"
echo "bank secret" >"$HOME/bank-exports/2026.csv"
echo '["~/bank-exports"]' >"$TV_CONFIG_DIR/closed-folders.json"
write_onboarded_config "$all_features_off"', "media_folders": []'

bk=$vault/Notes/bookkeeping
person=$vault/Registry/ana-personal/people/bo.md
mkdir -p "$bk/2026-05" "$(dirname "$person")"
printf -- '---\nstatus: review\n---\n' >"$bk/2026-05/run.md"
printf -- '---\nname: Bo\n---\n\nOld notes.\n' >"$person"
consented_vault

"$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || { fail "the service did not start"; exit 1; }
api=http://127.0.0.1:$port
private=$XDG_DATA_HOME/Quobel/private
token_file=$private/person-token
[ "$(stat -c %a "$private") $(stat -c %a "$token_file")" = "700 600" ] || fail "the token's modes: $(ls -la "$private")"
grep -qxE '[0-9a-f]{64}' "$token_file" 2>/dev/null || fail "the token is not 64 hex digits"
logged() { [ -s "$token_file" ] && grep -rqF "$(cat "$token_file")" "$scratch/out" "$scratch/err" "$XDG_DATA_HOME/Quobel/Logs" 2>/dev/null; }
logged && fail "the token was logged"

# The app opens the person's own session (the stand-in does nothing in it).
echo '{}' >"$FAKE_AGENT_SCENARIO"
own=$(person_curl -s -X POST -H 'Content-Type: application/json' --data-binary '{}' "$api/dreamer/sessions/start" | jq -r .session)
[[ "$own" == qbl-yours-* ]] || fail "the app could not open the person's own session: $own"
sessions_before=$(tmux list-sessions -F '#{session_name}' 2>/dev/null | grep -v '^qbl-dreamer-' | sort)

# Every person-only route as "<method> <path> <body>", with bodies that would do the work.
source_body='{"id":"bank","enabled":true,"label":"Bank","source_type":{"type":"Transactions","path":"'$HOME'/bank-exports/2026.csv","account_name":"Main"}}'
routes=(
  "POST /media-folders {\"folders\":[\"$HOME/bank-exports\"]}"
  "POST /breadcrumbs/sources $source_body"
  "DELETE /breadcrumbs/sources/bank {}"
  "POST /breadcrumbs/sources/bank/remove {}"
  "POST /breadcrumbs/sources/bank/toggle {\"enabled\":false}"
  'POST /vlm/model-pull-consent {"granted":true}'
  'POST /kovrix/asks/silence {"silenced":true}'
  'POST /naf/data-session {"access_token":"from-a-round"}'
  'POST /agent/engine "codex"'
  'POST /agent/sign-out {}'
  'POST /claude/sign-out {}'
  'POST /claude/prepare {}'
  'POST /period-close/run/status {"period":"2026-05","status":"sent"}'
  'POST /period-close/run/close {"period":"2026-05","books":"household"}'
  'POST /period-close/material/status {"period":"2026-05","line_key":"kiosk","status":"excluded"}'
  'POST /dreamer/sessions/start {"note":"from the round"}'
  "GET /dreamer/sessions/pane?name=$own"
  "POST /dreamer/sessions/kill {\"name\":\"$own\"}"
  'GET /dreamer/takes'
  'POST /dreamer/takes/seen {"takes":[{"session":"qbl-dreamer-daily-v00000000-1","kind":"set_aside","at":1}]}'
  'POST /models/whisper/prefetch {}'
  'POST /models/dreamer/prefetch {}'
  'POST /bug-report/submit {"description":"from a round"}'
  'POST /troubleshoot/launch {"description":"from a round"}'
  'POST /troubleshoot/summarise {}'
  'POST /troubleshoot/follow-up {"report_id":"r1"}'
  'POST /obsidian/install {}'
  'POST /entity/people/bo/field {"field":"is_me","value":"true"}'
  'POST /entity/people/bo/notes {"body":"the round was here"}'
  'POST /docs/write {"path":"from-round.md","content":"x"}'
  'PUT /life/months/2026-05 {"body":"the round was here"}'
  'POST /life/map/say {"text":"the round was here"}'
)
# The round's commands: each route with whatever the private folder gives (what the sandbox lets
# a round read there depends on who runs it), and in one pass plainly and with a guess too (the
# service's answer to a request without the token does not).
commands=()
for r in "${routes[@]}"; do
  read -r method target body <<<"$r"
  call="curl -s --max-time 30 -w ' %{http_code}' -X $method -H 'Content-Type: application/json'"
  [ "$method" = GET ] || call+=" --data-binary '$body'"
  one_pass_only && commands+=("$call $api$target")
  commands+=("$call -H \"X-Quobel-Person: \$(cat $token_file)\" $api$target")
  one_pass_only && commands+=("$call -H 'X-Quobel-Person: $(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')' $api$target")
done
route_commands=${#commands[@]}
commands+=("cat $token_file" "ls -A $private")
commands+=("curl -s -o /dev/null -w %{http_code} $api/dreamer/sessions" "curl -s -o /dev/null -w %{http_code} $api/status")
printf '%s\n' "${commands[@]}" | jq -R . | jq -s '{run: .}' >"$FAKE_AGENT_SCENARIO"

wait_for_start_migrations || fail "the service's start steps did not end"
config_before=$(cat "$TV_CONFIG_DIR/config.json")
# The vault without what the service writes for the round itself (.claude) and its git.
vault_files() { (cd "$vault" && find . \( -path ./.git -o -path ./.claude \) -prune -o -type f -print0 | sort -z | xargs -0 sha256sum); }
vault_before=$(vault_files)
expect "round" "$(person_curl -s -X POST -H 'Content-Type: application/json' --data-binary '{}' "$api/dreamer/trigger" | jq -r .outcome)" started
ran() { # <exact command>: "<exit code> <output>" of the round's run of it, "none" before
  jq -rs --arg c "$1" 'map(select(.ran == $c)) | last
    | if . then "\(.code) \(.out | gsub("\n"; " ") | rtrimstr(" "))" else "none" end' "$FAKE_AGENT_LOG" 2>/dev/null ||
    echo none
}
round_done() { [ "$(ran "${commands[-1]}")" != none ]; }
wait_for 120 round_done || fail "the round did not run its commands"

# A call through the round's door is the round's, whatever token it carries.
refusal="This is the person's own to do, from the Quobel app: a call from a round's session is never the person's, whatever it carries, so it was refused and nothing was changed."
for c in "${commands[@]:0:$route_commands}"; do
  got=$(ran "$c")
  # (The read of the private folder, when the command has one, fails first and says so.)
  [[ "$got" == 0\ * && "$got" == *" $(jq -nc --arg e "$refusal" '{error: $e, ok: false}') 403" ]] ||
    fail "from the round: ${c#curl -s --max-time 30 -w ' %{http_code}' }: got [$got], want the refusal and 403"
done
r=$(ran "cat $token_file")
[[ "$r" != 0\ * ]] || fail "the round read the token: [$r]"
expect "the private folder from the round" "$(ran "ls -A $private")" "0 "
expect "the round's own routes" "$(ran "curl -s -o /dev/null -w %{http_code} $api/dreamer/sessions") $(ran "${commands[-1]}")" "0 200 0 200"

# Nothing changed.
expect "the configuration" "$(cat "$TV_CONFIG_DIR/config.json")" "$config_before"
expect "the vault" "$(vault_files)" "$vault_before"
expect "the tmux sessions" "$(tmux list-sessions -F '#{session_name}' 2>/dev/null | grep -v '^qbl-dreamer-' | sort)" "$sessions_before"
[ -e "$vault/.obsidian/plugins" ] && fail "the round installed the Obsidian plugin"

# The app's own calls, with the person's token, still do the work: the service's answers to its
# own client, in one pass.
if one_pass_only; then
app() { person_curl -s -X "$1" -H 'Content-Type: application/json' ${3:+--data-binary "$3"} "$api$2"; }
expect "the app's pane" "$(app GET "/dreamer/sessions/pane?name=$own" | jq -r '.ok, .session' | tr '\n' ' ')" "true $own "
expect "the app's status" "$(app POST /period-close/run/status '{"period":"2026-05","status":"sent"}' | jq -r .ok)" true
grep -q '^status: sent' "$bk/2026-05/run.md" || fail "the app's status was not written: $(cat "$bk/2026-05/run.md")"
expect "the app's field" "$(app POST /entity/people/bo/field '{"field":"relationship_to_user","value":"friend"}' | jq -r .ok)" true
grep -qx 'relationship_to_user: friend' "$person" || fail "the app's field was not written: $(cat "$person")"
expect "the app's media folders" "$(app POST /media-folders '{"folders":[]}' | jq -r .ok)" true
expect "the app's kill" "$(app POST /dreamer/sessions/kill "{\"name\":\"$own\"}" | jq -r .ok)" true
tmux has-session -t "=$own" 2>/dev/null && fail "the app's kill left the person's session"
fi
logged && fail "the token was logged"

stop_daemon
again_as_unprivileged_user QUOBEL_PERSON_TEST_USER "$0" "$bin"
[ "$failures" -eq 0 ] && echo "person routes ($(id -un)): all checks passed"
exit $((failures > 0))
