#!/usr/bin/env bash
# Runs `quobeld daemon` on a temporary vault configured for the Codex CLI, with the stand-in
# session agent linked as `codex` (signed in) and real tmux on a private server, and a held
# weekly round that is due: the questions watcher starts it again as a Codex round. The stand-in
# must see the sandboxed command with its `-c` overrides (the writable roots led by the
# sentinel's folder, never the configuration folder; of the vault's MCP servers only the
# service's own), the folder-trust question answered, Codex's config.toml of the app's own Codex
# home trusting the vault (the person's signed-in CODEX_HOME untouched) and the skills copied
# where Codex reads them, kept out of git.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"
fakes=$(cd "$(dirname "$0")/../common/fakes" && pwd)
bindir=$(cd "$(dirname "$bin")" && pwd)

export TMUX_TMPDIR=$scratch/tmux PATH=$scratch/bin:/usr/bin:/bin QUOBEL_TMUX_SOCKET=qbl-codex-$$
export CODEX_HOME=$HOME/.codex FAKE_AGENT_LOG=$engine_logs/agent.jsonl FAKE_AGENT_SCENARIO=$scratch/scenario.json
tmux() { command tmux -L "$QUOBEL_TMUX_SOCKET" "$@"; }
mkdir -p "$TMUX_TMPDIR" "$scratch/bin" "$CODEX_HOME"
install_stand_in "$fakes/fake_session_agent.py" codex "$scratch/bin"
echo '{"OPENAI_API_KEY": "sk-test"}' >"$CODEX_HOME/auth.json"
echo '{"screens": [{"name": "codex trust", "text": "Do you trust this folder?\n\n› 1. Yes, trust and continue\n  2. No, quit"}]}' \
  >"$FAKE_AGENT_SCENARIO"
cleanup_tmux() { tmux kill-server 2>/dev/null; cleanup; }
trap cleanup_tmux EXIT
write_onboarded_config '"agent_harness": "codex", "agent_harness_chosen": true'

vault=$scratch/vault
mkdir -p "$vault/.quobel" "$vault/.claude/skills/bank"
git init -q "$vault"
echo '{"acceptedAt": "2026-12-18T10:00:00Z"}' >"$vault/.quobel/browser-handover.json"
echo '# Bank' >"$vault/.claude/skills/bank/SKILL.md"
echo token >"$scratch/secret"
ln -s "$scratch/secret" "$vault/.claude/skills/bank/token"
cat >"$vault/.mcp.json" <<JSON
{"mcpServers": {"files": {"command": "node", "args": ["s.js"]},
                "tools": {"command": "$bindir/quobeld", "args": ["mcp-server"], "env": {"QB_TRACE": "1"}}}}
JSON

cache=$XDG_DATA_HOME/Quobel/Cache/vaults/$(printf '%s' "$vault" | tr '/' '_')
mkdir -p "$cache"
echo '[{"cadence":"weekly","period":null,"map":null,"reason":"signed_out","line":"x","since":"2026-01-01T10:00:00+00:00","attempts":0,"next_try":0}]' >"$cache/held-rounds.json"

"$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || fail "the service did not start"

started() { grep -q '"argv"' "$FAKE_AGENT_LOG" 2>/dev/null; }
wait_for 90 started || fail "no Codex round started: $(tmux list-sessions 2>&1)"
answered() { grep -qF '{"screen": "codex trust", "keys": "\r"}' "$FAKE_AGENT_LOG"; }
wait_for 60 answered || fail "the folder-trust question was not answered: $(tmux capture-pane -p -t "$(tmux list-sessions -F '#{session_name}' | head -n 1)")"

python3 - "$FAKE_AGENT_LOG" "$bindir" "$TV_CONFIG_DIR" "$scratch/bin/codex" <<'PY' || fail "the Codex command is not as it should be"
import json, sys
log, bindir, config_dir, codex = sys.argv[1:]
start = next(r for r in map(json.loads, open(log)) if "argv" in r)
argv, env = start["argv"], start["env"]
problems = []
def check(ok, what):
    if not ok: problems.append(what)
check(argv[:5] == [codex, "-s", "workspace-write", "-a", "never"], "head %r" % argv[:5])
overrides = [argv[i + 1] for i in range(len(argv) - 1) if argv[i] == "-c"]
check(overrides[:3] == ["project_doc_fallback_filenames=['CLAUDE.md']", "windows.sandbox='unelevated'",
                        "sandbox_workspace_write.network_access=true"], "fixed overrides %r" % overrides[:3])
sentinel = env.get("TV_COMPLETION_SENTINEL", "")
check(sentinel.endswith("/done"), "sentinel %r" % sentinel)
check(env.get("TV_UNATTENDED_SESSION") == "1", "unattended marker")
roots = overrides[3]
check(roots.startswith("sandbox_workspace_write.writable_roots=['" + sentinel.rsplit("/", 1)[0] + "',"), roots)
check("'" + config_dir + "'" not in roots, "the configuration folder is writable: " + roots)
own = bindir + "/quobeld"
check(overrides[4:] == ["mcp_servers.tools.command='%s'" % own, "mcp_servers.tools.args=['mcp-server']",
                        "mcp_servers.tools.env={QB_TRACE='1',TV_COMPLETION_SENTINEL='%s',TV_UNATTENDED_SESSION='1'}" % sentinel,
                        "mcp_servers.tools.default_tools_approval_mode='approve'"], "servers %r" % overrides[4:])
check(argv[-1].endswith("This lets Quobel detect that the run finished and clean up the background session.")
      and "    touch '%s'\n" % sentinel in argv[-1], "prompt %r" % argv[-1][-200:])
check(start["cwd"] == json.load(open(config_dir + "/config.json"))["tavrin_path"], "cwd " + start["cwd"])
if problems:
    print("\n".join(problems), file=sys.stderr)
    sys.exit(1)
PY

grep -qF "codex: MCP server files is not the app's own — skipped" "$scratch/err" || fail "no warning for the planted server"
wait_for 60 grep -qF "with 2 MCP server(s)" "$scratch/err" || fail "the closing line does not count both servers"
expected=$(printf '[projects."%s"]\ntrust_level = "trusted"' "$(cd "$vault" && pwd -P)")
# In the app's own Codex home, never the person's CODEX_HOME.
[ "$(cat "$engines/codex/round/config.toml")" = "$expected" ] || fail "config.toml: $(cat "$engines/codex/round/config.toml")"
[ ! -e "$CODEX_HOME/config.toml" ] || fail "the person's own config.toml was written"
[ "$(cat "$vault/.agents/skills/bank/SKILL.md")" = "# Bank" ] || fail "the skills were not copied"
[ -e "$vault/.agents/skills/bank/token" ] && fail "a link in the skills was copied"
[ "$(grep -cxF '/.agents/' "$vault/.git/info/exclude")" = 1 ] || fail "exclude: $(cat "$vault/.git/info/exclude")"
tmux list-sessions -F '#{session_name}' | grep -q '^qbl-dreamer-weekly-v[0-9a-f]\{8\}-' || fail "no weekly session in tmux"

kill -TERM "$pid"
wait_exit 30
[ "$rc" -eq 124 ] && fail "the service did not stop"

[ "$failures" -eq 0 ] && echo "codex round: all checks passed"
exit $((failures > 0))
