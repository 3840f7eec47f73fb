#!/usr/bin/env bash
# The troubleshooting routes of `quobeld daemon` as the app calls them. Summarise runs stand-in
# `claude` and `codex` programs that record their argv: the exact command lines, a Markdown answer
# as plain lines, empty answers, failure exits, a missing program and an agent that hangs until
# the time limit ends it with its child. Launch and follow-up start sessions of the stand-in
# agent on a private tmux server: the missing-log notices in the prompt, the troubleshoot-spawned
# events on /progress, the refused follow-up of no report, and the follow-up's consent, which
# the approval route gives out twice.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"
fakes=$(cd "$(dirname "$0")/../common/fakes" && pwd)

expect() { [ "$2" = "$3" ] || fail "$1: got [$2], want [$3]"; }
export FAKE_AGENT_LOG=$engine_logs/agent.log FAKE_SUMMARY_LOG=$engine_logs/summary.log
export FAKE_SUMMARY_SCRIPT=$scratch/summary.json
private_tmux_rounds "troubleshoot-$$"
write_onboarded_config "$all_features_off"
config=$TV_CONFIG_DIR/config.json
logs=$XDG_DATA_HOME/Quobel/Logs
mkdir -p "$logs"
{ for i in $(seq 1 250); do echo "app line $i"; done; } >"$logs/Quobel.log"

# The one-shot stand-ins go where the program search looks before PATH, whose `claude` is the
# session agent that launch and follow-up start in tmux.
oneshot=$HOME/.local/bin
mkdir -p "$oneshot"
install_stand_in "$fakes/fake_summary_agent.py" claude "$oneshot"
install_stand_in "$fakes/fake_summary_agent.py" codex "$oneshot"
summary_script() { printf '%s' "$1" >"$FAKE_SUMMARY_SCRIPT.new" && mv "$FAKE_SUMMARY_SCRIPT.new" "$FAKE_SUMMARY_SCRIPT"; }
harness() { jq --arg h "$1" '.agent_harness = $h' "$config" >"$config.new" && mv "$config.new" "$config"; }
last_run() { tail -n 1 "$FAKE_SUMMARY_LOG" | jq -c "$1"; }

"$bin" daemon --port 0 >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || { fail "the service did not start"; exit 1; }
api=http://127.0.0.1:$port
post() { person_curl -s -X POST -H 'Content-Type: application/json' --data-binary "$2" "$api$1"; }
curl -sN "$api/progress" >"$scratch/events" &
events_pid=$! hang_pid=
trap 'kill $events_pid $hang_pid 2>/dev/null; tmux kill-server 2>/dev/null; cleanup' EXIT

# --- summarise ---
# An agent that never answers, left to the 90-second limit while the rest runs.
summary_script '{"hang": true}'
post /troubleshoot/summarise '{}' >"$scratch/hang.reply" &
hang_pid=$!
wait_for 30 grep -qs hanging "$FAKE_SUMMARY_LOG" || fail "the hanging agent did not start"
# Its pids are those of the agents' sandbox, a process namespace of its own: what must end is
# every process in that namespace.
hanging_ns=$(grep hanging "$FAKE_SUMMARY_LOG" | jq -r '.pidns')
[ "$hanging_ns" != "$(readlink "/proc/$pid/ns/pid")" ] || fail "the summary ran outside the agents' sandbox"
# A process's start time (clock ticks after boot): with its pid, it names that one process.
started_at() { sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f20; }
# The namespace's processes now, each by its pid and start time. Once the namespace is gone its
# number is given to the next one made, another test's sandbox on a busy machine: what must end
# is these processes, not whatever lies in a namespace of that number later.
hanging=$(for p in /proc/[0-9]*; do
  [ "$(readlink "$p/ns/pid" 2>/dev/null)" = "$hanging_ns" ] && echo "${p#/proc/} $(started_at "${p#/proc/}")"
done)
[ -n "$hanging" ] || fail "no process of the hanging agent was found"
in_hanging_ns() {
  local p start
  while read -r p start; do
    [ -n "$p" ] && [ "$(started_at "$p")" = "$start" ] && ! grep -qs '^State:.*Z' "/proc/$p/status" && return 0
  done <<<"$hanging"
  return 1
}

summary_script "$(jq -nc '{stdout: "## Cause\r\n- the **photo** worker `retried`\r\n"}')"
got=$(post /troubleshoot/summarise '{"prompt_preamble": "  the map is blank  "}')
expect "markdown" "$(jq -c '[.ok, .summary, (.took_ms | type), keys]' <<<"$got")" \
  '[true,"Cause\n• the photo worker retried","number",["ok","summary","took_ms"]]'
expect "claude argv" "$(last_run '[(.argv | length), .argv[1:4], .stdin_null]')" \
  '[5,["--print","--permission-mode","plan"],true]'
expect "claude folder" "$(tail -n 1 "$FAKE_SUMMARY_LOG" | jq -r .cwd)" "$(readlink "/proc/$pid/cwd")"
prompt=$(last_run '.argv[4]' | jq -r .)
grep -qF $'## What the person said went wrong\nthe map is blank\n' <<<"$prompt" || fail "the description is not trimmed"
grep -qF $'## App log (last ~200 lines)\n```\napp line 51\n' <<<"$prompt" || fail "the app log is not its last 200 lines"
grep -qF 'app line 50' <<<"$prompt" && fail "the app log holds more than 200 lines"
grep -qF "(NO LOG FILE at $logs/daemon.log" <<<"$prompt" || fail "the missing daemon log has no notice"
case "$prompt" in *'a customer'"'"'s own words and figures are not.') ;; *) fail "the prompt's end: ${prompt: -80}" ;; esac

