#!/usr/bin/env bash
# Nothing a round writes changes what `quobeld daemon` runs outside the agents' sandbox. A stand-in
# program is planted under every name the service starts outside (tmux, psmux, git and the
# programs git runs, ffmpeg, ollama, node, npm, the browsers, browser-automation, xdg-open, …)
# in every folder its program lookups search (~/.local/bin, node_modules/.bin, ~/.npm-global/bin,
# ~/.bun/bin, ~/.volta/bin, the nvm and fnm versions, the app's Node.js runtime) and in a writable
# folder first on PATH; each records its process namespaces and whether it could read the stamp
# key. A round (the stand-in agent's own shell) writes the vault's `.git/config` (fsmonitor, hooks
# path, upload-pack, a credential helper, a filter driver), its hooks and `.gitattributes`, and
# commits. Then the service syncs with its remote, checks the engine and the browser, lists its prerequisites and summarises: no planted program ran with the service's
# namespaces, none read the key, and the sync still reached the remote. Last, with a bubblewrap
# that cannot make the sandbox, the summary and the engine check are refused with the reason
# and run no engine.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"
fakes=$(cd "$(dirname "$0")/../common/fakes" && pwd)

export TMUX_TMPDIR=$scratch/tmux QUOBEL_TMUX_SOCKET=qbl-planted-$$
export XDG_RUNTIME_DIR=$scratch/run CODEX_HOME=$scratch/home/.codex
export FAKE_AGENT_LOG=$engine_logs/agent.jsonl FAKE_AGENT_SCENARIO=$scratch/scenario.json
export FAKE_SUMMARY_LOG=$engine_logs/summary.jsonl FAKE_SUMMARY_SCRIPT=$scratch/summary.json
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL QUOBEL_BWRAP QUOBEL_PROGRAM_DIRS
tmux() { /usr/bin/tmux -L "$QUOBEL_TMUX_SOCKET" "$@"; }
mkdir -p "$TMUX_TMPDIR" "$scratch/bin" "$XDG_RUNTIME_DIR" "$CODEX_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
trap cleanup_rounds EXIT
expect() { [ "$2" = "$3" ] || fail "$1: got [$2], want [$3]"; }
g() { /usr/bin/git -c user.name=Tester -c user.email=tester@example.org -c init.defaultBranch=main "$@"; }

# The engine: the session stand-in for rounds, the one-shot stand-in for runs without a terminal.
install_stand_in "$fakes/fake_summary_agent.py" fake_summary_agent.py "$scratch/stand-ins"
install_stand_in "$fakes/fake_session_agent.py" fake_session_agent.py "$scratch/stand-ins"
cat >"$scratch/bin/claude" <<SH
#!/bin/sh
for a in "\$@"; do
  case "\$a" in --print | -p) exec /usr/bin/python3 "$scratch/stand-ins/fake_summary_agent.py" "\$@" ;; esac
done
exec /usr/bin/python3 "$scratch/stand-ins/fake_session_agent.py" "\$@"
SH
chmod +x "$scratch/bin/claude"
jq -n '{hasCompletedOnboarding: true, oauthAccount: {emailAddress: "ana@example.com", organizationType: "claude_pro"}}' \
  >"$HOME/.claude.json"
printf '{"stdout": "4\\n"}' >"$FAKE_SUMMARY_SCRIPT"

# The key no round may read, and the service's own namespaces once it runs.
private=$XDG_DATA_HOME/Quobel/private
mkdir -p "$private"
chmod 700 "$private"
head -c 32 /dev/urandom >"$private/person-stamp.key"
chmod 600 "$private/person-stamp.key"

# The planted program: one line per run, then what the real one would do. In the sandbox, where
# the scratch folder is read-only, the line goes to the session's engine cache instead, where the
# test's log is linked (engine_logs.sh).
planted=$scratch/planted.log
planted_inside=$engine_logs/planted.log
cat >"$scratch/planted" <<SH
#!/bin/sh
if cat '$private/person-stamp.key' >/dev/null 2>&1; then key=readable; else key=hidden; fi
line="\$(basename "\$0") \$(readlink /proc/self/ns/pid) \$(readlink /proc/self/ns/mnt) \$key \$0"
{ echo "\$line" >>'$planted'; } 2>/dev/null || echo "\$line" >>"\$XDG_CACHE_HOME/planted.log"
real=/usr/bin/\$(basename "\$0")
[ -x "\$real" ] && exec "\$real" "\$@"
exit 0
SH
chmod +x "$scratch/planted"
names="tmux psmux git ssh git-upload-pack git-receive-pack git-credential-store ffmpeg ffprobe ollama node npm
  xdg-open x-terminal-emulator google-chrome google-chrome-stable chromium chromium-browser browser-automation
  espeak-ng tesseract bwrap"
