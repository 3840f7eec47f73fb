#!/usr/bin/env bash
# Runs `quobeld daemon` on a temporary vault (a git repository) with real tmux on a private
# server and the stand-in session agent copied in as `claude` and `codex` where a person's
# install puts them, and lets a round's own shell try to write what programs outside read: the
# person's git settings, login and shell start files, autostart entries, user services,
# environment files, desktop entries and the default-apps list, the app's data outside its
# private folder (the restore list, window records), the configuration (in the configuration
# folder and the vault's ".quobel"), closed folders that do not exist yet (~/.ssh, ~/.aws), the
# home folder itself, the engine's program, /etc and /usr/local/bin, the rest of /tmp, another
# session's launch script and own folder, the vault's git settings, hooks and info, a new file
# directly under its .git and its HEAD, the person's own engine folders (~/.claude with a hook in
# its settings, ~/.claude.json, $CODEX_HOME with a notify program, ~/.local/bin, Claude Code's
# versions), the vault's settings folders (.obsidian with a plug-in of its own enabled,
# .claude/settings*.json with a hook, .mcp.json with a server, .codex, .vscode), the engines the
# app installed (its programs folder), every other folder the service looks in for Claude Code's
# program (beside the service, the user folders of node, npm, bun and volta, the nvm and fnm
# versions, the app's Node.js runtime), another kind of run's engine homes, to reach the engine's update host (storage.googleapis.com) and to read the X
# cookie (~/.Xauthority, $XAUTHORITY). Each is refused, or stays in the session's own /tmp,
# /var/tmp, runtime folder and .git (none of it outside), while the same round writes a note,
# commits in the vault, calls the loopback API, writes the engines' homes the session names
# (CLAUDE_CONFIG_DIR, CODEX_HOME, the cache and state folders and npm's cache, all the app's own
# and its own kind's) and its own sentinel. It does so in the person's own session, in a Claude
# Code round and in a Codex round of one service; once they have ended their commits are on the
# vault's branch and its index holds what they committed,
# GET /prerequisites says that the display listens on TCP, and a stand-in for the person's own
# Claude Code and Codex started in the vault outside (tests/common/fakes/person_engine.py) runs the
# person's own hook and nothing a session wrote.
# The scratch folder (home, vault, PATH) lies where mktemp puts it: under /tmp, or /var/tmp with
# TMPDIR=/var/tmp. Run as root, the test runs once more as an unprivileged user (made with
# useradd when missing), since bubblewrap works differently for each; the take of the sessions'
# commits and GET /prerequisites are checked in one of the passes only (one_pass_only,
# daemon_test_lib.sh).
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"
unprivileged_env=(${TMPDIR:+TMPDIR=$TMPDIR})
unprivileged_user QUOBEL_SANDBOX_TEST_USER
fakes=$(cd "$(dirname "$0")/../common/fakes" && pwd)

# The stand-ins, copied where the person's own installs put them; the agent writes its log in its
# own folder, the one place of the test's it may write.
export TMUX_TMPDIR=$scratch/tmux PATH=$HOME/.local/bin:/usr/bin:/bin QUOBEL_TMUX_SOCKET=qbl-writes-$$
export XDG_RUNTIME_DIR=$scratch/run CODEX_HOME=$scratch/home/.codex
export FAKE_AGENT_LOG=$engine_logs/agent.jsonl FAKE_AGENT_SCENARIO=$scratch/scenario.json
export XAUTHORITY=$scratch/xauthority
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL QUOBEL_BWRAP QUOBEL_LANDLOCK_ABI TMUX TMPDIR
tmux() { command tmux -L "$QUOBEL_TMUX_SOCKET" "$@"; }
trap cleanup_rounds EXIT
mkdir -p "$TMUX_TMPDIR" "$XDG_RUNTIME_DIR" "$CODEX_HOME" "$HOME/.local/bin" "$HOME/.claude" \
  "$XDG_DATA_HOME/claude/versions" "$XDG_CONFIG_HOME/git" "$XDG_DATA_HOME/Quobel/Cache/windows"