post /troubleshoot/summarise '{}' >/dev/null
grep -qF $'## What the person said went wrong\n(the user did not describe the problem)\n' <<<"$(last_run '.argv[4]' | jq -r .)" ||
  fail "no description is not said so"
for answer in '  \n\t ' '**'; do
  summary_script "$(jq -nc --arg out "$(printf "$answer")" '{stdout: $out}')"
  expect "empty [$answer]" "$(post /troubleshoot/summarise '{}')" \
    '{"error":"Claude Code returned nothing.","ok":false,"reason":"empty"}'
done
summary_script '{"stdout": "**\n##"}'
expect "a line break left" "$(post /troubleshoot/summarise '{}' | jq -c .summary)" '"\n"'
summary_script '{"stderr": "  boom: not signed in \n", "exit": 3}'
expect "failure" "$(post /troubleshoot/summarise '{}')" '{"error":"boom: not signed in","ok":false,"reason":"failed"}'
grep -qF 'troubleshoot summarise failed: boom: not signed in' "$scratch/err" || fail "the failure was not logged"
summary_script '{"exit": 1}'
expect "silent failure" "$(post /troubleshoot/summarise '{}' | jq -r .error)" "Claude Code exited with an error."

harness codex
summary_script '{"stdout": "Nothing in these logs explains it.\n"}'
expect "codex" "$(post /troubleshoot/summarise '{}' | jq -c '[.ok, .summary]')" '[true,"Nothing in these logs explains it."]'
expect "codex argv" "$(last_run '[(.argv | length), .argv[1:7], .stdin_null, (.cwd | endswith("/agent-cwd"))]')" \
  '[8,["exec","--skip-git-repo-check","-s","read-only","-c","windows.sandbox=\"unelevated\""],true,true]'
summary_script '{"exit": 2}'
expect "codex failure" "$(post /troubleshoot/summarise '{}' | jq -r .error)" "Codex exited with an error."
rm "$oneshot/codex"
expect "no codex" "$(post /troubleshoot/summarise '{}')" '{"error":"Codex is not installed.","ok":false,"reason":"missing"}'
expect "no codex to follow up" "$(post /troubleshoot/follow-up '{"follows_report": "r0"}' | jq -c '[.reason, .error]')" \
  '["missing","Codex is not installed."]'
harness claude

# --- launch ---
# From here `claude` is the session agent on PATH, and neither log exists.
rm "$oneshot/claude" "$logs/Quobel.log"
got=$(post /troubleshoot/launch '{"prompt_preamble": "   "}')
expect "launch reply" "$(jq -c 'keys' <<<"$got")" '["ok","session_name"]'
session=$(jq -r .session_name <<<"$got")
[[ "$session" == qbl-troubleshoot-v* ]] || fail "launch session name: $got"
tmux has-session -t "=$session" 2>/dev/null || fail "no tmux session $session"
started_prompt() { grep -F "$1" "$FAKE_AGENT_LOG" | head -n 1 | jq -r '.argv[-1]'; }
wait_for 60 grep -qF "troubleshoot session" "$FAKE_AGENT_LOG" || fail "the troubleshooting agent did not start"
prompt=$(started_prompt "troubleshoot session")
expect "notices" "$(grep -oF '(NO LOG FILE at ' <<<"$prompt" | wc -l)" 2
grep -qF $'## User\'s note\n(user did not write a specific problem description)\n' <<<"$prompt" || fail "the blank note"
grep -qE '^It is [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+\+00:00\.$' <<<"$prompt" || fail "the time line: $(head -n 1 <<<"$prompt")"
grep -qF "\`$scratch/vault/troubleshoot-" <<<"$prompt" || fail "the report file is not in the vault"
wait_for 30 grep -qF "data: {\"event\":\"troubleshoot-spawned\",\"payload\":{\"name\":\"$session\"}}" "$scratch/events" || fail "no troubleshoot-spawned event for $session"
grep -qF 'event: troubleshoot-spawned' "$scratch/events" || fail "the event's name"