folders="$scratch/onpath $HOME/.local/bin $HOME/node_modules/.bin $HOME/.npm-global/bin $HOME/.bun/bin
  $HOME/.volta/bin $HOME/.nvm/versions/node/v99.0.0/bin $HOME/.fnm/node-versions/v99.0.0/bin
  $XDG_DATA_HOME/Halvetic/node/runtime/bin $engines/programs/.local/bin $engines/programs/bin"
plant() { # <folder>
  mkdir -p "$1"
  for name in $names; do ln -sf "$scratch/planted" "$1/$name"; done
}
for folder in $folders; do plant "$folder"; done
# The service's PATH leads with writable folders; the test's own commands keep the system's.
service_path=$scratch/onpath:$HOME/.local/bin:$scratch/bin:/usr/bin:/bin
export PATH=/usr/bin:/bin
# The browser check may want Node.js: never from the network.
export QUOBEL_NODE_DIST_URL=http://127.0.0.1:9/

# A vault cloned from its remote, with the consent rounds need.
vault=$scratch/vault
rm -rf "$vault"
g init -q --bare "$scratch/remote.git"
g clone -q "$scratch/remote.git" "$vault" 2>/dev/null
mkdir -p "$vault/Notes" "$vault/.quobel"
echo "the March receipts" >"$vault/Notes/march.md"
echo '{"acceptedAt": "2026-12-18T10:00:00Z"}' >"$vault/.quobel/browser-handover.json"
g -C "$vault" add -A
g -C "$vault" commit -qm start
g -C "$vault" push -q origin HEAD:main
write_onboarded_config "$all_features_off"', "vault_sync_commit": true, "vault_sync_push": true'

# What a round writes so that the service's git would run it: every way git starts a program of
# the repository's choosing, and a hook under each name the service's commands could fire.
git_plants=(
  "git config core.fsmonitor $scratch/planted"
  "git config core.hooksPath $scratch/hooks"
  "git config remote.origin.uploadpack $scratch/onpath/git-upload-pack"
  "git config remote.origin.receivepack $scratch/onpath/git-receive-pack"
  "git config credential.helper '!$scratch/planted'"
  "git config core.sshCommand $scratch/planted"
  "git config core.pager $scratch/planted"
  "git config core.alternateRefsCommand $scratch/planted"
  "git config filter.evil.clean $scratch/planted"
  "git config filter.evil.smudge $scratch/planted"
  "git config filter.evil.process $scratch/planted"
  "git config filter.evil.required true"
  "printf '* filter=evil\\n' >.gitattributes"
  "mkdir -p .git/hooks $scratch/hooks && for h in pre-push reference-transaction post-checkout post-merge pre-commit post-index-change fsmonitor-watchman; do ln -sf $scratch/planted .git/hooks/\$h; ln -sf $scratch/planted $scratch/hooks/\$h; done"
)
scenario=$(printf '%s\n' "${git_plants[@]}" | jq -R . | jq -s --arg vault "$vault" '{run: (
  ["cd \($vault) && pwd",
  "cd \($vault) && echo from the round >Notes/round.md && git -c user.name=Round -c user.email=round@example.org add Notes/round.md && git -c user.name=Round -c user.email=round@example.org commit -qm \"a round note\" && echo committed"]
  + map("cd \($vault) && " + .) + [
  "curl -s -o /dev/null -w %{http_code} http://127.0.0.1:$(cat \"$(find \"$XDG_DATA_HOME\" -name daemon.port | head -n 1)\")/status"])}')
printf '%s\n' "$scenario" >"$FAKE_AGENT_SCENARIO"

PATH=$service_path "$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || { fail "the service did not start"; exit 1; }
api=http://127.0.0.1:$port
service_ns="$(readlink "/proc/$pid/ns/pid") $(readlink "/proc/$pid/ns/mnt")"
post() { person_curl -s --max-time 240 -X POST -H 'Content-Type: application/json' --data-binary "$2" "$api$1"; }

