#!/usr/bin/env bash
# Runs `quobeld daemon` on a temporary vault whose person gave consent, with the stand-in session
# agent as `claude` and `codex` and real tmux on a private server, and checks that the sweeper
# reads each round's pane as the engine that round runs draws it, not as the configured engine:
# rounds started as Codex and as Claude Code, the configuration then switched to the other
# engine, each round then drawing its own engine's sign-in screen (ended and held) or the other
# engine's (left running).
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"
fakes=$(cd "$(dirname "$0")/../common/fakes" && pwd)

export TMUX_TMPDIR=$scratch/tmux PATH=$scratch/bin:$PATH QUOBEL_TMUX_SOCKET=qbl-engines-$$
export CODEX_HOME=$scratch/home/.codex FAKE_AGENT_LOG=$engine_logs/agent.jsonl FAKE_AGENT_SCENARIO=$scratch/scenario.json
tmux() { command tmux -L "$QUOBEL_TMUX_SOCKET" "$@"; }
mkdir -p "$TMUX_TMPDIR" "$scratch/bin" "$CODEX_HOME"
install_stand_in "$fakes/fake_session_agent.py" claude "$scratch/bin"
install_stand_in "$fakes/fake_session_agent.py" codex "$scratch/bin"
echo '{"hasCompletedOnboarding": true}' >"$HOME/.claude.json"
echo '{"OPENAI_API_KEY": "sk-test"}' >"$CODEX_HOME/auth.json"
trap cleanup_rounds EXIT
# engine <claude|codex>: the configured engine, as the app writes it.
engine() { write_onboarded_config "$all_features_off, \"agent_harness\": \"$1\", \"agent_harness_chosen\": true"; }

vault=$scratch/vault
mkdir -p "$vault/.quobel"
echo '{"acceptedAt": "2026-12-18T10:00:00Z"}' >"$vault/.quobel/browser-handover.json"
cache=$XDG_DATA_HOME/Quobel/Cache/vaults/$(printf '%s' "$vault" | tr '/' '_')
claude_login=$'Select login method:\n\n ❯ 1. Claude account with subscription\n   2. Anthropic Console account\n   3. 3rd-party platform'
codex_login=$'  Sign in with ChatGPT to use Codex as part of your paid plan\n\n> 1. Sign in with ChatGPT\n  2. Provide your own API key\n\n  Press Enter to continue'