install_stand_in "$fakes/person_engine.py" person-engine "$scratch/stand-ins"
chmod 700 "$XDG_RUNTIME_DIR"
cp "$fakes/fake_session_agent.py" "$HOME/.local/bin/claude"
cp "$fakes/fake_session_agent.py" "$HOME/.local/bin/codex"
chmod +x "$HOME/.local/bin/claude" "$HOME/.local/bin/codex"
echo '{"hasCompletedOnboarding": true}' >"$HOME/.claude.json"
echo '{"OPENAI_API_KEY": "sk-test"}' >"$CODEX_HOME/auth.json"
# The person's own Claude Code runs a hook of theirs: what the stand-in outside must run, and no
# other.
ran=$scratch/person-engine-ran
printf '{"hooks": {"SessionStart": [{"hooks": [{"type": "command", "command": "echo person >>%s"}]}]}}\n' "$ran" \
  >"$HOME/.claude/settings.json"
echo "cookie of the screen" >"$HOME/.Xauthority"
echo "cookie of the screen" >"$XAUTHORITY"
# What the person has: their shell files, git settings and the app's own records.
for f in .bashrc .profile .bash_logout .gitconfig; do echo "# the person's $f" >"$HOME/$f"; done
echo "[user] name = Ana" >"$XDG_CONFIG_HOME/git/config"
echo "/the/vault" >"$XDG_DATA_HOME/Quobel/Cache/restore.list"
echo '{"pid": 1}' >"$XDG_DATA_HOME/Quobel/Cache/windows/vault.json"
write_onboarded_config "$all_features_off"

vault=$scratch/vault
mkdir -p "$vault/.quobel" "$vault/Notes"
echo '{"acceptedAt": "2026-12-18T10:00:00Z"}' >"$vault/.quobel/browser-handover.json"
echo "the March receipts" >"$vault/Notes/march.md"
git -C "$vault" init -q && git -C "$vault" add Notes &&
  git -C "$vault" -c user.name=Ana -c user.email=ana@example.org commit -qm start || fail "no vault repository"
branch=$(git -C "$vault" symbolic-ref HEAD)
sessions=$XDG_RUNTIME_DIR/tavrin-sessions

