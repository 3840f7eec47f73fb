# The vault and helpers of the tests of rounds' takes (round_take_restart_test.sh,
# round_take_anew_test.sh), sourced after daemon_test_lib.sh's unprivileged_user and
# sandboxed_rounds: a temporary vault cloned from a bare remote, with a commit of the person's not
# yet pushed, a staged draft and an edit not staged ($status_before), and the service configured
# with every feature off.
# shellcheck source=tests/quobeld/cloned_vault_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/cloned_vault_lib.sh"
echo "April" >"$vault/Notes/april.md"
g -C "$vault" add -A && g -C "$vault" commit -qm "the person's own, not pushed"
echo "a draft" >"$vault/Notes/draft.md"
g -C "$vault" add Notes/draft.md
echo "the March receipts, counted" >"$vault/Notes/march.md"
notes_status() { g -C "$vault" status --porcelain -- Notes; }
status_before=$(notes_status)
expect "the vault before" "$status_before" $'A  Notes/draft.md\n M Notes/march.md'
write_onboarded_config "$all_features_off"', "vault_sync_commit": false, "vault_sync_push": false'
takes=$XDG_RUNTIME_DIR/tavrin-sessions/.takes

# start_service [refused|killed]: with an argument, under a file size limit of 4 MiB (as a full
# disk refuses a write): "refused", the write fails; "killed", the limit's signal ends the service.
start_service() {
  [ -n "${port_file:-}" ] && rm -f "$port_file"
  (
    case ${1:-} in
      refused) trap '' XFSZ && ulimit -f 4096 ;;
      killed) ulimit -f 4096 ;;
    esac
    exec "$bin" daemon
  ) >>"$scratch/out" 2>>"$scratch/err" </dev/null &
  pid=$!
  wait_for_port || { fail "the service did not start"; exit 1; }
  api=http://127.0.0.1:$port
}
post() { person_curl -s --max-time 60 -X POST -H 'Content-Type: application/json' --data-binary "$2" "$api$1"; }
scenario() { jq -n --arg run "$1" '{run: [$run]}' >"$FAKE_AGENT_SCENARIO"; }
session_running() { tmux list-sessions -F '#{session_name}' 2>/dev/null | grep -q .; }
end_sessions() { for s in $(tmux list-sessions -F '#{session_name}' 2>/dev/null); do tmux kill-session -t "=$s"; done; }
on_branch() { g -C "$vault" cat-file -e "main:Notes/$1" 2>/dev/null; }
whole() { # <what>
  expect "$1: status" "$(notes_status)" "$status_before"
  g -C "$vault" fsck --no-dangling >/dev/null 2>&1 || fail "$1: the repository is not whole: $(g -C "$vault" fsck 2>&1 | head -n 3)"
  # What rounds told the person stays beside the records until seen; nothing of a take does.
  [ -z "$(ls -A "$takes" 2>/dev/null | grep -v '\.notice$')" ] || fail "$1: left in the session files: $(ls -A "$takes")"
}
# run_round <note>: a round that commits Notes/<note> and then goes on running; sets $session.
# Once $engine_logs/go-<note> is there it tries its doors: the service's API (on the port it was
# started with) and the engine proxy (which refuses a host not the engine's with 403).
run_round() {
  local note=$1
  jq -n --arg commit "cd '$vault' && echo $note >Notes/$note && git add Notes/$note && git -c user.name=Round -c user.email=round@example.org commit -qm $note && echo committed-$note" \
    --arg doors "while [ ! -e '$engine_logs/go-$note' ]; do sleep 0.1; done
echo $note api-\$(curl -sf --max-time 20 http://127.0.0.1:$port/health >/dev/null && echo answered)
echo proxy-\$(curl -s --max-time 20 -o /dev/null -w '%{http_code}' http://127.0.0.2:9/)" \
    '{run: [$commit, $doors]}' >"$FAKE_AGENT_SCENARIO"
  local started
  started=$(post /dreamer/trigger '{}' | jq -r '.outcome // .session')
  [ "$started" = started ] || fail "the round for $note did not start: $started"
  committed() { grep -q "committed-$note" "$FAKE_AGENT_LOG" 2>/dev/null; }
  wait_for 90 committed || fail "the round for $note did not commit"
  session=$(tmux list-sessions -F '#{session_name}' 2>/dev/null | head -n 1)
  [ -f "$takes/$session.json" ] || fail "no record of the round $session"
  expect "the record of $session" "$(jq -r .state "$takes/$session.json" 2>&1)" watched
}
# doors_answer <note> <starts>: once the start that watches its round again (the log's
# <starts>th) opened the doors, the round's doors answer.
doors_answer() {
  local note=$1 starts=$2
  opened() { [ "$(grep -c "session(s) of an earlier run watched again, their network doors open" "$scratch/err")" -ge "$starts" ]; }
  wait_for 60 opened || fail "the doors of the round for $note were not opened again"
  touch "$engine_logs/go-$note"
  doors_out() { jq -rs --arg p "$note api-" '[.[] | select(.ran and (.out | startswith($p)))] | last | .out // empty' "$FAKE_AGENT_LOG" 2>/dev/null; }
  tried() { [ -n "$(doors_out)" ]; }
  wait_for 90 tried || fail "the round for $note did not try its doors"
  expect "the doors of the round for $note" "$(doors_out)" "$note api-answered"$'\n'"proxy-403"
}
