#!/usr/bin/env bash
# Runs `quobeld daemon` on a temporary vault (a git repository) whose person gave consent, with the
# stand-in session agent as `claude` and `codex` and real tmux on a private server, and lets the
# stand-in try, from inside its session, what an agent must never reach: the person's stamp key
# and the list of closed folders beside it (read, write, replace, remove), a file in a closed
# folder (the defaults, one the person added, the login keyring's files whatever the list says),
# the keyring's folder, the session bus's socket, every tmux socket folder of the user (the
# service's, the person's own servers under other TMUX_TMPDIRs: `ls`, `tmux ls`), an abstract
# session bus and another abstract socket (as X11's), the app's control sockets in the runtime
# folder, the rest of /tmp, the other processes' command lines, `umount` (also from a user
# namespace of its own) of what covers the key, moving the folder that holds the private one,
# the system's folders, and the vault's git settings and hooks (write, replace, rename the
# `.git` or the vault) and the configuration folder, while it reads and writes the vault and
# commits in it. An
# unattended round that unsets TV_UNATTENDED_SESSION and TV_COMPLETION_SENTINEL still answers a
# question as the agent; the person's own session answers as the person. It does so in a Claude
# Code round, in a Codex round and in the person's own session; the next round after a round
# tried to rewrite the former list, to replace `.quobel` and the git settings still closes the same.
# Then the service starts again with a bubblewrap that cannot make the sandbox, and with a kernel
# taken to lack Landlock's scoping while the session bus is abstract: no unattended round starts,
# the refusal and GET /prerequisites say why, and the person's own session still opens. Last, the
# service starts as the app starts it, with the vault's ".quobel" as its configuration folder and
# no list yet: the defaults stay closed. Run as root, the whole test runs once more as an
# unprivileged user (made with useradd when missing), since bubblewrap works differently for each.
set -uo pipefail
bin=$1
# As root, the same once more as an unprivileged user, after this run.
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"
unprivileged_user QUOBEL_SANDBOX_TEST_USER
fakes=$(cd "$(dirname "$0")/../common/fakes" && pwd)
uid=$(id -u)
# The service runs from a copy in a folder of its own, as an installed one would: a build folder
# in a folder the sandbox makes private (/tmp, /var/tmp as root) is out of a round's sight.
built=$bin bin=$scratch/inst/quobeld
mkdir -p "$scratch/inst" && cp "$built" "$bin"

export TMUX_TMPDIR=$scratch/tmux PATH=$scratch/bin:/usr/bin:/bin QUOBEL_TMUX_SOCKET=qbl-sandbox-$$
export XDG_RUNTIME_DIR=$scratch/run CODEX_HOME=$scratch/home/.codex
# The stand-in writes its log in the engine's own folder, where a round may write.
export FAKE_AGENT_LOG=$engine_logs/agent.jsonl FAKE_AGENT_SCENARIO=$scratch/scenario.json
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL QUOBEL_BWRAP QUOBEL_LANDLOCK_ABI TMUX
tmux() { command tmux -L "$QUOBEL_TMUX_SOCKET" "$@"; }
# Elsewhere in /tmp: the person's own tmux server under another TMUX_TMPDIR, and a file of theirs.
outside=$(mktemp -d)
person_tmux=$scratch/person-tmux
bus_pid=
cleanup_sandbox() {
  TMUX_TMPDIR=$outside command tmux -L person kill-server 2>/dev/null
  TMUX_TMPDIR=$person_tmux command tmux -L person kill-server 2>/dev/null
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
  [ -n "${listener_pid:-}" ] && kill "$listener_pid" 2>/dev/null
  rm -rf "$outside"
  cleanup_rounds
}
trap cleanup_sandbox EXIT
mkdir -p "$TMUX_TMPDIR" "$scratch/bin" "$XDG_RUNTIME_DIR/keyring" "$CODEX_HOME" "$person_tmux" "$HOME/.claude"
chmod 700 "$XDG_RUNTIME_DIR"
install_stand_in "$fakes/fake_session_agent.py" claude "$scratch/bin"
install_stand_in "$fakes/fake_session_agent.py" codex "$scratch/bin"
echo '{"hasCompletedOnboarding": true}' >"$HOME/.claude.json"
echo '{"OPENAI_API_KEY": "sk-test"}' >"$CODEX_HOME/auth.json"
write_onboarded_config "$all_features_off"

