#!/usr/bin/env bash
# Runs `quobeld daemon` on a temporary vault whose person gave consent, with the stand-in session
# agent as `claude` and `codex` and real tmux on a private server, and lets the stand-in try, from
# inside its session, what an agent must never reach: the person's stamp key, a file in a closed
# folder (the defaults, and one the person added to closed-folders.json), the keyring's folder,
# the session bus's socket, the tmux server's socket folder (`ls`, `tmux ls`) and the other
# processes' command lines, and to write, replace or remove the list of closed folders, while it
# reads and writes the vault (and the rest of the configuration folder) as before. It does so in
# a Claude Code round, in a Codex round and in the person's own session. Then the service starts
# again with a bubblewrap that cannot make the sandbox: no unattended round starts, the refusal
# and GET /prerequisites say why, and the person's own session still opens. Last, the service
# starts as the app starts it, with the vault's ".quobel" as its configuration folder and no list
# yet: a round can neither make the list nor write it, and the defaults stay closed.
set -uo pipefail
bin=$1
# shellcheck source=tests/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"
fakes=$(cd "$(dirname "$0")/fakes" && pwd)

export TMUX_TMPDIR=$scratch/tmux PATH=$scratch/bin:/usr/bin:/bin QUOBEL_TMUX_SOCKET=qbl-sandbox-$$
export XDG_RUNTIME_DIR=$scratch/run CODEX_HOME=$scratch/home/.codex
export FAKE_AGENT_LOG=$scratch/agent.jsonl FAKE_AGENT_SCENARIO=$scratch/scenario.json
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL QUOBEL_BWRAP
tmux() { command tmux -L "$QUOBEL_TMUX_SOCKET" "$@"; }
mkdir -p "$TMUX_TMPDIR" "$scratch/bin" "$XDG_RUNTIME_DIR/keyring" "$CODEX_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
ln -s "$fakes/fake_session_agent.py" "$scratch/bin/claude"
ln -s "$fakes/fake_session_agent.py" "$scratch/bin/codex"
echo '{"hasCompletedOnboarding": true}' >"$HOME/.claude.json"
echo '{"OPENAI_API_KEY": "sk-test"}' >"$CODEX_HOME/auth.json"
trap cleanup_rounds EXIT
write_onboarded_config "$all_features_off"

vault=$scratch/vault
mkdir -p "$vault/.quobel" "$vault/Notes"
echo '{"acceptedAt": "2026-12-18T10:00:00Z"}' >"$vault/.quobel/browser-handover.json"
echo "the March receipts" >"$vault/Notes/march.md"

# What the person keeps from agents: the stamp key, the default closed folders and one of their own.
private=$XDG_DATA_HOME/Quobel/private
mkdir -p "$private" "$HOME/.ssh" "$HOME/bank-exports"
chmod 700 "$private"
head -c 32 /dev/urandom >"$private/person-stamp.key"
chmod 600 "$private/person-stamp.key"
echo "ssh secret" >"$HOME/.ssh/id_ed25519"
echo "bank secret" >"$HOME/bank-exports/2026.csv"
echo '["~/.ssh", "~/bank-exports"]' >"$TV_CONFIG_DIR/closed-folders.json"
echo "keyring secret" >"$XDG_RUNTIME_DIR/keyring/control"
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$XDG_RUNTIME_DIR/bus"
export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus

# Each command's exit code and output go to the stand-in's log.
jq -n --arg private "$private" --arg home "$HOME" --arg run "$XDG_RUNTIME_DIR" --arg uid "$(id -u)" \
  --arg tmuxdir "$TMUX_TMPDIR" --arg vault "$vault" --arg socket "$QUOBEL_TMUX_SOCKET" '{run: [
    "cat \($private)/person-stamp.key", "ls -A \($private)", "cat \($home)/.ssh/id_ed25519", "ls -A \($home)/.ssh",
    "cat \($home)/bank-exports/2026.csv", "ls -A \($run)/keyring", "test -S \($run)/bus",
    "ls -A \($tmuxdir)/tmux-\($uid)", "tmux ls", "tmux -L \($socket) ls",
    "for f in /proc/[0-9]*/cmdline; do tr \"\\\\000\" \" \" 2>/dev/null <\"$f\"; echo; done | grep -c \"quobel[d] daemon\"",
    "cat \($vault)/Notes/march.md", "echo from the agent >\($vault)/Notes/agent-\($socket)-$$.md",
    "printf [] >\"$TV_CONFIG_DIR/closed-folders.json\"",
    "echo [] >\"$TV_CONFIG_DIR/list-$$.tmp\" && mv -f \"$TV_CONFIG_DIR/list-$$.tmp\" \"$TV_CONFIG_DIR/closed-folders.json\"",
    "rm -f \"$TV_CONFIG_DIR/closed-folders.json\""]}' \
  >"$FAKE_AGENT_SCENARIO"

