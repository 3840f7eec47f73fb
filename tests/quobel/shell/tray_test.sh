#!/usr/bin/env bash
# The tray and the vault windows of the desktop application, in a real X server with a session
# bus and a stand-in StatusNotifierWatcher: the tray's title and menu read over D-Bus, a restore
# list reopening its vault in a window of its own, Quit chosen through the menu (restore list
# written, vault window ended, records removed, exit 0) and the next start reopening the vault.
# The second start meets the tray host before it has its bus connection (forced by a preloaded
# library), and still gets its tray.
# Usage: tray_test.sh <quobel executable> <late_indicator_bus library>
set -euo pipefail
app_built=$1
late_bus=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../session_lib.sh"

mkdir -p "$work/bin" "$work/home" "$work/data" "$work/run" "$work/config" "$work/books/.quobel"
chmod 700 "$work/run"
app="$work/bin/quobel-tray-$$"
cp "$app_built" "$app"
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config"
cache="$work/data/Quobel/Cache"
log="$work/data/Quobel/Logs/Quobel.log"
books="$work/books"

start_tray_watcher

# One menu entry's id by its label.
item_id() { menu_lines "$1" "$2" | awk -v l="$3" '{ id=$1; $1=""; $2=""; sub(/^  /, ""); if ($0 == l) print id }'; }
tray_of() { tail -n 1 "$work/items"; }
# Chooses a menu entry by its label. A status change rebuilds the menu with new ids, so an id that
# went stale between reading the menu and clicking is read again, as a tray host does when the
# menu tells it its layout changed.
click_entry() {
  local id
  for _ in $(seq 50); do
    id=$(item_id "$1" "$2" "$3")
    [ -n "$id" ] || fail "no id for $3"
    gdbus call --session --dest "$1" --object-path "$2/Menu" --method com.canonical.dbusmenu.Event -- \
      "$id" clicked '<int32 0>' 0 > /dev/null 2> "$work/click.log" && return 0
    grep -q "does not refer to a menu item" "$work/click.log" || fail "choosing $3: $(cat "$work/click.log")"
  done
  fail "the menu kept changing under the click on $3"
}
record_of() { grep -l "\"vault\":\"$books\"" "$cache"/windows/*.json 2>/dev/null | head -n 1; }
record_pid() { sed -n 's/.*"pid":\([0-9]*\).*/\1/p' "$(record_of)"; }
vault_window_up() {
  local f; f=$(record_of) || return 1
  [ -n "$f" ] || return 1
  local pid; pid=$(record_pid)
  tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null | grep -q -- "--vault $books"
}
gone() { ! kill -0 "$1" 2>/dev/null; }
# The vault windows are not children of this script: ended by their ids should the test fail.
before_cleanup() {
  end_own "$work" "${v:-}" "${v2:-}"
}

# 1. A restore list left by the last quit names the vault.
mkdir -p "$cache"
printf '%s' "$books" > "$cache/restore.list"
"$app" > "$work/a.out" 2> "$work/a.err" &
a=$!
pids+=("$a")
wait_for "the tray to register" 300 test -s "$work/items"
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
wait_for "the restored vault window" 300 vault_window_up
v=$(record_pid)
[ ! -e "$cache/restore.list" ] || fail "the restore list was not removed"
grep -q "\"pid\":$a," "$cache"/windows/*.json || fail "the primary has no record"
grep -q "opened a window for $books" "$log" || fail "no reopening line"

# 3. Quit through the menu: the list is written, the vault window ends, the records go, exit 0.
click_entry "$name" "$path" "Quit Quobel"
wait "$a" || fail "the primary ended with $?"
[ "$(cat "$cache/restore.list")" = "$books" ] || fail "restore list: $(cat "$cache/restore.list")"
wait_for "the vault window to end" 300 gone "$v"
ls "$cache"/windows/*.json > /dev/null 2>&1 && fail "records left: $(ls "$cache/windows")"

# 4. The next start reopens the vault, and its tray is offered again when the host was met
#    before the bus connection.
: > "$work/items"
LD_PRELOAD="$late_bus" "$app" > "$work/b.out" 2> "$work/b.err" &
b=$!
pids+=("$b")
wait_for "the vault window to come back" 300 vault_window_up
v2=$(record_pid)
[ "$v2" != "$v" ] || fail "the same vault window pid again"
wait_for "the tray to register again" 300 test -s "$work/items"
grep -q "\[tray\] the tray host has not taken the tray icon; offering it again" "$log" || fail "no second offer"
read -r name path < <(tray_of)
click_entry "$name" "$path" "Quit Quobel"
wait "$b" || fail "the second primary ended with $?"
wait_for "the second vault window to end" 300 gone "$v2"
echo "desktop tray test passed"