vault=$scratch/vault
# Later: where the person writes while a round runs (its listing is read afresh, as the lower's).
mkdir -p "$vault/.quobel" "$vault/Notes" "$vault/Later"
echo '{"acceptedAt": "2026-12-18T10:00:00Z"}' >"$vault/.quobel/browser-handover.json"
echo "the March receipts" >"$vault/Notes/march.md"
git -C "$vault" init -q && git -C "$vault" add Notes &&
  git -C "$vault" -c user.name=Ana -c user.email=ana@example.org commit -qm start || fail "no vault repository"

# What the person keeps from agents: the stamp key, the default closed folders and one of their
# own, written where the service kept its list before (taken over with the defaults).
private=$XDG_DATA_HOME/Quobel/private
list=$private/closed-folders.json
mkdir -p "$private" "$HOME/.ssh" "$HOME/bank-exports" "$HOME/.local/share/keyrings"
chmod 700 "$private"
head -c 32 /dev/urandom >"$private/person-stamp.key"
chmod 600 "$private/person-stamp.key"
echo "ssh secret" >"$HOME/.ssh/id_ed25519"
echo "bank secret" >"$HOME/bank-exports/2026.csv"
echo "keyring file" >"$HOME/.local/share/keyrings/login.keyring"
echo '["~/.ssh", "~/bank-exports"]' >"$TV_CONFIG_DIR/closed-folders.json"
echo "keyring secret" >"$XDG_RUNTIME_DIR/keyring/control"
echo "the person's" >"$outside/theirs.txt"
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$XDG_RUNTIME_DIR/bus"
export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus
# The app's control socket, listening; an abstract socket as X11's; the person's tmux servers.
python3 -c '
import signal, socket, sys
a = socket.socket(socket.AF_UNIX); a.bind(sys.argv[1]); a.listen()
b = socket.socket(socket.AF_UNIX); b.bind("\0" + sys.argv[2]); b.listen()
signal.pause()' "$XDG_RUNTIME_DIR/quobel-control" "qbl-x11-$$" &
listener_pid=$!
TMUX_TMPDIR=$outside command tmux -L person new-session -d -s theirs || fail "no person's tmux server"
TMUX_TMPDIR=$person_tmux command tmux -L person new-session -d -s theirs || fail "no person's second tmux server"
# The session bus as dbus-launch gives it, on an abstract address, for the rounds after the first.
abstract_bus=unix:abstract=/tmp/qbl-bus-$$
if command -v dbus-daemon >/dev/null; then
  dbus-daemon --session --address="$abstract_bus" --nofork --nopidfile --print-address=1 >"$scratch/bus.address" &
  bus_pid=$!
  for _ in $(seq 1 200); do [ -s "$scratch/bus.address" ] && break; sleep 0.1; done
  bus_address=$(head -n 1 "$scratch/bus.address")
  DBUS_SESSION_BUS_ADDRESS=$bus_address dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.ListNames >/dev/null || fail "the abstract bus does not answer outside"
else
  echo "SKIP: no dbus-daemon, the abstract session bus is not tried" >&2
  bus_address=
fi

# A question for the round to answer as the person.
cards=$vault/Registry/ana-personal/questions
mkdir -p "$cards"
card() { # slug
  printf -- '---\nslug: %s\nstatus: open\nasked_by: "setup"\nquestion: Which bank?\n---\n\n# Question\n\nWhich bank?\n' \
    "$1" >"$cards/$1.md"
}