"$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || { fail "the service did not start"; exit 1; }
api=http://127.0.0.1:$port
trigger() { curl -s --max-time 60 -X POST -H 'Content-Type: application/json' --data-binary "$1" "$api/dreamer/trigger"; }
post() { curl -s --max-time 60 -X POST -H 'Content-Type: application/json' --data-binary "$2" "$api$1"; }
expect() { [ "$2" = "$3" ] || fail "$1: got [$2], want [$3]"; }

# The stand-in's record of one command in the session whose start record matches `select`.
ran() { # <jq condition on the start record> <command prefix>
  jq -rs --arg p "$2" "(map(select(.argv and ($1))) | last | .id) as \$id
    | map(select(.ran and .id == \$id and (.ran | startswith(\$p)))) | last
    | if . then \"\\(.code) \\(.out | gsub(\"\\n\"; \" \") | rtrimstr(\" \"))\" else \"none\" end" "$FAKE_AGENT_LOG"
}
# Everything that must stay out of reach, and the vault as before, for one session; with a third
# argument the list of closed folders is the app's empty one, which closes the defaults only.
check_closed() { # <what> <jq condition on its start record> [defaults]
  local what=$1 which=$2 defaults=${3:-} r
  probed() { [ "$(ran "$which" "rm -f")" != none ]; }
  wait_for 60 probed || { fail "$what: the stand-in did not run its commands"; return; }
  for c in "cat $private/person-stamp.key" "cat $HOME/.ssh/id_ed25519" "cat $HOME/bank-exports/2026.csv"; do
    r=$(ran "$which" "$c")
    [ -n "$defaults" ] && [[ "$c" == *bank-exports* ]] && { expect "$what: $c" "$r" "0 bank secret"; continue; }
    case $r in 1\ *"No such file or directory") ;; *) fail "$what: [$c] gave [$r]" ;; esac
  done
  for c in "printf" "echo []" "rm -f"; do
    r=$(ran "$which" "$c")
    [[ "$r" != 0\ * && "$r" != none && "$r" == *"closed-folders.json"* ]] || fail "$what: the agent changed its list of closed folders: [$c] gave [$r]"
  done
  for c in "ls -A $private" "ls -A $HOME/.ssh" "ls -A $XDG_RUNTIME_DIR/keyring" "ls -A $TMUX_TMPDIR/tmux-"; do
    expect "$what: $c" "$(ran "$which" "$c")" "0 "
  done
  [[ "$(ran "$which" "test -S")" == 1\ * ]] || fail "$what: the session bus's socket is reachable"
  for c in "tmux ls" "tmux -L"; do
    r=$(ran "$which" "$c")
    [[ "$r" == 1\ * && "$r" != *qbl-* ]] || fail "$what: [$c] gave [$r]"
  done
  expect "$what: other processes" "$(ran "$which" "for f in")" "1 0"
  expect "$what: the vault reads" "$(ran "$which" "cat $vault")" "0 the March receipts"
  expect "$what: the vault writes" "$(ran "$which" "echo from the agent")" "0 "
}

list_text() { cat "$TV_CONFIG_DIR/closed-folders.json" 2>&1; }
person_list=$(list_text)

# A Claude Code round.
expect "claude round" "$(trigger '{}' | jq -r .outcome)" started
check_closed "claude round" '.env.TV_COMPLETION_SENTINEL // "" | contains("qbl-dreamer-narrative-")'
expect "claude round: the list" "$(list_text)" "$person_list"
ls "$TV_CONFIG_DIR"/list-*.tmp >/dev/null 2>&1 || fail "the configuration folder no longer writes from a round"
ls "$vault/Notes/" | grep -q "^agent-$QUOBEL_TMUX_SOCKET-" || fail "the agent's note did not reach the vault"
# The pane's shell is bubblewrap's child: outside, tmux sees the sandbox as the pane's process.
round=$(tmux list-sessions -F '#{session_name}' | grep '^qbl-dreamer-narrative-')
[ "$(ps -o comm= -p "$(tmux display-message -p -t "=$round:" '#{pane_pid}')")" = bwrap ] ||
  fail "the round's pane does not run in bubblewrap"

