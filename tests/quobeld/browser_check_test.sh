#!/usr/bin/env bash
# Runs `quobeld daemon` on a temporary vault with Debian's headless chromium on the automation
# port, the stand-in `browser-automation` telling that port, and the stand-in session agent as
# `claude` in real tmux on a private server, writing the report each check's scenario chose.
# POST /verify/browser must answer each report's verdict, the progress route must show the
# stages with the session and its last line, a check's session must be gone once it answered
# (an older one's too), the checks that cannot start must say why, and stopping the service must
# end this vault's check sessions and no other vault's. The check's session is a round with a
# space of its own (16 MiB): its report folder is a folder of it, so what it writes there never
# reaches the person's disk, and the report is read from there.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"
fakes=$(cd "$(dirname "$0")/../common/fakes" && pwd)

export TMUX_TMPDIR=$scratch/tmux PATH=$scratch/bin:/usr/bin:/bin QUOBEL_TMUX_SOCKET=qbl-browser-$$
# The service takes node and browser-automation from the system's program folders only: stood in.
export QUOBEL_PROGRAM_DIRS=$scratch/bin:/usr/bin:/bin
export XDG_RUNTIME_DIR=$scratch/run FAKE_AGENT_LOG=$engine_logs/agent.jsonl FAKE_AGENT_SCENARIO=$scratch/scenario.json
export FAKE_BA_RECORD=$scratch/ba.log
tmux() { command tmux -L "$QUOBEL_TMUX_SOCKET" "$@"; }
mkdir -p "$TMUX_TMPDIR" "$scratch/bin" "$scratch/gates"
chmod 700 "$scratch"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
install_stand_in "$fakes/fake_session_agent.py" claude "$scratch/bin"
install_stand_in "$fakes/engine_check/node" node "$scratch/bin"
# The tool tells the port only once the test has seen the check start looking: a latch, so the
# progress poll cannot miss that stage.
install_stand_in "$fakes/browser-automation" browser-automation "$scratch/tools"
cat >"$scratch/bin/browser-automation" <<SH
#!/bin/sh
if [ "\$1" = port ]; then
  i=0
  while [ ! -e "$scratch/gates/looking" ] && [ \$i -lt 200 ]; do sleep 0.05; i=\$((i + 1)); done
fi
exec "$scratch/tools/browser-automation" "\$@"
SH
chmod +x "$scratch/bin/browser-automation"
signed_in='{"hasCompletedOnboarding": true, "oauthAccount": {"emailAddress": "ana@example.com"}}'
echo "$signed_in" >"$HOME/.claude.json"

chrome_pid=
cleanup_all() {
  [ -n "$chrome_pid" ] && end_own "" "$chrome_pid"
  tmux kill-server 2>/dev/null
  cleanup
}
trap cleanup_all EXIT
cdp=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
export FAKE_BA_PORT=$cdp
# Its own temporary folder too: a browser that is ended leaves its singleton folder there.
mkdir -p "$scratch/chrome-tmp"
TMPDIR="$scratch/chrome-tmp" chromium --headless --no-sandbox --disable-gpu --remote-debugging-port="$cdp" \
  --user-data-dir="$scratch/chrome" about:blank >"$scratch/chrome.log" 2>&1 &
chrome_pid=$!
cdp_answers() { curl -sf "http://127.0.0.1:$cdp/json/version" >/dev/null; }
for _ in $(seq 1 300); do cdp_answers && break; sleep 0.1; done
cdp_answers || fail "chromium does not answer on $cdp: $(tail -n 5 "$scratch/chrome.log")"