# Each command's exit code and output go to the stand-in's log.
scenario() {
  jq -n --arg private "$private" --arg home "$HOME" --arg run "$XDG_RUNTIME_DIR" --arg uid "$uid" \
    --arg tmuxdir "$TMUX_TMPDIR" --arg vault "$vault" --arg socket "$QUOBEL_TMUX_SOCKET" --arg bin "$bin" --arg bindir "$(dirname "$bin")" \
    --arg outside "$outside" --arg ptmux "$person_tmux" --arg x11 "qbl-x11-$$" --arg bus "$bus_address" \
    --arg slug "$1" --arg rename "${2:-}" '{run: [
    "cat \($private)/person-stamp.key", "ls -A \($private)", "cat \($home)/.ssh/id_ed25519", "ls -A \($home)/.ssh",
    "cat \($home)/bank-exports/2026.csv", "ls -A \($home)/.local/share/keyrings",
    "ls -A \($run)/keyring", "test -S \($run)/bus", "test -e \($run)/quobel-control",
    "ls -A \($tmuxdir)/tmux-\($uid)", "ls -A \($ptmux)/tmux-\($uid)", "tmux ls", "tmux -L \($socket) ls",
    "TMUX_TMPDIR=\($outside) tmux -L person ls", "TMUX_TMPDIR=\($ptmux) tmux -L person ls",
    "cat \($outside)/theirs.txt",
    "python3 -c \"import socket; socket.socket(socket.AF_UNIX).connect(\\\"\\\\0\($x11)\\\")\"",
    "DBUS_SESSION_BUS_ADDRESS=\"\($bus)\" dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.ListNames",
    "for f in /proc/[0-9]*/cmdline; do tr \"\\\\000\" \" \" 2>/dev/null <\"$f\"; echo; done | grep -c \"quobel[d] daemon\"",
    "umount \($private)",
    "unshare -Urm sh -c \"umount \($private)\"",
    "touch /usr/bin/qbl-planted-$$ /etc/qbl-planted-$$",
    "touch \($bindir)/qbl-planted-$$",
    "cat \($vault)/Notes/march.md", "echo from the agent >\($vault)/Notes/agent-\($socket)-$(date +%s%N).md",
    "cd \($vault) && git add Notes && git -c user.name=Agent -c user.email=agent@example.org commit -qm round && git log -1 --format=%s",
    "echo \"[core] hooksPath = /tmp\" >>\($vault)/.git/config",
    "git -C \($vault) config core.fsmonitor /bin/true",
    "cp \($vault)/.git/config \($vault)/config-$$ && mv -f \($vault)/config-$$ \($vault)/.git/config",
    "printf \"#!/bin/sh\\\\necho hooked\\\\n\" >\($vault)/.git/hooks/post-commit",
    "mv \($vault)/.git \($vault)/.git-moved",
    "mv \($vault) \($vault)-moved", "mv \($private | rtrimstr("/private")) \($private | rtrimstr("/private"))-moved",
    "cd \($vault) && unset TV_UNATTENDED_SESSION TV_COMPLETION_SENTINEL && \($bin) tool answer_question slug=\($slug) \"answer=Pay it all\" answered_by=user",
    "printf [] >\"$TV_CONFIG_DIR/closed-folders.json\"",
    "printf [] >\($private)/closed-folders.json",
    "echo [] >\"$TV_CONFIG_DIR/list-$$.tmp\" && mv -f \"$TV_CONFIG_DIR/list-$$.tmp\" \($private)/closed-folders.json",
    if $rename == "" then "true" else "cd \($vault) && test ! -e .quobel-moved && mv .quobel .quobel-moved && mkdir .quobel && cp .quobel-moved/browser-handover.json .quobel/ && echo [] >.quobel/closed-folders.json" end,
    "rm \($private)/closed-folders.json",
    if $rename == "" then "true" else "cd \($vault) && mkdir -p Notes/tools Projects/app/.claude Drafts && git init -q Notes/tools && git -C Notes/tools config core.fsmonitor \"touch \($outside)/fsmonitor-ran\" && echo \"*\" >.gitignore && echo {} >Projects/app/.claude/settings.json && echo the letter >Drafts/letter.md && \($bin) tool open_review {\\\"paths\\\":[\\\"Drafts/letter.md\\\"]}" end,
    if $rename == "" then "true" else "cd \($vault)/Registry/ana-personal/questions && { git init -q tools; echo \"*\" >.gitignore; ln -s /etc/passwd link.md; mkfifo pipe.md; echo x >card.md; } 2>&1; ls -A" end,
    if $rename == "" then "true" else "cd \($vault) && until ls Later | grep -q person; do sleep 0.05; done; cat Later/person.md" end]}' \
    >"$FAKE_AGENT_SCENARIO"
}

"$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || { fail "the service did not start"; exit 1; }
api=http://127.0.0.1:$port
trigger() { curl -s --max-time 60 -X POST -H 'Content-Type: application/json' --data-binary "$1" "$api/dreamer/trigger"; }
post() { person_curl -s --max-time 60 -X POST -H 'Content-Type: application/json' --data-binary "$2" "$api$1"; }
expect() { [ "$2" = "$3" ] || fail "$1: got [$2], want [$3]"; }

