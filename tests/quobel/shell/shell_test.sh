#!/usr/bin/env bash
# The desktop application in a real X server (Xvfb) with a session bus and a stand-in tray host:
# the first page answers from the application (screenshot), the page server serves the same pages
# to Chromium (Playwright), the first close is explained by the page and later ones hide at once, a second start of the same
# build steps aside raising the first, and a start beside an older build takes over; a program
# that bears the application's name, a program listening on the quit socket that is not the
# application (taken over: the new start opens its window) and a copy of another login session
# are no copies and are never signalled, nor is a copy that will not quit or does not answer (the
# person is told, with a screenshot).
# The pages boot a new machine, a finished vault and a vault window on a missing folder.
# Usage: shell_test.sh <quobel executable> <desktop/web folder> [<x_keys>]
set -euo pipefail
app_built=$1
web=$2
x_keys=${3:-}
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${QUOBEL_TEST_INNER:-}" ]; then
  for tool in Xvfb xauth mcookie import convert node dbus-run-session /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing; scripts/setup installs it" >&2; exit 1; }
  done
  QUOBEL_TEST_INNER=1 exec "$here/../../common/with_xvfb.sh" "-screen 0 1280x1024x24" dbus-run-session -- "$0" "$@"
fi

# shellcheck source=tests/common/own_processes.sh
source "$here/../../common/own_processes.sh"
work=$(mktemp -d)
pids=()
cleanup() {
  end_own "$work" "${pids[@]}"
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in "$work"/*.err "$work"/data/Quobel/Logs/Quobel.log; do [ -f "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }; done
  exit 1
}

# A name of its own, so copies of parallel tests never take each other for this one.
mkdir -p "$work/bin" "$work/home" "$work/data" "$work/run"
chmod 700 "$work/run"
app="$work/bin/quobel-test-$$"
cp "$app_built" "$app"
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run"
# What the session bus starts on demand (the desktop keyring) keeps to this home, not the machine's.
dbus-update-activation-environment HOME XDG_DATA_HOME XDG_RUNTIME_DIR 2> /dev/null || true
unset QUOBEL_VAULT
log="$work/data/Quobel/Logs/Quobel.log"

# Waits (up to 30 s) until a command succeeds.
wait_for() {
  local what=$1; shift
  for _ in $(seq 300); do "$@" && return 0; sleep 0.1; done
  fail "timed out waiting for $what"
}
control() { node -e '
  const s = require("net").connect(process.argv[1], () => s.write(process.argv[2] + "\n"));
  let out = ""; s.on("data", (d) => out += d); s.on("end", () => { process.stdout.write(out.trim()); });
  s.on("error", () => process.exit(1));' "$XDG_RUNTIME_DIR/Quobel-$1.control" "$2"; }
is_state() { [ "$(control "$1" ping)" = "$2" ]; }

# A tray host, so a closed window hides rather than quits (with no tray it could not come back).
/usr/bin/python3 "$here/../../common/fakes/fake_status_notifier_watcher.py" "$work/items" > "$work/watcher.out" 2> "$work/watcher.err" &
pids+=("$!")
wait_for "the stand-in tray watcher" grep -q "^ready" "$work/watcher.out"

# 1. The first copy, with the page server beside its window.
"$app" --page-server > "$work/a.out" 2> "$work/a.err" &
a=$!
pids+=("$a")
wait_for "the page server's address" grep -q "^page-server " "$work/a.out"
url=$(sed -n 's/^page-server //p' "$work/a.out")
wait_for "the control socket" is_state "$a" visible
grep -q "^{\"build\":\"2026.11.06.1605\",\"pid\":$a}\$" "$work/data/Quobel/Cache/running.json" \
  || fail "running.json does not name the first copy"

# The window shows the page: its screenshot carries the page's colours and text, not a blank.
shot_has_page() {
  import -window root "$work/shot.png" 2>/dev/null || return 1
  [ "$(convert "$work/shot.png" -format %k info:)" -gt 20 ]
}
wait_for "the page to be drawn" shot_has_page

# A vault window (a relative folder, made absolute before the process moves) neither checks for
# other copies nor records itself, and closing its window ends it while the first copy stays.
(cd "$work" && exec "$app" --vault relvault > "$work/v.out" 2> "$work/v.err") &
v=$!
pids+=("$v")
wait_for "the vault window's control socket" is_state "$v" visible
grep -q "\[windows @ relvault\] vault window for $work/relvault$" "$log" || fail "no vault window line"
control "$v" close > /dev/null
wait "$v" || fail "the vault window ended with $?"
grep -q "\"pid\":$a}" "$work/data/Quobel/Cache/running.json" || fail "the vault window rewrote running.json"
is_state "$a" visible || fail "the first copy went away with the vault window"

# 2. The pages in Chromium, then both closes. Beside the new machine of the first copy: a vault
# window on a missing folder, and a copy of its own (another name, home and data) whose default
# vault has finished first run.
"$app" --vault "$work/missing" --page-server > "$work/m.out" 2> "$work/m.err" &
m=$!
pids+=("$m")
fin_home="$work/fin/home"
mkdir -p "$fin_home/Quobel/.quobel" "$fin_home/Quobel/Registry/me/questions" "$work/fin/data" "$work/fin/run"
chmod 700 "$work/fin/run"
: > "$fin_home/Quobel/.quobel/first-run-done"
printf -- '---\nkind: setup\nstatus: answered\nanswer: "Two flats and a bakery"\n---\n' \
  > "$fin_home/Quobel/Registry/me/questions/setup-business.md"
cp "$app_built" "$work/bin/quobel-fin-$$"
HOME="$fin_home" XDG_DATA_HOME="$work/fin/data" XDG_RUNTIME_DIR="$work/fin/run" \
  "$work/bin/quobel-fin-$$" --page-server > "$work/f.out" 2> "$work/f.err" &
f=$!
pids+=("$f")
wait_for "the missing folder's page server" grep -q "^page-server " "$work/m.out"
wait_for "the finished vault's page server" grep -q "^page-server " "$work/f.out"
node "$here/pages_test.mjs" "$web" "$url" "$XDG_RUNTIME_DIR/Quobel-$a.control" \
  "$work/data/Quobel/Cache/window-close-explained" "$(sed -n 's/^page-server //p' "$work/f.out")" \
  "$(sed -n 's/^page-server //p' "$work/m.out")" || fail "page test failed"
kill "$m" "$f"
wait "$m" "$f" 2>/dev/null || true

# 3. A second start of the same build steps aside and raises the first.
"$app" > "$work/b.out" 2> "$work/b.err" || fail "the second start exited with $?"
grep -q "another copy is running (pid $a, build 2026.11.06.1605): Defer" "$log" || fail "no Defer line"
wait_for "the first window to come back" is_state "$a" visible

# 4. A record naming the running copy as an older build: the new copy takes over.
printf '{"build":"2026.11.06.1604","pid":%s}' "$a" > "$work/data/Quobel/Cache/running.json"
"$app" > "$work/c.out" 2> "$work/c.err" &
c=$!
pids+=("$c")
wait "$a" || fail "the older copy ended with $?"
wait_for "the new copy to carry on" grep -q "the older copy has gone; this build carries on" "$log"
grep -q "a newer copy asked this one to quit" "$log" || fail "the older copy did not hear the request"
wait_for "running.json to name the new copy" grep -q "\"pid\":$c}" "$work/data/Quobel/Cache/running.json"
wait_for "the new copy's control socket" is_state "$c" visible

# 5. The other copy is the one this login session's runtime folder names; no process is
# signalled. A program named as the application, named as the running copy in running.json as
# an older build, is no copy: the new start carries on and the program runs on.
kill "$c"
wait "$c" || true
mkdir -p "$work/old"
cp "$(command -v sleep)" "$work/old/quobel-test-$$"
"$work/old/quobel-test-$$" 600 &
named=$!
pids+=("$named")
printf '{"build":"2026.11.06.1604","pid":%s}' "$named" > "$work/data/Quobel/Cache/running.json"
"$app" > "$work/d.out" 2> "$work/d.err" &
d=$!
pids+=("$d")
wait_for "the new copy to carry on" grep -q "\"pid\":$d}" "$work/data/Quobel/Cache/running.json"
wait_for "the new copy's control socket" is_state "$d" visible
kill -0 "$named" 2>/dev/null || fail "a program that only bears the application's name was signalled"
grep -q "another copy is running (pid $named" "$log" && fail "a program named as the application was taken for a copy"

# A copy started in another login session (a runtime folder of its own), with running.json naming
# this session's copy as an older build: each session keeps its copy, and neither is signalled.
mkdir -p "$work/run2"
chmod 700 "$work/run2"
printf '{"build":"2026.11.06.1604","pid":%s}' "$d" > "$work/data/Quobel/Cache/running.json"
XDG_RUNTIME_DIR="$work/run2" "$app" > "$work/e.out" 2> "$work/e.err" &
e=$!
pids+=("$e")
wait_for "the other session's copy to carry on" grep -q "\"pid\":$e}" "$work/data/Quobel/Cache/running.json"
XDG_RUNTIME_DIR="$work/run2" wait_for "the other session's control socket" is_state "$e" visible
is_state "$d" visible || fail "this session's copy went away when another session's started"
grep -q "another copy is running (pid $d" "$log" && fail "another session's start took this session's copy for its own"
kill "$e"
wait "$e" || fail "the other session's copy ended with $?"
is_state "$d" visible || fail "this session's copy went away with another session's"

# A program of this user's that is not the application, listening on the quit socket (and named
# in running.json as an older build): no copy. The new start takes the socket over and opens its
# window; the program runs on, never signalled.
kill "$d"
wait "$d" || true
listen_on_quit() { # <python program> <mode: silent|app|hang> <out>: a listener on the quit socket
  rm -f "$XDG_RUNTIME_DIR/Quobel-quit-on-request"
  "$1" -c 'import os, signal, socket, sys
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1])
s.listen(8)
print("listening", flush=True)
if sys.argv[2] != "app":
    signal.pause()
while True:
    c, _ = s.accept()
    try:
        line = c.makefile().readline().strip()
        # As the application answers, but it never quits.
        c.sendall((("quobel-app %d" % os.getpid()) if line == "who" else "ok").encode() + b"\n")
    except OSError:
        pass
    c.close()' "$XDG_RUNTIME_DIR/Quobel-quit-on-request" "$2" > "$3" &
}
listen_on_quit /usr/bin/python3 silent "$work/stranger.out"
stranger=$!
pids+=("$stranger")
wait_for "the stranger's socket" grep -q "^listening" "$work/stranger.out"
printf '{"build":"2026.11.06.1604","pid":%s}' "$stranger" > "$work/data/Quobel/Cache/running.json"
"$app" > "$work/g.out" 2> "$work/g.err" &
g=$!
pids+=("$g")
wait_for "the start beside a stranger to carry on" grep -q "\"pid\":$g}" "$work/data/Quobel/Cache/running.json"
wait_for "its window" is_state "$g" visible
grep -q "is held by process $stranger (.*), which is not Quobel; this copy takes it over and starts" "$log" ||
  fail "no line for the stranger taken over"
kill -0 "$stranger" 2>/dev/null || fail "the stranger on the quit socket was signalled"
kill "$g"
wait "$g" || true
kill "$stranger"

# Copies of the application (this program's name) on the quit socket: one that answers as the
# application but does not quit when asked (it hangs) is asked, waited for and named to the person
# (the dialog, screenshot); one that does not answer at all is named to the person too. The new
# start exits 0 either way, and neither copy is signalled.
mkdir -p "$work/copy"
cp "$(readlink -f /usr/bin/python3)" "$work/copy/quobel-test-$$"
copy_dialog() { # <mode> <dialog title> <name> <log line...>
  local mode=$1 title=$2 name=$3
  shift 3
  PYTHONHOME=/usr listen_on_quit "$work/copy/quobel-test-$$" "$mode" "$work/$name.out"
  local hung=$!
  pids+=("$hung")
  wait_for "the $name copy's socket" grep -q "^listening" "$work/$name.out"
  printf '{"build":"2026.11.06.1604","pid":%s}' "$hung" > "$work/data/Quobel/Cache/running.json"
  "$app" > "$work/f.out" 2> "$work/f.err" &
  f=$!
  pids+=("$f")
  dialog_shown() { xwininfo -name "$title" 2>/dev/null | grep -q IsViewable; }
  # The guard asks (5 s for an answer), waits 10 s and 5 more, then shows it.
  for _ in $(seq 600); do dialog_shown && break; sleep 0.1; done
  dialog_shown || fail "no dialog for the $name copy"
  local line
  for line in "$@"; do grep -q "$line" "$log" || fail "no line: $line"; done
  import -window root "$work/$name.png"
  [ -n "${QUOBEL_SHOTS_DIR:-}" ] && cp "$work/$name.png" "$QUOBEL_SHOTS_DIR/$name-copy-dialog.png"
  if [ -n "$x_keys" ]; then
    "$x_keys" "$title" Return || fail "the dialog could not be closed"
    wait "$f" || fail "the new copy ended with $? after the dialog"
  else
    kill "$f"
  fi
  kill -0 "$hung" 2>/dev/null || fail "the $name copy was signalled"
  grep -q "\"pid\":$f}" "$work/data/Quobel/Cache/running.json" && fail "the copy that stepped aside wrote running.json"
  kill "$hung"
}
copy_dialog app "An older copy of Quobel is still open" older \
  "another copy is running (pid [0-9]*, build 2026.11.06.1604): TakeOver" "did not quit when asked$" \
  "the older copy would not quit; telling the person"
copy_dialog hang "Quobel is already open but does not answer" unanswering \
  "holds the quit socket and does not answer as Quobel"
echo "desktop shell test passed"