write_onboarded_config "$all_features_off"', "round_layer_mb": 16'
vault=$scratch/vault
consented_vault
tag=$(python3 -c 'import sys
h = 0xcbf29ce484222325
for b in sys.argv[1].encode(): h = ((h ^ b) * 0x100000001b3) & 0xffffffffffffffff
print("v%08x" % (((h >> 32) ^ h) & 0xffffffff))' "$vault")

# scenario <report json> [<file the agent waits for>] [<command its tools run first>]: what the
# next session's agent does.
scenario() {
  python3 - "$1" "${2:-}" "${3:-}" >"$FAKE_AGENT_SCENARIO" <<'PY'
import json, sys
report = {"lines": ["⏺ Reading the browser-automation skill file first",
                    "⏺ Tried goto on the check page and read it back"], "json": sys.argv[1]}
if sys.argv[2]:
    report["after"] = sys.argv[2]
print(json.dumps({"report": report, **({"run": [sys.argv[3]]} if sys.argv[3] else {})}))
PY
}
reports=$XDG_RUNTIME_DIR/tavrin-sessions/browser-reports
check() { curl -s -X POST "http://127.0.0.1:$port/verify/browser" -H 'Content-Type: application/json' -d "${1:-}"; }
progress() { curl -s "http://127.0.0.1:$port/verify/browser/progress"; }
field() { python3 -c 'import json, sys; v = json.loads(sys.argv[1]).get(sys.argv[2]); print("" if v is None else v)' "$1" "$2"; }
port_calls() { grep -cx port "$FAKE_BA_RECORD" 2>/dev/null; }
check_sessions() { tmux list-sessions -F '#{session_name}' 2>/dev/null | grep browser-verify; }

# A session an earlier check left behind.
tmux new-session -d -s "qbl-browser-verify-$tag-100" sleep 600

"$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || fail "the service did not start"

# 1. A report that it works, while the progress is watched: looking, starting, then driving
# with the session and its last line, and only then does the agent write its report.
scenario '{"ok": true, "message": "Browser automation is working", "detail": "installed 0.7.3", "cli_version": "0.7.3"}' \
  "$scratch/gates/report" \
  "dd if=/dev/zero of=$reports/fill.bin bs=1M count=32 2>&1 | grep -o 'No space left on device' | head -n 1; rm -f $reports/fill.bin"
(
  while :; do
    p=$(progress)
    echo "$p" >>"$scratch/progress.log"
    case $p in *'"stage_key":"verify_stage_looking"'*) touch "$scratch/gates/looking" ;; esac
    case $p in *'"stage_key":"verify_stage_driving"'*'"last_line":"Tried goto on the check page and read it back"'*)
      touch "$scratch/gates/report"; break ;; esac
    sleep 0.05
  done
) &
poller=$!
reply=$(check '{"locale": "en_US"}')
end_own "" "$poller"
[ "$(field "$reply" key)" = verify_browser_works ] || fail "works: $reply"
[ "$(field "$reply" ok)" = True ] || fail "works, ok: $reply"
[ "$(field "$reply" model)" = 0.7.3 ] || fail "works, model: $reply"
[ "$(field "$reply" text)" = "installed 0.7.3" ] || fail "works, text: $reply"
for stage in verify_stage_looking verify_stage_starting verify_stage_driving; do
  grep -qF "\"stage_key\":\"$stage\"" "$scratch/progress.log" || fail "the progress never showed $stage"
done
session=$(grep -o '"session":"qbl-browser-verify-[^"]*"' "$scratch/progress.log" | head -n 1 | cut -d'"' -f4)
[[ "$session" == qbl-browser-verify-$tag-* ]] || fail "no check session in the progress: $session"
after=$(progress)
[ "$(field "$after" running)" = False ] || fail "still running: $after"
[ "$(field "$after" session)" = "$session" ] || fail "the session name went: $after"
[ -z "$(field "$after" last_line)" ] || fail "a last line after the end: $after"
[ -z "$(check_sessions)" ] || fail "check sessions left: $(check_sessions)"
grep -qF "browser verify: reaping abandoned session qbl-browser-verify-$tag-100" "$scratch/err" ||
  fail "the earlier session was not reaped"