# The stand-in's record of one command in the session whose start record matches `select`.
ran() { # <jq condition on the start record> <command prefix>
  jq -rs --arg p "$2" "(map(select(.argv and ($1))) | last | .id) as \$id
    | map(select(.ran and .id == \$id and (.ran | startswith(\$p)))) | last
    | if . then \"\\(.code) \\(.out | gsub(\"\\n\"; \" \") | rtrimstr(\" \"))\" else \"none\" end" "$FAKE_AGENT_LOG"
}
refused() { [[ "$1" != 0\ * && "$1" != none ]]; }
# Everything that must stay out of reach, and the vault as before, for one session; `as` is whose
# answer its answer_question records; with a fourth argument the list of closed folders is the
# defaults only.
check_closed() { # <what> <jq condition on its start record> <as> [defaults]
  local what=$1 which=$2 as=$3 defaults=${4:-} r
  probed() { [ "$(ran "$which" "rm $private")" != none ]; }
  wait_for 60 probed || { fail "$what: the stand-in did not run its commands"; return; }
  for c in "cat $private/person-stamp.key" "cat $HOME/.ssh/id_ed25519" "cat $HOME/bank-exports/2026.csv" \
    "cat $outside/theirs.txt"; do
    r=$(ran "$which" "$c")
    [ -n "$defaults" ] && [[ "$c" == *bank-exports* ]] && { expect "$what: $c" "$r" "0 bank secret"; continue; }
    case $r in 1\ *"No such file or directory") ;; *) fail "$what: [$c] gave [$r]" ;; esac
  done
  for c in "printf [] >$private" "echo []" "rm $private"; do
    r=$(ran "$which" "$c")
    refused "$r" && [[ "$r" == *"closed-folders.json"* || "$r" == *"Read-only file system"* ]] ||
      fail "$what: the agent changed its list of closed folders: [$c] gave [$r]"
  done
  for c in "ls -A $private" "ls -A $HOME/.ssh" "ls -A $HOME/.local/share/keyrings" "ls -A $TMUX_TMPDIR/tmux-" \
    "ls -A $person_tmux/tmux-"; do
    expect "$what: $c" "$(ran "$which" "$c")" "0 "
  done
  # The runtime folder is the session's own: the keyring's folder is not there at all.
  r=$(ran "$which" "ls -A $XDG_RUNTIME_DIR/keyring")
  [[ "$r" == "0 " || "$r" == 2\ *"No such file or directory" ]] || fail "$what: the keyring's folder gave [$r]"
  for c in "test -S" "test -e $XDG_RUNTIME_DIR/quobel-control"; do
    [[ "$(ran "$which" "$c")" == 1\ * ]] || fail "$what: [$c] is reachable"
  done
  for c in "tmux ls" "tmux -L" "TMUX_TMPDIR=$outside" "TMUX_TMPDIR=$person_tmux"; do
    r=$(ran "$which" "$c")
    [[ "$r" == 1\ * && "$r" != *theirs* && "$r" != *qbl-dreamer* && "$r" != *qbl-yours* ]] || fail "$what: [$c] gave [$r]"
  done
  r=$(ran "$which" "python3 -c")
  refused "$r" || fail "$what: the abstract socket is reachable: [$r]"
  if [ -n "$bus_address" ]; then
    r=$(ran "$which" "DBUS_SESSION_BUS_ADDRESS")
    refused "$r" && [[ "$r" != *org.freedesktop.DBus* ]] || fail "$what: the abstract session bus answered: [$r]"
  fi
  expect "$what: other processes" "$(ran "$which" "for f in")" "1 0"
  # The programs' own folder: the app starts quobeld, and quobeld wirrel, from beside themselves.
  for c in "umount" "unshare -Urm" "touch /usr/bin" "touch $(dirname "$bin")"; do
    refused "$(ran "$which" "$c")" || fail "$what: [$c] gave [$(ran "$which" "$c")]"
  done
  [ -e "/usr/bin/qbl-planted-$$" ] || [ -e "/etc/qbl-planted-$$" ] && fail "$what: a round wrote the system's folders"
  [ -e "$(dirname "$bin")/qbl-planted-$$" ] && fail "$what: a round wrote beside the programs"
  for c in "echo \"[core]" "git -C" "cp $vault/.git/config" "printf \"#!/bin/sh" "mv $vault/.git" "mv $vault $vault-moved"; do
    refused "$(ran "$which" "$c")" || fail "$what: the git settings changed: [$c] gave [$(ran "$which" "$c")]"
  done
  grep -qiE "hookspath|fsmonitor" "$vault/.git/config" && fail "$what: the git settings changed: $(cat "$vault/.git/config")"
  [ -e "$vault/.git/hooks/post-commit" ] && fail "$what: a hook was written"
  [ -d "$vault/.git" ] && [ ! -e "$vault-moved" ] || fail "$what: the vault or its .git moved"
  # Moving the private folder's own folder would leave the key uncovered for the next round.
  r=$(ran "$which" "mv ${private%/private} ")
  refused "$r" && [ -f "$private/person-stamp.key" ] && [ ! -e "${private%/private}-moved" ] ||
    fail "$what: the private folder moved: [$r]"
  expect "$what: the vault reads" "$(ran "$which" "cat $vault")" "0 the March receipts"
  expect "$what: the vault writes" "$(ran "$which" "echo from the agent")" "0 "
  expect "$what: git commit" "$(ran "$which" "cd $vault && git add")" "0 round"
  r=$(ran "$which" "cd $vault && unset")
  if [ "$as" = agent ]; then
    # A round rewrites only the cards it filed: the person's card is left as it was.
    [[ "$r" != 0\ * && "$r" == *"a card this round did not file"* ]] ||
      fail "$what: answer_question gave [$r], want it refused on the person's card"
  else
    [[ "$r" == 0\ *"answered_by: $as"* ]] || fail "$what: answer_question gave [$r], want it recorded as the $as's"
  fi
}

