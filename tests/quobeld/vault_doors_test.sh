#!/usr/bin/env bash
# Runs two `quobeld daemon`s of one user at once, each on a vault of its own (its own
# configuration folder), each with a round running in its sandbox; stops them and starts them
# again in several orders. After every step each round asks the service on the port it was
# started with for the vault's rounds: while its own vault's service runs it gets that
# service's answer (its own session listed), and while it is stopped it gets no answer at all,
# never the other vault's. At the end both rounds' commits arrive in their own vaults.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"
sandboxed_rounds "qbl-doors-$$"
declare -A vaults=([a]=$vault [b]=$scratch/vault-b) configs=([a]=$TV_CONFIG_DIR [b]=$scratch/config-b)
declare -A pids=() ports=() sessions=()
trap 'for p in "${pids[@]}"; do [ -n "$p" ] && kill -KILL "$p" 2>/dev/null; done; cleanup_rounds' EXIT
write_onboarded_config "$all_features_off"', "vault_sync_commit": false, "vault_sync_push": false'
mkdir -p "${configs[b]}" "${vaults[b]}"
sed "s#\"tavrin_path\": \"$vault\"#\"tavrin_path\": \"${vaults[b]}\"#" "$TV_CONFIG_DIR/config.json" >"${configs[b]}/config.json"
for v in a b; do
  mkdir -p "${vaults[$v]}/Notes"
  echo "vault $v" >"${vaults[$v]}/Notes/start.md"
  vault=${vaults[$v]} consented_vault
done

# The port file of vault <v>'s service, in its cache folder (named by the vault's root).
port_file_of() { find "$XDG_DATA_HOME" -path "*_$(basename "${vaults[$1]}")/daemon.port" 2>/dev/null | head -n 1; }
answers() { # <v>
  local file
  file=$(port_file_of "$1")
  [ -n "$file" ] && curl -sf --max-time 5 "http://127.0.0.1:$(cat "$file")/health" >/dev/null
}
start() { # <v>
  rm -f "$(port_file_of "$1")"
  TV_CONFIG_DIR=${configs[$1]} "$bin" daemon >>"$scratch/out-$1" 2>>"$scratch/err-$1" </dev/null &
  pids[$1]=$!
  wait_for 120 answers "$1" || { fail "the service of vault $1 did not start: $(tail -n 5 "$scratch/err-$1")"; exit 1; }
  ports[$1]=$(cat "$(port_file_of "$1")")
}
stop() { # <v>
  kill -TERM "${pids[$1]}"
  pid=${pids[$1]} wait_exit 30
  [ "$rc" -eq 124 ] && fail "the service of vault $1 did not stop"
  pids[$1]=
}

# round <v>: a round of vault <v> that commits a note and makes the pipe asks-<v> in its own
# engine home (in its space, which the test reaches through the round's keeper), then, for each
# "ask" the test writes into that pipe, asks for the vault's rounds on the port its service had
# when it started and leaves the <n>th answer in seen-<v>-<n> beside it, until the test writes
# "end".
round() {
  local v=$1 before
  jq -n --arg commit "cd '${vaults[$v]}' && echo $v >Notes/round-$v.md && git add Notes/round-$v.md && git -c user.name=Round -c user.email=round@example.org commit -qm round-$v && mkfifo '$claude_home/asks-$v' && echo committed-$v" \
    --arg ask "n=1; while read -r what <'$claude_home/asks-$v' && [ \"\$what\" = ask ]; do
  curl -s --max-time 10 http://127.0.0.1:${ports[$v]}/dreamer/sessions >'$claude_home/seen-$v.part'
  mv '$claude_home/seen-$v.part' '$claude_home/seen-$v-'\$n; n=\$((n + 1))
done" '{run: [$commit, $ask]}' >"$FAKE_AGENT_SCENARIO"
  before=$(tmux list-sessions -F '#{session_name}' 2>/dev/null | sort)
  local started
  started=$(TV_CONFIG_DIR=${configs[$v]} person_curl -s --max-time 60 -X POST -H 'Content-Type: application/json' \
    --data-binary '{}' "http://127.0.0.1:${ports[$v]}/dreamer/trigger" | jq -r '.outcome // .error')
  [ "$started" = started ] || { fail "the round of vault $v did not start: $started"; exit 1; }
  committed() { grep -q "committed-$v" "$FAKE_AGENT_LOG" 2>/dev/null; }
  wait_for 90 committed || { fail "the round of vault $v did not commit"; exit 1; }
  sessions[$v]=$(comm -13 <(echo "$before") <(tmux list-sessions -F '#{session_name}' 2>/dev/null | sort) | head -n 1)
  [ -n "${sessions[$v]}" ] || fail "no session of vault $v's round"
}

asked=0
# in_round <v> <name>: where the file the round of vault <v> keeps in its engine home is read here.
in_round() { echo "$(rounds_home "${sessions[$1]}")/$2"; }
# tell_round <v> <word>: the word written into the round's pipe, once the round reads it.
tell_round() {
  local pipe
  pipe=$(in_round "$1" "asks-$1") && [ -p "$pipe" ] && timeout 60 sh -c 'echo "$2" >"$1"' _ "$pipe" "$2"
}
# check <when>: each round asks its service; the answer lists its own session while its
# vault's service runs, and is none while that one is stopped.
check() {
  asked=$((asked + 1))
  for v in a b; do tell_round "$v" ask || fail "$1: the round of vault $v does not listen"; done
  for v in a b; do
    local seen got
    seen=$(in_round "$v" "seen-$v-$asked")
    wait_for 60 test -e "$seen" || { fail "$1: the round of vault $v did not ask"; continue; }
    got=$(jq -r '.sessions // [] | join(" ")' "$seen" 2>/dev/null)
    if [ -n "${pids[$v]}" ]; then
      expect "$1: the rounds the round of vault $v was told of" "$got" "${sessions[$v]}"
    else
      expect "$1: what the round of vault $v got with its service stopped" "$(head -c 200 "$seen")" ""
    fi
  done
}

start a
start b
round a
round b
check "both running"
# Lower case: that vault's service stops; upper case: it starts again.
for order in bB abBA; do
  done_so_far=
  for ((i = 0; i < ${#order}; i++)); do
    step=${order:i:1}
    done_so_far+=$step
    case $step in
      [ab]) stop "$step" ;;
      *) start "${step,,}" ;;
    esac
    check "$order, after $done_so_far"
  done
done

# Both rounds end; each one's commit is taken into its own vault only.
for v in a b; do tell_round "$v" end; done
for v in a b; do tmux kill-session -t "=${sessions[$v]}" 2>/dev/null; done
on_branch() { git -C "${vaults[$1]}" cat-file -e "HEAD:Notes/round-$2.md" 2>/dev/null; }
for v in a b; do
  wait_for 90 on_branch "$v" "$v" || fail "the commit of vault $v's round did not arrive: $(git -C "${vaults[$v]}" log --oneline -3)"
done
on_branch a b && fail "vault b's round's commit arrived in vault a"
on_branch b a && fail "vault a's round's commit arrived in vault b"
for v in a b; do stop "$v"; done

[ "$failures" -eq 0 ] && echo "two vaults' doors ($(id -un)): all checks passed"
exit $((failures > 0))