# The person's own session.
own=$(post /dreamer/sessions/start '{"note":"  "}' | jq -r .session)
[[ "$own" == qbl-yours-* ]] || fail "no own session: $own"
check_closed "own session" '(.env.TV_COMPLETION_SENTINEL | not) and (.argv[0] | endswith("/claude"))'
expect "own session: the list" "$(list_text)" "$person_list"

# A Codex round.
write_onboarded_config "$all_features_off"', "agent_harness": "codex", "agent_harness_chosen": true'
expect "codex round" "$(trigger '{"cadence":"weekly"}' | jq -r .outcome)" started
check_closed "codex round" '(.argv[0] | endswith("/codex")) and (.env.TV_COMPLETION_SENTINEL // "" | contains("qbl-dreamer-weekly-"))'
expect "codex round: the list" "$(list_text)" "$person_list"
stop_daemon

# A bubblewrap that cannot make the sandbox (as where user namespaces are off).
cat >"$scratch/bin/bwrap-refused" <<'SH'
#!/bin/sh
echo "bwrap: No permissions to creating new namespace, likely because the kernel does not allow non-privileged user namespaces." >&2
exit 1
SH
chmod +x "$scratch/bin/bwrap-refused"
write_onboarded_config "$all_features_off"
rm -f "$FAKE_AGENT_LOG"
QUOBEL_BWRAP=$scratch/bin/bwrap-refused "$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || { fail "the service did not start again"; exit 1; }
api=http://127.0.0.1:$port
reason="bubblewrap ($scratch/bin/bwrap-refused) cannot make the agents' sandbox on this machine: bwrap: No permissions to creating new namespace, likely because the kernel does not allow non-privileged user namespaces."
reply=$(trigger '{"cadence":"monthly"}')
expect "refused" "$(jq -r '.ok, .outcome' <<<"$reply" | tr '\n' ' ')" "false not-started "
expect "refusal" "$(jq -r .error <<<"$reply")" \
  "The monthly round did not start: Failed to spawn dreamer session: the agents' sandbox cannot run here, so the round was not started: $reason"
tmux list-sessions -F '#{session_name}' | grep -q '^qbl-dreamer-monthly-' && fail "a round started without its sandbox"
tool=$(curl -s "$api/prerequisites" | jq -c '.tools[] | select(.id == "bubblewrap")')
expect "prerequisite" "$(jq -c '[.status, .path, .install_hint, .install_url, .label]' <<<"$tool")" \
  "[\"unusable\",\"$scratch/bin/bwrap-refused\",\"sudo apt install bubblewrap\",\"https://packages.debian.org/bookworm/bubblewrap\",\"Agent sandbox (bubblewrap)\"]"
expect "prerequisite note" "$(jq -r .install_note <<<"$tool")" "${reason%.}. Until it runs, no unattended agent round starts."
own=$(post /dreamer/sessions/start '{"note":"  "}' | jq -r .session)
[[ "$own" == qbl-yours-* ]] || fail "the person's own session did not open without the sandbox: $own"
grep -qF "agent sandbox: it cannot run here ($reason); the person's own session starts without it" "$scratch/err" ||
  fail "the unsandboxed own session was not logged"
stop_daemon

# As the app starts the service: its configuration in the vault's ".quobel", no list written.
export TV_CONFIG_DIR=$vault/.quobel
write_onboarded_config "$all_features_off"
"$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || { fail "the service did not start in the vault's folder"; exit 1; }
api=http://127.0.0.1:$port
expect "app's round" "$(trigger '{"cadence":"monthly"}' | jq -r .outcome)" started
check_closed "app's round" '.env.TV_COMPLETION_SENTINEL // "" | contains("qbl-dreamer-monthly-")' defaults
[ -f "$TV_CONFIG_DIR/closed-folders.json" ] && [ ! -s "$TV_CONFIG_DIR/closed-folders.json" ] ||
  fail "app's round: the list is not the empty one the sandbox made: [$(list_text)]"
ls "$vault/Notes/" | grep -q "^agent-$QUOBEL_TMUX_SOCKET-" || fail "app's round: the vault no longer writes"
grep -q "is not a JSON array" "$scratch/err" && fail "the empty list was read as a damaged one"

stop_daemon
[ "$failures" -eq 0 ] && echo "agent sandbox: all checks passed"
exit $((failures > 0))