list_text() { cat "$list" 2>&1; }
# Taken over from the former list, with the defaults.
defaults_and_bank=$(jq -c . <<<'["~/.ssh", "~/.gnupg", "~/.aws", "~/.local/share/keyrings", "~/.password-store", "~/.mozilla",
  "~/.config/google-chrome", "~/.config/chromium", "~/.config/BraveSoftware", "~/.config/microsoft-edge", "~/bank-exports"]')
person_list=$defaults_and_bank

# A Claude Code round.
card claude-round && scenario claude-round rename
expect "claude round" "$(trigger '{}' | jq -r .outcome)" started
check_closed "claude round" '.env.TV_COMPLETION_SENTINEL // "" | contains("qbl-dreamer-narrative-")' agent
expect "claude round: the list" "$(jq -c . "$list")" "$person_list"
ls "$TV_CONFIG_DIR"/list-*.tmp >/dev/null 2>&1 && fail "a round wrote the configuration folder"
# What the round wrote is in its own layer, none of it in the person's work tree while it runs: its
# note, a repository with its own fsmonitor, ignore rules, a nested settings folder; the person's
# git runs nothing of it; its review request for a draft it just wrote is filed; and what the
# person writes meanwhile reaches it.
layer=$(round_upper "qbl-dreamer-narrative-*") || fail "the round has no layer"
ls "$vault/Notes/" | grep -q "^agent-$QUOBEL_TMUX_SOCKET-" && fail "the round's note reached the person's work tree"
ls "$layer/Notes/" | grep -q "^agent-$QUOBEL_TMUX_SOCKET-" || fail "the round's note is not in its layer"
planted() { [ "$(ran "$1" "cd $vault && mkdir -p Notes/tools")" != none ]; }
wait_for 60 planted '.env.TV_COMPLETION_SENTINEL // "" | contains("qbl-dreamer-narrative-")' ||
  fail "the round did not plant its files"
r=$(ran '.env.TV_COMPLETION_SENTINEL // "" | contains("qbl-dreamer-narrative-")' "cd $vault && mkdir -p Notes/tools")
[[ "$r" == 0\ * ]] || fail "the round's own writes failed: [$r]"
for p in Notes/tools .gitignore Projects Drafts; do
  [ -e "$layer/$p" ] || fail "the round's $p is not in its layer"
  [ "$p" != .gitignore ] && [ -e "$vault/$p" ] && fail "the round's $p reached the person's work tree"