engine codex
"$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || { fail "the service did not start"; exit 1; }
api=http://127.0.0.1:$port
trigger() { curl -s --max-time 60 -X POST -H 'Content-Type: application/json' --data-binary "$1" "$api/dreamer/trigger"; }
session_of() { tmux list-sessions -F '#{session_name}' 2>/dev/null | grep "^qbl-dreamer-$1-"; }
alive() { tmux has-session -t "=$1:" 2>/dev/null; }
gone() { ! alive "$1"; }
# round <cadence> <screen> <after>: a round of the configured engine whose agent draws <screen>
# once the file <after> exists.
round() {
  jq -n --arg text "$2" --arg after "$3" '{screens: [{name: "shown", text: $text, after: $after}]}' >"$FAKE_AGENT_SCENARIO"
  [ "$(trigger "{\"cadence\": \"$1\"}" | jq -r .outcome)" = started ] || fail "no $1 round started: $(tail -n 5 "$scratch/err")"
  # The stand-in reads its scenario before its start record.
  wait_for 30 grep -qF "qbl-dreamer-$1-" "$FAKE_AGENT_LOG" || fail "the $1 round's agent did not start"
}
held() { jq -c '[.[] | select(.cadence != "narrative") | [.cadence, .reason]]' "$cache/held-rounds.json" 2>/dev/null; }
shows() { tmux capture-pane -p -t "=$1:" 2>/dev/null | grep -qF "$2"; }
tag=$(python3 -c 'import sys
h = 0xcbf29ce484222325
for b in sys.argv[1].encode(): h = ((h ^ b) * 0x100000001b3) & 0xffffffffffffffff
print("v%08x" % (((h >> 32) ^ h) & 0xffffffff))' "$vault")
# probe_once <n>: returns once a sweep has ended a round made here that records Codex and shows
# Codex's sign-in screen. That sweep may still be reading the sessions listed after it.
probe_once() {
  local name=qbl-dreamer-narrative-$tag-$(($(date +%s) + $1))
  jq -n --arg text "$codex_login" '{screens: [{name: "probe", text: $text}]}' >"$scratch/probe.json"
  tmux new-session -d -s "$name" -x 150 -y 40 /usr/bin/env FAKE_AGENT_SCENARIO="$scratch/probe.json" "$scratch/bin/codex"
  tmux set-option -t "=$name:" @qbl-engine codex
  wait_for 30 shows "$name" "Sign in with ChatGPT" || fail "the probe did not draw its screen"
  wait_for 60 gone "$name" || fail "no sweep ended the probe"
}
# probe <n>: returns once a whole sweep has run after the call. A sweep reads the sessions in
# name order, so the one that ends a first probe may not yet have reached a round named after
# it; a second probe, made once the first is gone, is listed only by a later sweep, which starts
# when that one is done.
probe() {
  probe_once "$1"
  probe_once "$(($1 + 10))"
}

# Two Codex rounds, then two Claude Code rounds; each engine's pair then shows a sign-in screen
# once the other engine is configured.
round weekly "$codex_login" "$scratch/claude-configured"
round monthly "$claude_login" "$scratch/claude-configured"
engine claude
round detective "$claude_login" "$scratch/codex-configured"
round biography "$codex_login" "$scratch/codex-configured"
weekly=$(session_of weekly) monthly=$(session_of monthly) detective=$(session_of detective) biography=$(session_of biography)
expect_engine() { [ "$(tmux show-options -v -t "=$1:" @qbl-engine 2>/dev/null)" = "$2" ] || fail "$1 does not record $2"; }
expect_engine "$weekly" codex
expect_engine "$detective" claude

# round      engine  configured  drawn                  fate
# weekly     Codex   Claude      Codex's sign-in        ended, held signed out
# monthly    Codex   Claude      Claude's sign-in text  left running (Codex never draws it)
# detective  Claude  Codex       Claude's sign-in       ended, held signed out
# biography  Claude  Codex       Codex's sign-in text   left running
# drawn <session> <text>: the round shows its screen, or a sweep has already ended it for it.
drawn() { shows "$1" "$2" || gone "$1"; }
touch "$scratch/claude-configured"
wait_for 30 shows "$monthly" "Select login method" || fail "the monthly round did not draw its screen"
wait_for 30 drawn "$weekly" "Sign in with ChatGPT" || fail "the weekly round did not draw its screen"
probe 1
gone "$weekly" || fail "the Codex round's own sign-in screen did not end it while Claude Code is configured"
alive "$monthly" || fail "Claude Code's sign-in text ended a Codex round"
[ "$(held)" = '[["weekly","signed_out"]]' ] || fail "held rounds: $(held)"
engine codex
touch "$scratch/codex-configured"
wait_for 30 shows "$biography" "Sign in with ChatGPT" || fail "the biography round did not draw its screen"
wait_for 30 drawn "$detective" "Select login method" || fail "the detective round did not draw its screen"
probe 2
gone "$detective" || fail "the Claude Code round's own sign-in screen did not end it while Codex is configured"
alive "$biography" || fail "Codex's sign-in text ended a Claude Code round"
alive "$monthly" || fail "the Codex round on Claude Code's text was ended later"
[ "$(held)" = '[["weekly","signed_out"],["detective","signed_out"]]' ] || fail "held rounds: $(held)"

stop_daemon
[ "$failures" -eq 0 ] && echo "round engine reader: all checks passed"
exit $((failures > 0))
