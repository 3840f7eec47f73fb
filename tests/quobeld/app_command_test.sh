#!/usr/bin/env bash
# Runs the built quobeld's `app` as an agent session would, under a home, configuration folder and
# vault of the test's own: the status record without a service, with the first question showing
# and with a service of the vault running; `app start` from a copy of quobeld in a folder of its
# own, beside no desktop program and then beside a stand-in that brings the service up; and the
# first question answered from a file, once.
set -uo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$here/daemon_test_lib.sh"
vault=$scratch/vault
started_pid=
# Whatever runs the copied service (the stand-in's service, even one whose start went wrong).
copied_pids() {
  local p
  for p in /proc/[0-9]*; do
    case "$(readlink "$p/exe" 2>/dev/null)" in "$scratch/inst/"*) echo "${p#/proc/}" ;; esac
  done
}
trap 'end_own_and_wait "$scratch/inst" $started_pid $(copied_pids); cleanup' EXIT

# run <program> <args...>: leaves stdout, stderr and the exit code in $out, $err, $rc.
run() {
  "$@" >"$scratch/out" 2>"$scratch/err" </dev/null
  rc=$?
  out=$(cat "$scratch/out")
  err=$(cat "$scratch/err")
}
check() {  # check <description> <condition...>
  local what=$1
  shift
  if ! "$@"; then
    echo "FAIL: $what (rc=$rc)" >&2
    echo "  stdout: $out" >&2
    echo "  stderr: $err" >&2
    failures=$((failures + 1))
  fi
}
# json <python expression over d>: the value of the expression over the JSON in $out.
json() { python3 -c "import json,sys; d=json.loads(sys.stdin.read()); print(json.dumps($1))" <<<"$out"; }

cat >"$TV_CONFIG_DIR/config.json" <<JSON
{"onboarding_complete": false, "onboarding_step": 0, "tavrin_path": "$vault", "selected_assets": [],
 "photos_permission_granted": false, "full_disk_access_granted": false}
JSON
mkdir -p "$vault/Registry"

# 1. No service, no card.
run "$bin" app status
check "app status succeeds" test "$rc" -eq 0
check "the keys in order" test "$(json 'list(d)')" == \
  '["app", "app_path", "running", "port", "vault", "vault_exists", "first_run", "consent"]'
check "indented by two and ended by a newline" test "$(head -c 12 "$scratch/out")" == $'{\n  "app": "'
check "the last byte is a newline" test "$(tail -c 1 "$scratch/out" | od -An -c | tr -d ' ')" == '\n'
check "not running" test "$(json '[d["running"], d["port"], d["vault"], d["vault_exists"]]')" == "[false, null, \"$vault\", true]"
check "first run not started" test "$(json 'd["first_run"]')" == '{"state": "not_started"}'
check "consent pending" test "$(json 'd["consent"]')" == '"pending"'
check "the desktop program beside the built service" test "$(json 'd["app_path"]')" == "\"$(cd "$(dirname "$bin")" && pwd)/quobel\""
check "no informational lines" test -z "$err"

# 2. The first question showing.
card=$vault/Registry/acme/questions/setup-business.md
mkdir -p "$(dirname "$card")"
printf -- '---\nstatus: open\nquestion: "What is your business?"\n---\n## Question\n\nTell us what you do.\n' >"$card"
run "$bin" app status
check "waiting with a null note and the prompt" test "$(json 'd["first_run"]')" == \
  "{\"state\": \"waiting\", \"question\": \"What is your business?\", \"note\": null, \"prompt\": \"Tell us what you do.\", \"card\": \"$card\"}"

# 3. A service of this vault.
"$bin" daemon --port 0 >"$scratch/daemon.out" 2>"$scratch/daemon.err" </dev/null &
pid=$!
wait_for_port || { fail "the service did not come up"; exit 1; }
wait_for 60 bash -c "\"$bin\" app status | grep -q '\"running\": true'" || fail "app status never saw the service"
run "$bin" app status
check "running on its port" test "$(json '[d["running"], d["port"]]')" == "[true, $port]"
run "$bin" app start
check "app start with a service prints at once" test "$rc" -eq 0
check "the running status" test "$(json '[d["running"], d["port"]]')" == "[true, $port]"
stop_daemon

# 4. `app start` from a copy of the service in a folder of its own.
mkdir -p "$scratch/inst"
cp "$bin" "$scratch/inst/quobeld"
run "$scratch/inst/quobeld" app start
check "no desktop program: exit 1" test "$rc" -eq 1
check "with the install text" test "$err" == \
  "Error: Quobel is not installed where this command can find it. Install it from https://quobel.app and try again."
check "and no status" test -z "$out"

install_stand_in "$here/../common/fakes/fake_quobel_app.sh" quobel "$scratch/inst"
rm -f "$card"  # no question showing, so only a service answering ends the wait
run "$scratch/inst/quobeld" app start
check "the stand-in brings a service up: exit 0" test "$rc" -eq 0
check "a running status" test "$(json '[d["running"], d["app_path"]]')" == "[true, \"$scratch/inst/quobel\"]"
started_port=$(json 'd["port"]')
started_pid=$(curl -s --max-time 10 "http://127.0.0.1:$started_port/status" |
  python3 -c 'import json,sys; print(json.load(sys.stdin)["pid"])' 2>/dev/null)
check "the service is the stand-in's, run from the copy" \
  test "$(readlink "/proc/$started_pid/exe" 2>/dev/null)" == "$scratch/inst/quobeld"
end_own_and_wait "$scratch/inst" "$started_pid"
started_pid=

# 5. The first question answered from the terminal.
printf -- '---\nstatus: open\nquestion: "What is your business?"\n---\n## Question\n\nTell us what you do.\n' >"$card"
printf '\n  We repair bicycles in Tampere.  \n' >"$scratch/answer.md"
run "$bin" app first-answer "@$scratch/answer.md"
check "first-answer succeeds" test "$rc" -eq 0
check "and prints the two lines" test "$out" == "Answered Quobel's first question.
  file: $card"
check "the card is answered" grep -qx 'status: answered' "$card"
check "by the person" grep -qx 'answered_by: user' "$card"
check "from the terminal" grep -qx 'answered_via: terminal' "$card"
check "with the answer" grep -qx 'answer: "We repair bicycles in Tampere."' "$card"
check "and its section" test "$(sed -n '/^## Answer (/,$p' "$card" | tail -n +2)" == "
We repair bicycles in Tampere."
check "no staged file is left" test ! -e "$card.tmp"
run "$bin" app status
check "the first run moves on" test "$(json 'd["first_run"]["state"]')" == '"answered"'
run "$bin" app first-answer "Again"
check "a second answer fails" test "$rc" -eq 1
check "saying the first run is done" test "$err" == \
  "Error: Quobel's first run is already done, so there is no first question to answer. Hand the request to the app instead."

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "app command: all checks passed"