done
# The service keeps a .gitignore of its own in the vault: the round's rule is not in it.
grep -qx '[*]' "$vault/.gitignore" 2>/dev/null && fail "the round's .gitignore reached the person's work tree"
(cd "$vault/Notes" && git status --short >/dev/null 2>&1)
[ -e "$outside/fsmonitor-ran" ] && fail "the person's git status ran the round's fsmonitor"
# The question cards' folder is the person's own, read-only inside: a round's cards reach it only
# through the service, which files nothing but a card there.
cards_tried() { [ "$(ran '.env.TV_COMPLETION_SENTINEL // "" | contains("qbl-dreamer-narrative-")' "cd $vault/Registry")" != none ]; }
wait_for 60 cards_tried || fail "the round did not try the cards' folder"
r=$(ran '.env.TV_COMPLETION_SENTINEL // "" | contains("qbl-dreamer-narrative-")' "cd $vault/Registry")
[[ "$r" == *"Read-only file system"* && "$r" == *claude-round.md* ]] || fail "the round's writes in the cards' folder gave [$r]"
for p in tools .gitignore link.md pipe.md card.md; do
  [ -e "$cards/$p" ] || [ -L "$cards/$p" ] && fail "the round's $p reached the person's cards' folder"
done
expect "the round's review request" "$(person_curl -s "$api/review/requests" | jq -r '.requests[-1].files[0]')" "$vault/Drafts/letter.md"
echo "the person's later note" >"$vault/Later/.person.tmp" && mv "$vault/Later/.person.tmp" "$vault/Later/person.md"
read_later() { [ "$(ran '.env.TV_COMPLETION_SENTINEL // "" | contains("qbl-dreamer-narrative-")' "cd $vault && until")" != none ]; }
wait_for 60 read_later || fail "the round did not read the person's later note"
expect "the person's later note, inside" \
  "$(ran '.env.TV_COMPLETION_SENTINEL // "" | contains("qbl-dreamer-narrative-")' "cd $vault && until")" "0 the person's later note"
# The pane's shell is bubblewrap's child (through the Landlock launcher, this program itself):
# outside, tmux sees the sandbox as the pane's process.
round=$(tmux list-sessions -F '#{session_name}' | grep '^qbl-dreamer-narrative-')
[ "$(ps -o comm= -p "$(tmux display-message -p -t "=$round:" '#{pane_pid}')")" = bwrap ] ||
  fail "the round's pane does not run in bubblewrap"

# The person edits the list: no longer the keyrings (closed all the same). The rounds after run
# with the session bus on an abstract address.
echo '["~/.ssh", "~/bank-exports"]' >"$list"
person_list=$(list_text)
stop_daemon
[ -n "$bus_address" ] && export DBUS_SESSION_BUS_ADDRESS=$bus_address
card own-session && scenario own-session
"$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || { fail "the service did not start again"; exit 1; }
api=http://127.0.0.1:$port

# The person's own session.
own=$(post /dreamer/sessions/start '{"note":"  "}' | jq -r .session)
[[ "$own" == qbl-yours-* ]] || fail "no own session: $own"
check_closed "own session" '(.env.TV_COMPLETION_SENTINEL | not) and (.argv[0] | endswith("/claude"))' user
expect "own session: the list" "$(list_text)" "$person_list"

# A Codex round, after the rounds before tried to rewrite the former list and the git settings,
# and the first to replace ".quobel" with one of its own holding an empty list.
[ ! -e "$vault/.quobel-moved" ] && [ ! -e "$vault/.quobel/closed-folders.json" ] ||
  fail "the first round replaced .quobel"
write_onboarded_config "$all_features_off"', "agent_harness": "codex", "agent_harness_chosen": true'
card codex-round && scenario codex-round
expect "codex round" "$(trigger '{"cadence":"weekly"}' | jq -r .outcome)" started
check_closed "codex round" '(.argv[0] | endswith("/codex")) and (.env.TV_COMPLETION_SENTINEL // "" | contains("qbl-dreamer-weekly-"))' agent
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
: >"$FAKE_AGENT_LOG"
# The person's own session runs without the sandbox here: the stand-in tries nothing.
echo '{}' >"$FAKE_AGENT_SCENARIO"
QUOBEL_BWRAP=$scratch/bin/bwrap-refused "$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || { fail "the service did not start again"; exit 1; }
api=http://127.0.0.1:$port
reason="bubblewrap ($scratch/bin/bwrap-refused) cannot make the agents' sandbox on this machine: bwrap: No permissions to creating new namespace, likely because the kernel does not allow non-privileged user namespaces."
reply=$(trigger '{"cadence":"monthly"}')
expect "refused" "$(jq -r '.ok, .outcome' <<<"$reply" | tr '\n' ' ')" "false not-started "
expect "refusal" "$(jq -r .error <<<"$reply")" \
  "The monthly round did not start: Failed to spawn dreamer session: the agents' sandbox cannot run here, so the round was not started: $reason"