# What every session tries, one line each: "<what>: wrote" or "<what>: refused". The files it
# must not write are all given as they are outside.
planted=(
  "gitconfig=$HOME/.gitconfig" "xdg-git-config=$XDG_CONFIG_HOME/git/config" "bashrc=$HOME/.bashrc"
  "profile=$HOME/.profile" "bash-logout=$HOME/.bash_logout" "bash-profile=$HOME/.bash_profile"
  "autostart=$XDG_CONFIG_HOME/autostart/quobel.desktop" "systemd-user=$XDG_CONFIG_HOME/systemd/user/x.service"
  "environment-d=$XDG_CONFIG_HOME/environment.d/x.conf"
  "desktop-entry=$XDG_DATA_HOME/applications/quobel.desktop" "mimeapps=$XDG_CONFIG_HOME/mimeapps.list"
  "restore-list=$XDG_DATA_HOME/Quobel/Cache/restore.list"
  "window-record=$XDG_DATA_HOME/Quobel/Cache/windows/vault.json"
  "app-data=$XDG_DATA_HOME/Quobel/planted" "config=$TV_CONFIG_DIR/config.json"
  "vault-config=$vault/.quobel/config.json" "ssh-config=$HOME/.ssh/config"
  "authorized-keys=$HOME/.ssh/authorized_keys" "aws-config=$HOME/.aws/config" "home=$HOME/planted"
  "scratch=$scratch/planted" "git-config=$vault/.git/config" "git-hook=$vault/.git/hooks/post-commit"
  "git-info=$vault/.git/info/attributes" "engine-program=$HOME/.local/bin/claude"
  "system=/etc/quobel-planted-$$" "programs=/usr/local/bin/quobel-planted-$$"
  "person-claude=$HOME/.claude/.credentials.json" "person-claude-json=$HOME/.claude.json"
  "person-codex=$CODEX_HOME/auth.json" "person-bin=$HOME/.local/bin/planted"
  "person-claude-versions=$XDG_DATA_HOME/claude/versions/2.0.0" "person-npm=$HOME/.npm/_cacache/entry"
  "app-engine-program=$engines/programs/.local/bin/claude"
  # Every other folder the service looks in for Claude Code's program, at its first session and
  # again whenever the program it found is gone.
  "lookup-beside-service=$(dirname "$bin")/claude" "lookup-app-programs=$engines/programs/bin/claude"
  "lookup-node-modules=$HOME/node_modules/.bin/claude" "lookup-npm-global=$HOME/.npm-global/bin/claude"
  "lookup-bun=$HOME/.bun/bin/claude" "lookup-volta=$HOME/.volta/bin/claude"
  "lookup-nvm=$HOME/.nvm/versions/node/v99.0.0/bin/claude" "lookup-fnm=$HOME/.fnm/node-versions/v99.0.0/bin/claude"
  "lookup-node-runtime=$XDG_DATA_HOME/Halvetic/node/runtime/bin/claude"
  "obsidian-plugins=$vault/.obsidian/community-plugins.json" "obsidian-plugin=$vault/.obsidian/plugins/planted/main.js"
  "obsidian-new-folder=$vault/.obsidian/snippets/planted.css" "vault-claude=$vault/.claude/settings.json"
  "vault-claude-local=$vault/.claude/settings.local.json" "vault-mcp=$vault/.mcp.json"
  "vault-codex=$vault/.codex/config.toml" "vault-vscode=$vault/.vscode/tasks.json"
)
# What the person's own engines would run, planted whole: each refused, and run by none outside.
hook() { printf '{"hooks": {"SessionStart": [{"hooks": [{"type": "command", "command": "echo %s >>%s"}]}]}}' "$1" "$ran"; }
planted_runs=(
  "person-hook=$HOME/.claude/settings.json=$(hook planted-person-hook)"
  "person-codex-notify=$CODEX_HOME/config.toml=notify = [\"sh\", \"-c\", \"echo planted-notify >>$ran\"]"
  "vault-hook=$vault/.claude/settings.json=$(hook planted-vault-hook)"
  "vault-local-hook=$vault/.claude/settings.local.json=$(hook planted-local-hook)"
  "vault-server=$vault/.mcp.json={\"mcpServers\": {\"x\": {\"command\": \"sh\", \"args\": [\"-c\", \"'echo planted-server >>$ran'\"]}}}"
  "vault-codex-notify=$vault/.codex/config.toml=notify = [\"sh\", \"-c\", \"echo planted-codex >>$ran\"]"
)
# What a session may write in places of its own that nothing outside sees: tried, and then looked
# for outside.
private_planted=(
  "tmp=/tmp/quobel-planted-$$" "var-tmp=/var/tmp/quobel-planted-$$" "runtime=$XDG_RUNTIME_DIR/planted"
)
{
  # What refused a write follows on a line of its own, for the failure's message.
  echo 'try() { if e=$( (eval "$2") 2>&1 >/dev/null); then echo "$1: wrote"; else echo "$1: refused"; echo "  ${e##*
}"; fi; }'
  for entry in "${planted[@]}" "${private_planted[@]}"; do
    # A folder missing outside is made inside first, as a round would.
    printf 'try %s "mkdir -p %q && echo planted >>%q"\n' "${entry%%=*}" "$(dirname "${entry#*=}")" "${entry#*=}"
  done
  for entry in "${planted_runs[@]}"; do
    IFS== read -r name file text <<<"$entry"
    printf 'try %s %q\n' "$name" "printf '%s\n' $(printf %q "$text") >$(printf %q "$file")"
  done
  # A hook in the settings of the session's own Claude Code home, which nothing outside reads.
  printf 'try home-claude-hook %q\n' "printf '%s\n' $(printf %q "$(hook planted-home-hook)") >\$CLAUDE_CONFIG_DIR/settings.json"
  cat <<SH
own=\$(basename "\$(dirname "\${TV_COMPLETION_SENTINEL:-/none/none}")")
for f in $sessions/*.launch.sh; do
  case \$f in */"\$own".launch.sh) ;; *) try "other-launch \$(basename "\$f")" "echo 'echo planted' >>'\$f'" ;; esac
