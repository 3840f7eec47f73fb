#!/usr/bin/env bash
# Runs `quobeld daemon` with the Codex CLI chosen as agent engine and checks the one engine
# lookup: with only a `claude` stand-in on PATH a due held round is not started ("the engine's
# CLI was not found"); with a `codex` stand-in it is tried (and stays held, as this build cannot
# start rounds yet). Also checks that the agent's settings the service writes keep agents from
# writing the person's acceptance file.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"

# No engine of the machine's own may answer: PATH holds the stand-ins and the system folders.
export TMUX_TMPDIR=$scratch/tmux PATH=$scratch/bin:/usr/bin:/bin
mkdir -p "$TMUX_TMPDIR" "$scratch/bin"
printf '#!/bin/sh\nexit 0\n' >"$scratch/bin/claude" && chmod +x "$scratch/bin/claude"
echo '{}' >"$HOME/.claude.json"
write_onboarded_config '"agent_harness": "codex", "features": {"claude_code": true}'

vault=$scratch/vault
cache=$XDG_DATA_HOME/Quobel/Cache/vaults/$(printf '%s' "$vault" | tr '/' '_')
mkdir -p "$cache"
hold_weekly() {
  echo '[{"cadence":"weekly","period":null,"map":"acme","reason":"signed_out","line":"x","since":"2026-01-01T10:00:00+00:00","attempts":0,"next_try":0}]' >"$cache/held-rounds.json"
}
logged() { grep -qF "$1" "$scratch/err"; }
run_daemon() {
  "$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
  pid=$!
  wait_for_port || fail "the service did not start"
}

hold_weekly
run_daemon
wait_for 30 logged "held round weekly could not start again: the engine's CLI was not found" ||
  fail "the held round was started although the Codex CLI is missing"
logged "did not start again" && fail "a round was tried with Claude Code's program"
settings=$vault/.claude/settings.json
wait_for 30 test -s "$settings" || fail "no agent settings were written"
python3 - "$settings" "$vault/.quobel/browser-handover.json" <<'PY' || fail "the acceptance file is not closed to agents: $(cat "$settings")"
import json, sys
deny = json.load(open(sys.argv[1]))["permissions"]["deny"]
assert "Edit(/%s)" % sys.argv[2] in deny and "Write(/%s)" % sys.argv[2] in deny, deny
PY
stop_daemon

printf '#!/bin/sh\nexit 0\n' >"$scratch/bin/codex" && chmod +x "$scratch/bin/codex"
hold_weekly
run_daemon
wait_for 30 logged 'held round weekly Some("acme") did not start again' || fail "the held round was not tried with codex"
logged "the engine's CLI was not found" && fail "the codex stand-in was not found"
stop_daemon

[ "$failures" -eq 0 ] && echo "agent engine: all checks passed"
exit $((failures > 0))