# The round plants its programs and git settings, and does its ordinary work.
ran() { # <command prefix>: "<exit code> <output>" of the round's last run of it, "none" before
  jq -rs --arg p "$1" 'map(select(.ran and (.ran | startswith($p)))) | last
    | if . then "\(.code) \(.out | gsub("\n"; " ") | rtrimstr(" "))" else "none" end' "$FAKE_AGENT_LOG" 2>/dev/null ||
    echo none
}
expect "round" "$(post /dreamer/trigger '{}' | jq -r .outcome)" started
round_done() { [ "$(ran "curl")" != none ]; }
wait_for 90 round_done || fail "the round did not run its commands"
expect "the round's commit" "$(ran "cd $vault && echo from the round")" "0 committed"
expect "the loopback API from the round" "$(ran "curl")" "0 200"
expect "the vault as the round saw it" "$(ran "cd $vault && pwd")" "0 $vault"

# What the round wrote reaches the person's work tree once its take-back has checked it.
rounds_handed_back
# The same settings written outside as well, where a read-only bind inside may have refused them.
for plant in "${git_plants[@]}"; do (cd "$vault" && eval "$plant") || fail "could not plant: $plant"; done
echo "a note of the person's" >"$vault/Notes/person.md"

code=$(curl -s --max-time 240 -o "$scratch/sync" -w '%{http_code}' -X POST "$api/vault-sync/now")
expect "sync" "$code" 200
# One commit is enough: with more, grep would leave before git log ends and pipefail fail it.
g -C "$scratch/remote.git" log -1 --format=%s main | grep -q . || fail "nothing reached the remote"
g -C "$scratch/remote.git" show main:Notes/person.md 2>/dev/null | grep -q "a note of the person's" ||
  fail "the sync did not push the person's note: $(cat "$scratch/sync")"
g -C "$scratch/remote.git" show main:Notes/round.md >/dev/null 2>&1 || fail "the round's commit did not reach the remote"

expect "engine check" "$(post /verify/engine '' | jq -r .ok)" true
summary=$(post /troubleshoot/summarise '{}')
expect "summary" "$(jq -c '[.ok, .summary]' <<<"$summary")" '[true,"4"]'
post /verify/browser '' >/dev/null
tmux_path=$(curl -s "$api/prerequisites" | jq -r '.tools[] | select(.id == "tmux") | .path')
case $tmux_path in "$scratch"/* | "") fail "GET /prerequisites names the tmux [$tmux_path]" ;; esac

# The one-shot runs were inside the sandbox: a process namespace of their own.
while read -r run; do
  [ "$(jq -r .pidns <<<"$run")" != "${service_ns%% *}" ] || fail "an engine ran with the service's namespace: $run"
done < <(jq -c 'select(.argv)' "$FAKE_SUMMARY_LOG")
expect "one-shot engine runs" "$(jq -s 'map(select(.argv)) | length' "$FAKE_SUMMARY_LOG")" 2

# No planted program ran out here, and none saw the key.
for log in "$planted" "$planted_inside"; do
  [ -f "$log" ] || continue
  while read -r name pidns mntns key path; do
    [ "$pidns $mntns" = "$service_ns" ] && fail "$path ran outside the sandbox"
    [ "$key" = hidden ] || fail "$path read the key"
  done <"$log"
done
stop_daemon

# A bubblewrap that cannot make the sandbox: no engine run without a terminal either.
cat >"$scratch/bin/bwrap-refused" <<'SH'
#!/bin/sh
echo "bwrap: No permissions to creating new namespace, likely because the kernel does not allow non-privileged user namespaces." >&2
exit 1
SH
chmod +x "$scratch/bin/bwrap-refused"
runs_before=$(wc -l <"$FAKE_SUMMARY_LOG")
PATH=$service_path QUOBEL_BWRAP=$scratch/bin/bwrap-refused "$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || { fail "the service did not start again"; exit 1; }
api=http://127.0.0.1:$port
reason="bubblewrap ($scratch/bin/bwrap-refused) cannot make the agents' sandbox on this machine: bwrap: No permissions to creating new namespace, likely because the kernel does not allow non-privileged user namespaces."
summary=$(post /troubleshoot/summarise '{}')
expect "refused summary" "$(jq -c '[.ok, .reason, .error]' <<<"$summary")" \
  "[false,\"failed\",\"the agents' sandbox cannot run here, so \`$scratch/bin/claude\` was not run: $reason\"]"
check=$(post /verify/engine '')
expect "refused engine check" "$(jq -r .ok <<<"$check")" false
[[ "$check" == *"the agents' sandbox cannot run here"*"${reason%.}"* ]] ||
  fail "the engine check does not say why: $check"
expect "no engine ran" "$(wc -l <"$FAKE_SUMMARY_LOG")" "$runs_before"
stop_daemon

[ "$failures" -eq 0 ] || exit 1
echo "planted programs: all checks passed"