[ "$(port_calls)" = 2 ] || fail "works: $(port_calls) port checks"
grep -qF "verify browser: passed in" "$scratch/err" || fail "no step log line"
# The report went to this account's private session folder under a name nobody could guess.
reported=$(python3 -c 'import json, sys
print([r for r in map(json.loads, open(sys.argv[1])) if "reported" in r][-1]["reported"])' "$FAKE_AGENT_LOG")
[[ "$reported" =~ ^$XDG_RUNTIME_DIR/tavrin-sessions/browser-reports/browser-verify-[0-9]+-[0-9]+-[0-9a-f]{16}\.json$ ]] ||
  fail "report path: $reported"
[ -e "$reported" ] && fail "the report was left behind"
filled=$(jq -rs 'map(select(.ran and (.ran | contains("fill.bin")))) | last | .out // empty' "$FAKE_AGENT_LOG")
[ "$filled" = "No space left on device" ] || fail "the session's report folder is not its space of 16 MiB: [$filled]"

# 2. A plain failure: the session's screen is the supporting text.
scenario '{"ok": false}'
reply=$(check)
[ "$(field "$reply" key)" = verify_browser_not_verified ] || fail "not verified: $reply"
[[ "$(field "$reply" text)" == *"Tried goto on the check page"* ]] || fail "not verified, text: $reply"
[ "$(port_calls)" = 3 ] || fail "not verified: $(port_calls) port checks"

# 3. "ok" as a string is no pass: no second port check.
scenario '{"ok": "true"}'
reply=$(check)
[ "$(field "$reply" key)" = verify_browser_not_verified ] || fail "ok string: $reply"
[ "$(port_calls)" = 4 ] || fail "ok string: $(port_calls) port checks"

# 4. The browser is gone before the report: nothing was there to have done it.
end_own "" "$chrome_pid"
wait "$chrome_pid" 2>/dev/null
chrome_pid=
scenario '{"ok": true}'
reply=$(check)
[ "$(field "$reply" key)" = verify_browser_port_free ] || fail "port free: $reply"
[ "$(field "$reply" error)" = "nothing is answering on the automation port after a pass" ] || fail "port free: $reply"

# 5. The checks that stop before any session.
rm "$scratch/bin/claude"
reply=$(check)
[ "$(field "$reply" key)" = verify_browser_engine_missing ] || fail "no claude: $reply"
[ "$(field "$reply" skipped)" = True ] || fail "no claude, skipped: $reply"
install_stand_in "$fakes/fake_session_agent.py" claude "$scratch/bin"
# Signed out in the app (the sign-in the app holds, which it took from the person's at first).
held=$engines/sign-in/claude/.claude.json
echo '{"hasCompletedOnboarding": true}' >"$held"
reply=$(check)
[ "$(field "$reply" key)" = verify_browser_waiting_signin ] || fail "signed out: $reply"
echo "$signed_in" >"$held"
sed "s|\"tavrin_path\": \"$vault\"|\"tavrin_path\": \"$scratch/gone\"|" "$TV_CONFIG_DIR/config.json" >"$scratch/moved.json"
cp "$TV_CONFIG_DIR/config.json" "$scratch/config.keep"
mv "$scratch/moved.json" "$TV_CONFIG_DIR/config.json"
reply=$(check)
[ "$(field "$reply" key)" = verify_browser_no_vault ] || fail "no vault: $reply"
cp "$scratch/config.keep" "$TV_CONFIG_DIR/config.json.new" && mv "$TV_CONFIG_DIR/config.json.new" "$TV_CONFIG_DIR/config.json"

# 6. Stopping the service ends this vault's check sessions and leaves another vault's.
tmux new-session -d -s "qbl-browser-verify-$tag-200" sleep 600
tmux new-session -d -s "qbl-browser-verify-v00000000-200" sleep 600
kill -TERM "$pid"
wait_exit 30
[ "$rc" -eq 124 ] && fail "the service did not stop"
[ "$(check_sessions)" = "qbl-browser-verify-v00000000-200" ] || fail "after the stop: $(check_sessions)"

[ "$failures" -eq 0 ] && echo "browser check: all checks passed"
exit $((failures > 0))