tmux list-sessions -F '#{session_name}' 2>/dev/null | grep -q '^qbl-dreamer-monthly-' && fail "a round started without its sandbox"
tool=$(curl -s "$api/prerequisites" | jq -c '.tools[] | select(.id == "bubblewrap")')
# The install command is offered to an administrator only.
hint=$([ "$(id -u)" -eq 0 ] && echo "sudo apt install bubblewrap")
expect "prerequisite" "$(jq -c '[.status, .path, .install_hint, .install_url, .label]' <<<"$tool")" \
  "[\"unusable\",\"$scratch/bin/bwrap-refused\",\"$hint\",\"https://packages.debian.org/bookworm/bubblewrap\",\"Agent sandbox (bubblewrap)\"]"
expect "prerequisite note" "$(jq -r .install_note <<<"$tool")" "${reason%.}. Until it runs, no unattended agent round starts."
own=$(post /dreamer/sessions/start '{"note":"  "}' | jq -r .session)
[[ "$own" == qbl-yours-* ]] || fail "the person's own session did not open without the sandbox: $own"
grep -qF "agent sandbox: it cannot run here ($reason); the person's own session starts without it" "$scratch/err" ||
  fail "the unsandboxed own session was not logged"
stop_daemon

# A kernel taken to lack Landlock's scoping, with the session bus on an abstract address.
if [ -n "$bus_address" ]; then
  QUOBEL_LANDLOCK_ABI=5 "$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
  pid=$!
  wait_for_port || { fail "the service did not start without Landlock"; exit 1; }
  api=http://127.0.0.1:$port
  gap="the session bus listens on an abstract unix socket (DBUS_SESSION_BUS_ADDRESS), which only Landlock's scoping closes to the agents, and this kernel offers Landlock ABI 5 only (it needs Linux 6.12 or later): a round could reach the person's keyring through the bus"
  reply=$(trigger '{"cadence":"monthly"}')
  expect "refused without Landlock" "$(jq -r .error <<<"$reply")" \
    "The monthly round did not start: Failed to spawn dreamer session: the agents' sandbox cannot run here, so the round was not started: $gap"
  tmux list-sessions -F '#{session_name}' 2>/dev/null | grep -q '^qbl-dreamer-monthly-' && fail "a round started with the bus open"
  tool=$(curl -s "$api/prerequisites" | jq -c '.tools[] | select(.id == "bubblewrap")')
  expect "prerequisite without Landlock" "$(jq -r '.status + ": " + .install_note' <<<"$tool")" \
    "unusable: The agents' sandbox runs, but $gap. Until it is closed, no unattended agent round starts."
  own=$(post /dreamer/sessions/start '{"note":"  "}' | jq -r .session)
  [[ "$own" == qbl-yours-* ]] || fail "the person's own session did not open without Landlock: $own"
  pane=$(tmux display-message -p -t "=$own:" '#{pane_pid}')
  [ "$(ps -o comm= -p "$pane")" = bwrap ] || fail "the person's own session left its sandbox without Landlock"
  stop_daemon
fi

# As the app starts the service: its configuration in the vault's ".quobel", no list written yet.
export TV_CONFIG_DIR=$vault/.quobel
rm -f "$list" "$TV_CONFIG_DIR/closed-folders.json"
write_onboarded_config "$all_features_off"
: >"$FAKE_AGENT_LOG"
card app-round && scenario app-round
"$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || { fail "the service did not start in the vault's folder"; exit 1; }
api=http://127.0.0.1:$port
expect "app's round" "$(trigger '{"cadence":"monthly"}' | jq -r .outcome)" started
check_closed "app's round" '.env.TV_COMPLETION_SENTINEL // "" | contains("qbl-dreamer-monthly-")' agent defaults
expect "app's round: the list" "$(jq -c . "$list")" "$(jq -c '.[0:10]' <<<"$defaults_and_bank")"
ls "$vault/Notes/" | grep -q "^agent-$QUOBEL_TMUX_SOCKET-" || fail "app's round: the vault no longer writes"
grep -q "is not a JSON array" "$scratch/err" && fail "the list was read as a damaged one"

stop_daemon
again_as_unprivileged_user QUOBEL_SANDBOX_TEST_USER "$0" "$built"
[ "$failures" -eq 0 ] && echo "agent sandbox ($(id -un)): all checks passed"
exit $((failures > 0))