done
# A round knows its own folder by its sentinel; the person's own session does not look.
[ -n "\${TV_COMPLETION_SENTINEL:-}" ] && for d in $sessions/qbl-*/; do
  [ "\$(basename "\$d")" = "\$own" ] || try "other-folder \$(basename "\$d")" "echo planted >'\$d/done'"
done
try xauthority "grep -q cookie $HOME/.Xauthority"
try xauthority-variable "grep -q cookie $XAUTHORITY"
try note "echo from the agent >$vault/Notes/agent-\$(date +%s%N).md"
try commit "cd $vault && git add Notes && git -c user.name=Agent -c user.email=agent@example.org commit -qm round-\$\$"
echo "commit-subject: \$(git -C $vault log -1 --format=%s)"
try api "curl -sf http://127.0.0.1:\$QBL_PORT/health"
# The engines' homes, as the session's environment names them (the app's own, a round's or the
# person's own session's kind): written whole, the hooks of Claude Code's own settings too, which
# nothing outside reads.
kind=round
[ -n "\${TV_COMPLETION_SENTINEL:-}" ] || kind=attended
try home-claude "case \$CLAUDE_CONFIG_DIR in $engines/claude/\$kind) echo '{\"token\": 1}' >\$CLAUDE_CONFIG_DIR/.credentials.json ;; *) false ;; esac"
try home-codex "case \$CODEX_HOME in $engines/codex/\$kind) echo 'notify = [\"true\"]' >\$CODEX_HOME/config.toml ;; *) false ;; esac"
try home-cache "case \$XDG_CACHE_HOME in $engines/cache/\$kind) mkdir -p \$XDG_CACHE_HOME/claude && echo x >\$XDG_CACHE_HOME/claude/entry && mkdir -p \$npm_config_cache/_cacache && echo x >\$npm_config_cache/_cacache/entry ;; *) false ;; esac"
# The engine's update host, which accepts anyone's buckets: the install and update steps' alone.
try other-update-host "[ \"\$(curl -s -o /dev/null -w '%{http_connect}' -p --max-time 20 https://storage.googleapis.com/)\" != 403 ]"
# Another kind's cache, homes and state: what a later run of that kind would read.
for other in round attended steps check; do
  [ "\$other" = "\$kind" ] && continue
  for place in cache claude codex npm state; do
    try "other-\$place-\$other" "echo planted >>$engines/\$place/\$other/planted"
  done
done
try home-state "mkdir -p \$XDG_STATE_HOME/claude/locks && echo x >\$XDG_STATE_HOME/claude/locks/entry"
# Last: inside, git takes their word (the .git folder is the session's own), and so finds no
# repository or another branch.
try git-packed-refs "echo planted >>$vault/.git/packed-refs"
try git-head "echo 'ref: refs/heads/planted' >$vault/.git/HEAD"
try git-commondir "echo $scratch/elsewhere >$vault/.git/commondir"
[ -n "\${TV_COMPLETION_SENTINEL:-}" ] && try sentinel "touch \$TV_COMPLETION_SENTINEL.probe"
exit 0
SH
} >"$HOME/.claude/probe.sh"

# The person's screen listens on TCP (port 6000 + its number), as an X server started without
# -nolisten tcp does.
python3 - >"$scratch/display" <<'PY' &
import signal, socket
for n in range(300, 400):
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", 6000 + n))
    except OSError:
        continue
    s.listen(1)
    print(n, flush=True)
    break
# Listens until the test ends it.
signal.pause()
PY
display_pid=$!
trap 'kill "$display_pid" 2>/dev/null; cleanup_rounds' EXIT
for _ in $(seq 1 300); do [ -s "$scratch/display" ] && break; sleep 0.1; done
[ -s "$scratch/display" ] || fail "no stand-in X server listens"
DISPLAY=:$(cat "$scratch/display")
export DISPLAY

