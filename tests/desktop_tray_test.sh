#!/usr/bin/env bash
# The tray and the vault windows of the desktop application, in a real X server with a session
# bus and a stand-in StatusNotifierWatcher: the tray's title and menu read over D-Bus, a restore
# list reopening its vault in a window of its own, Quit chosen through the menu (restore list
# written, vault window ended, records removed, exit 0) and the next start reopening the vault.
# Usage: desktop_tray_test.sh <quobel executable>
set -euo pipefail
app_built=$1
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${QUOBEL_TEST_INNER:-}" ]; then
  for tool in xvfb-run dbus-run-session gdbus /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing; scripts/setup installs it" >&2; exit 1; }
  done
  QUOBEL_TEST_INNER=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- "$0" "$@"
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in "$work"/*.err "$work"/data/Quobel/Logs/Quobel.log; do [ -f "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }; done
  exit 1
}
wait_for() {
  local what=$1; shift
  for _ in $(seq 300); do "$@" && return 0; sleep 0.1; done
  fail "timed out waiting for $what"
}

mkdir -p "$work/bin" "$work/home" "$work/data" "$work/run" "$work/config" "$work/books/.quobel"
chmod 700 "$work/run"
app="$work/bin/quobel-tray-$$"
cp "$app_built" "$app"
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config"
cache="$work/data/Quobel/Cache"
log="$work/data/Quobel/Logs/Quobel.log"
books="$work/books"

/usr/bin/python3 "$here/fakes/fake_status_notifier_watcher.py" "$work/items" > "$work/watcher.out" 2> "$work/watcher.err" &
pids+=("$!")
wait_for "the stand-in watcher" grep -q "^ready" "$work/watcher.out"

# The tray's menu as "<id> <enabled> <label>" lines, and one menu entry's id by its label.
menu_lines() {
  local out
  out=$(gdbus call --session --dest "$1" --object-path "$2/Menu" --method com.canonical.dbusmenu.GetLayout -- 0 -1 '[]') || return 1
  /usr/bin/python3 -c '
import re, sys
for m in re.finditer(r"<\((\d+), \{([^}]*)\}", sys.argv[1]):
    props = m.group(2)
    if "separator" in props: continue
    label = re.search(r"'"'"'label'"'"': <'"'"'(.*?)'"'"'>", props)
    enabled = "false" if "'"'"'enabled'"'"': <false>" in props else "true"
    print(m.group(1), enabled, label.group(1) if label else "")' "$out"
}
item_id() { menu_lines "$1" "$2" | awk -v l="$3" '{ id=$1; $1=""; $2=""; sub(/^  /, ""); if ($0 == l) print id }'; }
tray_of() { tail -n 1 "$work/items"; }
record_of() { grep -l "\"vault\":\"$books\"" "$cache"/windows/*.json 2>/dev/null | head -n 1; }
record_pid() { sed -n 's/.*"pid":\([0-9]*\).*/\1/p' "$(record_of)"; }
vault_window_up() {
  local f; f=$(record_of) || return 1
  [ -n "$f" ] || return 1
  local pid; pid=$(record_pid)
  tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null | grep -q -- "--vault $books"
}
gone() { ! kill -0 "$1" 2>/dev/null; }

# 1. A restore list left by the last quit names the vault.
mkdir -p "$cache"
printf '%s' "$books" > "$cache/restore.list"
"$app" > "$work/a.out" 2> "$work/a.err" &
a=$!
pids+=("$a")
wait_for "the tray to register" test -s "$work/items"
read -r name path < <(tray_of)
title=$(gdbus call --session --dest "$name" --object-path "$path" --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem Title)
[[ "$title" == *"Quobel — checking the engine…"* ]] || fail "tray title: $title"
menu=$(menu_lines "$name" "$path")
expected="false Checking…
true Open Quobel
false This build cannot update itself. Download the latest from"
got=$(cut -d' ' -f2- <<<"$menu" | head -n 3 | sed 's/ https:.*//')
[ "$got" = "$expected" ] || fail "tray menu:
$menu"
cut -d' ' -f2- <<<"$menu" | sed -n 4p | grep -qx "true Quit Quobel" || fail "no Quit entry: $menu"
icon=$(gdbus call --session --dest "$name" --object-path "$path" --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem IconName)
[[ "$icon" == *"$cache/tray/kovrix-tray.png"* ]] || fail "tray picture: $icon"
grep -q "\[updates\] updates are OFF: no update public key was built in" "$log" || fail "no updates line"

# 2. About 3 s after the start the listed vault has a window process of its own.
wait_for "the restored vault window" vault_window_up
v=$(record_pid)
[ ! -e "$cache/restore.list" ] || fail "the restore list was not removed"
grep -q "\"pid\":$a," "$cache"/windows/*.json || fail "the primary has no record"
grep -q "opened a window for $books" "$log" || fail "no reopening line"

# 3. Quit through the menu: the list is written, the vault window ends, the records go, exit 0.
quit=$(item_id "$name" "$path" "Quit Quobel")
[ -n "$quit" ] || fail "no id for Quit"
gdbus call --session --dest "$name" --object-path "$path/Menu" --method com.canonical.dbusmenu.Event -- \
  "$quit" clicked '<int32 0>' 0 > /dev/null
wait "$a" || fail "the primary ended with $?"
[ "$(cat "$cache/restore.list")" = "$books" ] || fail "restore list: $(cat "$cache/restore.list")"
wait_for "the vault window to end" gone "$v"
ls "$cache"/windows/*.json > /dev/null 2>&1 && fail "records left: $(ls "$cache/windows")"

# 4. The next start reopens the vault.
: > "$work/items"
"$app" > "$work/b.out" 2> "$work/b.err" &
b=$!
pids+=("$b")
wait_for "the vault window to come back" vault_window_up
v2=$(record_pid)
[ "$v2" != "$v" ] || fail "the same vault window pid again"
wait_for "the tray to register again" test -s "$work/items"
read -r name path < <(tray_of)
gdbus call --session --dest "$name" --object-path "$path/Menu" --method com.canonical.dbusmenu.Event -- \
  "$(item_id "$name" "$path" "Quit Quobel")" clicked '<int32 0>' 0 > /dev/null
wait "$b" || fail "the second primary ended with $?"
wait_for "the second vault window to end" gone "$v2"
echo "desktop tray test passed"