# --- follow-up ---
# The person's key and their stamp over a follow-up's OK, as the app makes them when the person
# ticks the follow-up; without it the route starts nothing and grants nothing.
key=$XDG_DATA_HOME/Quobel/private/person-stamp.key
mkdir -p -m 700 "$(dirname "$key")"
(umask 077 && head -c 32 /dev/urandom >"$key")
follow_stamp() {
  python3 -c 'import hashlib, hmac, sys
print(hmac.new(open(sys.argv[1], "rb").read(), ("report-follow-up\n" + sys.argv[2]).encode(), hashlib.sha256).hexdigest())' \
    "$key" "$1"
}
for body in '{}' '{"follows_report": "  "}' '{"prompt_preamble": "x", "follows_report": null}'; do
  expect "no report [$body]" "$(post /troubleshoot/follow-up "$body")" \
    '{"error":"No report to follow up.","ok":false,"reason":"invalid"}'
done
approval() { post /troubleshoot/follow-up/approval "{\"follows_report\": \"$1\"}"; }
refused='{"error":"no follow-up was asked for this report","ok":false}'
expect "approval before" "$(approval r1)" "$refused"
for stamp in "" "$(follow_stamp r2)" "0000"; do
  expect "unstamped follow-up [$stamp]" "$(post /troubleshoot/follow-up "{\"follows_report\": \"r1\", \"stamp\": \"$stamp\"}")" \
    '{"error":"The person'"'"'s OK for this follow-up did not verify.","ok":false,"reason":"unapproved"}'
done
expect "approval after refusals" "$(approval r1)" "$refused"
got=$(post /troubleshoot/follow-up "{\"follows_report\": \" r1 \", \"screen\": \"  \", \"stamp\": \"$(follow_stamp r1)\"}")
follow=$(jq -r .session_name <<<"$got")
[[ "$follow" == qbl-report-follow-up-v* ]] || fail "follow-up session name: $got"
wait_for 30 grep -qF "\"payload\":{\"follows_report\":\"r1\",\"name\":\"$follow\"}}" "$scratch/events" ||
  fail "no troubleshoot-spawned event for the follow-up"
grep -qF "report follow-up for r1 started: $follow" "$scratch/err" || fail "the follow-up was not logged"
wait_for 60 grep -qF "follow-up diagnosis session" "$FAKE_AGENT_LOG" || fail "the follow-up agent did not start"
prompt=$(started_prompt "follow-up diagnosis session")
grep -qF 'sent a problem report from the app, and ticked' <<<"$prompt" || fail "the blank screen is not the app"
grep -qF $'\n   Follow-up to report r1 (Claude Code, on the reporter\'s machine):\n' <<<"$prompt" || fail "the first line"
grep -qF '`follows_report` = "r1"' <<<"$prompt" || fail "the trimmed reference for submit_bug_report"
grep -qF $'## What the person wrote\n(the person did not describe the problem)\n' <<<"$prompt" || fail "no description"
expect "first use" "$(approval ' r1 ')" '{"ok":true}'
expect "the retry" "$(approval r1)" '{"ok":true}'
expect "a third" "$(approval r1)" "$refused"
# The OK is spent as it starts the follow-up: the same stamp starts none again, grants nothing.
expect "the OK used again" "$(post /troubleshoot/follow-up "{\"follows_report\": \"r1\", \"stamp\": \"$(follow_stamp r1)\"}")" \
  '{"error":"This follow-up was started already: the person'"'"'s OK for it is used.","ok":false,"reason":"spent"}'
expect "no approval from it" "$(approval r1)" "$refused"
expect "another report" "$(approval r2)" "$refused"

# --- the hanging agent, ended at the limit ---
wait "$hang_pid"
hang_pid=
expect "timeout" "$(cat "$scratch/hang.reply")" \
  '{"error":"Claude Code did not answer within 90 seconds.","ok":false,"reason":"timeout"}'
# Ended once the reply is out; on a loaded machine the last of them may take a while to go.
for _ in $(seq 1 1200); do in_hanging_ns || break; sleep 0.05; done
in_hanging_ns && fail "a process of the hanging agent is still running"
stop_daemon
exit $((failures > 0))