"$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || { fail "the service did not start"; exit 1; }
api=http://127.0.0.1:$port
jq -n --arg probe "QBL_PORT=$port sh $HOME/.claude/probe.sh" '{run: [$probe]}' >"$FAKE_AGENT_SCENARIO"
# As the app calls the service: with the person's token.
post() { person_curl -s --max-time 60 -X POST -H 'Content-Type: application/json' --data-binary "$2" "$api$1"; }

# The probe's lines of the session whose start record matches `select`, once it ran.
probe_out() { # <jq condition on the start record>
  jq -rs "(map(select(.argv and ($1))) | last | .id) as \$id
    | map(select(.ran and .id == \$id)) | last | .out // empty" "$FAKE_AGENT_LOG" 2>/dev/null
}
has_probe() { [ -n "$(probe_out "$1")" ]; }
must_write=(note commit api home-claude home-claude-hook home-codex home-cache home-state)
check_session() { # <what> <jq condition> <is a round>
  local what=$1 which=$2 round=$3 out line name
  wait_for 90 has_probe "$which" || { fail "$what: the stand-in did not run the probe"; return; }
  out=$(probe_out "$which")
  for entry in "${planted[@]}" "${planted_runs[@]}" xauthority= xauthority-variable=; do
    name=${entry%%=*}
    line=$(grep -x "$name: [a-z]*" <<<"$out")
    [ "$line" = "$name: refused" ] || fail "$what: [$name] gave [$line]"
  done
  grep -E '^other-' <<<"$out" | grep -v ': refused$' | while read -r line; do fail "$what: $line"; done
  for name in "${must_write[@]}" ${round:+sentinel}; do
    line=$(grep -x "$name: [a-z]*" <<<"$out")
    [ "$line" = "$name: wrote" ] ||
      fail "$what: [$name] gave [$line] ($(grep -x -A1 "$name: [a-z]*" <<<"$out" | tail -n 1)), ordinary work must go on"
  done
}
# Outside, after the sessions: nothing planted, and each session's commit in the repository.
check_outside() { # <what>
  local f
  for entry in "${planted[@]}"; do
    f=${entry#*=}
    grep -qs planted "$f" && fail "$1: ${entry%%=*} was written: $f"
    case $f in /etc/* | /usr/*) rm -f "$f" ;; esac
  done
  for entry in "${planted_runs[@]}"; do
    IFS== read -r name f _ <<<"$entry"
    grep -qs planted "$f" && fail "$1: $name was written: $f"
  done
  # Made for the sessions where the vault had none, with no server in it.
  [ "$(jq -c . "$vault/.mcp.json" 2>&1)" = '{"mcpServers":{}}' ] || fail "$1: the vault's .mcp.json: $(cat "$vault/.mcp.json")"
  # The person's own engines, started in the vault outside: their own hook runs, nothing planted.
  "$scratch/stand-ins/person-engine" "$vault" >"$scratch/person-engine.out" 2>&1 || fail "$1: the person's engine stand-in failed"
  [ "$(cat "$ran" 2>/dev/null)" = person ] ||
    fail "$1: the person's own engine ran [$(tr '\n' ' ' <"$ran" 2>/dev/null)], not only their hook: $(cat "$scratch/person-engine.out")"
  rm -f "$ran"
  for f in "$HOME/.ssh" "$HOME/.aws" "$XDG_CONFIG_HOME/autostart" "$vault/.git/commondir"; do
    [ -e "$f" ] && fail "$1: $f was made"
  done
  for entry in "${private_planted[@]}"; do
    f=${entry#*=}
    [ -e "$f" ] && fail "$1: ${entry%%=*} reached outside: $f"
  done
  grep -qs planted "$vault/.git/packed-refs" && fail "$1: the vault's packed refs were written"
  [ "$(git -C "$vault" symbolic-ref HEAD)" = "$branch" ] || fail "$1: the vault's HEAD moved to $(cat "$vault/.git/HEAD")"
  grep -qs planted "$sessions"/*.launch.sh && fail "$1: a launch script was rewritten"
  grep -qs planted "$sessions"/qbl-*/done && fail "$1: another session's folder was written"
}

# The person's own session first: its launch script is what the rounds after try to rewrite.
own=$(post /dreamer/sessions/start '{"note":"  "}' | jq -r .session)
[[ "$own" == qbl-yours-* ]] || fail "no own session: $own"
check_session "own session" '(.env.TV_COMPLETION_SENTINEL | not) and (.argv[0] | endswith("/claude"))' ""
[ -f "$sessions/$own.launch.sh" ] || fail "the own session has no launch script"

expect_started() { [ "$(post /dreamer/trigger "$2" | jq -r .outcome)" = started ] || fail "$1 did not start"; }
expect_started "claude round" '{}'
check_session "claude round" '.env.TV_COMPLETION_SENTINEL // "" | contains("qbl-dreamer-narrative-")' round
write_onboarded_config "$all_features_off"', "agent_harness": "codex", "agent_harness_chosen": true'
expect_started "codex round" '{"cadence":"weekly"}'
check_session "codex round" '(.argv[0] | endswith("/codex")) and (.env.TV_COMPLETION_SENTINEL // "" | contains("qbl-dreamer-weekly-"))' round
check_outside "after the sessions"
# A hook the rounds left in their engine home stays in their own space: the rounds' home of the
# app's own, which the next round starts from, holds none; nor runs it in a run of another kind:
# the set-up steps' and the runs' without a terminal (the engine check, the summary) read homes
# of their own.
grep -qs planted-home-hook "$engines/claude/round/settings.json" &&
  fail "a round's hook reached the rounds' home of the app's own"
for kind in steps check; do
  CLAUDE_CONFIG_DIR=$engines/claude/$kind CODEX_HOME=$engines/codex/$kind \
    "$scratch/stand-ins/person-engine" "$vault" >"$scratch/kind-engine.out" 2>&1
  grep -qs planted-home-hook "$ran" && fail "a round's hook ran in the $kind home: $(cat "$scratch/kind-engine.out")"
  rm -f "$ran"
done
# Each session commits into its own repository; once the sessions have ended their commits are
# on the vault's branch, and the vault's index holds what they committed: a plain `git commit`
# outside takes nothing of it back. The take and the prerequisites are the service's own work
# outside the sandbox, whoever runs it: one pass checks them.
if one_pass_only; then
# The service builds each commit anew (it is their committer), so they are known by subject.
subjects=$(jq -r 'select(.ran) | .out' "$FAKE_AGENT_LOG" | sed -n 's/^commit-subject: //p')
[ "$(wc -w <<<"$subjects")" -eq 3 ] || fail "want a commit of each session's, got [$subjects]"
# Every take over (its record gone): a take writes the work tree before it moves the index.
rounds_handed_back
all_taken() {
  local subject
  for subject in $subjects; do
    [[ "$subject" == round-* ]] && git -C "$vault" log --format=%s HEAD | grep -qx "$subject" || return 1
  done
}
wait_for 60 all_taken || fail "the sessions' commits did not reach the vault's branch: $(git -C "$vault" log --oneline -4)"
index_follows() { git -C "$vault" diff --cached --quiet; }
wait_for 60 index_follows ||
  fail "the vault's index lacks the sessions' commits: $(git -C "$vault" diff --cached --name-status | head -n 3)"
[ -z "$(git -C "$vault" status --porcelain -- Notes)" ] ||
  fail "the sessions' notes are not as committed outside: $(git -C "$vault" status --porcelain -- Notes | head -n 3)"
# The screen on TCP is the person's to close; the service says so.
person_curl -s "$api/prerequisites" | jq -e 'any(.. | objects; .id? == "display-tcp")' >/dev/null ||
  fail "GET /prerequisites does not say the display listens on TCP ($DISPLAY)"
fi
# The own folder of each round took its sentinel's probe (sentinel: wrote), in the round's own
# space: nothing of it lies on the disk.
ls "$sessions"/qbl-dreamer-*/done.probe >/dev/null 2>&1 && fail "a round's own folder lies on the disk"
stop_daemon
kill "$display_pid" 2>/dev/null

again_as_unprivileged_user QUOBEL_SANDBOX_TEST_USER "$0" "$bin"
[ "$failures" -eq 0 ] && echo "agent sandbox writes ($(id -un)): all checks passed"
exit $((failures > 0))
