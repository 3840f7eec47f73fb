#!/usr/bin/env bash
# The agent session commands through the page bridge: `sessions_screen`, `session_start` and
# `run_liveness`. First against the stand-in service, whose scripted /dreamer/sessions replies
# hold every kind of row (a studio session without a map, a name both parked and signed out, an
# item without a name, the money round with its activity) and then a refusal; then with the
# stand-in stopped; then against the real `quobeld daemon` on an indexed bookkeeping vault, whose
# run row the liveness line follows, before and after the person's own session is started (its
# agent the stand-in of tests/common/fakes). Screenshots and replies: sessions-*.png, sessions-*.json.
# Usage: sessions_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"

# The real service's agent sessions live on a multiplexer server of this test's own.
export TMUX_TMPDIR="$work/tmux" QUOBEL_TMUX_SOCKET="qbl-sessions-$$"
mkdir -p "$TMUX_TMPDIR"
before_cleanup() { tmux -L "$QUOBEL_TMUX_SOCKET" kill-server 2>/dev/null || true; }

screens_vault bookkeeping-vault
mkdir -p "$vault/Notes/money"
printf -- '---\nrelease: r1\ncurrent_activity: " Reading March "\n---\n\n# The money round\n' > "$vault/Notes/money/round.md"
own_spawned=$(( $(date +%s) - 300 ))
# The app's own window polls the money home, which asks for the sessions too: the test sets the
# stand-in's one answer for now (DREAMER_SESSIONS_REPLY) from the named ones before each call.
export DREAMER_SESSIONS_REPLY="$work/dreamer-sessions.json" DREAMER_SESSIONS_NAMED="$work/dreamer-named.json"
replies=$(/usr/bin/python3 - "$own_spawned" "$DREAMER_SESSIONS_REPLY" "$DREAMER_SESSIONS_NAMED" <<'PY'
import json, sys
listed = {"ok": True,
          "sessions": ["qbl-studio-1", "qbl-own-7", "qbl-period-close-household-2026-05", "qbl-money-round-2026-03"],
          "parsed": [
              {"session": "qbl-studio-1", "cadence": "studio", "period": None, "map": None},
              {"session": "qbl-own-7", "cadence": None, "period": None, "map": None, "spawned_at": int(sys.argv[1])},
              {"cadence": "daily", "period": "2026-05", "map": None},
              {"session": "qbl-period-close-household-2026-05", "cadence": "period-close", "period": "2026-05",
               "map": None},
              {"session": "qbl-money-round-2026-03", "cadence": "money-round", "period": "2026-03", "map": None}],
          "limits": [
              {"session": "qbl-period-close-household-2026-05", "message": "You've hit your limit",
               "resets_at": None, "detected_at": "2026-06-01T09:00:00Z"},
              {"session": "qbl-money-round-2026-03", "message": "Usage limit reached",
               "resets_at": "2026-06-01T16:00:00Z", "detected_at": "2026-06-01T09:05:00Z"}],
          "signed_out": [{"session": "qbl-period-close-household-2026-05", "message": "Please run /login"}],
          "waiting": [], "held": [], "progress": [], "waiting_on_system": [], "completed": []}
refused = {"ok": False, "error": "Failed to list tmux sessions"}
two = dict(listed, sessions=["a", "b"], parsed=[], limits=[], signed_out=[])
json.dump({"listed": listed, "refused": refused, "two": two}, open(sys.argv[3], "w"))
json.dump({"status": 200, "body": listed}, open(sys.argv[2], "w"))
print(json.dumps({
    "dreamer_sessions_file": sys.argv[2],
    "session_start": [{"body": {"ok": True, "session": "qbl-own-7"}},
                      {"body": {"ok": False, "error": "could not read the config"}},
                      {"body": {"ok": False}}]}))
PY
)
start_stand_in_service "$replies"
start_app
run_screens "$here/sessions.mjs" stand-in "$log" "$own_spawned"

# The service goes away under the running application.
kill "$service_pid"
wait "$service_pid" 2>/dev/null || true
run_screens "$here/sessions.mjs" stopped "$log"
stop_app_and_service

screens_vault bookkeeping-vault
# The person's own session runs the stand-in agent, found on PATH as the service finds `claude`.
screens_stand_in_agent
start_service
start_app
run_screens "$here/sessions.mjs" real "$vault"
stop_app_and_service
echo "desktop sessions test passed"
