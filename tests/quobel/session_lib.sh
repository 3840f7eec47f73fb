# What the desktop tests that run in Xvfb with a session bus and a stand-in tray watcher share.
# Source it right after `set -euo pipefail`, with the script's own arguments: it runs the script
# again inside an X server of its own (with_xvfb.sh) and dbus-run-session, then gives the script
#   work        a temporary folder, removed at exit
#   pids        process ids to end at exit, while still the script's own (the script adds its
#               own; a function before_cleanup, when defined, runs first; end_own is at hand)
#   fail        prints its words, the stderr files in $work and the application's logs (and the
#               file $log names, when set); exits 1
#   wait_for    WHAT TRIES COMMAND...: runs COMMAND every 0.1 s until it succeeds, TRIES times
#   start_tray_watcher   the stand-in StatusNotifierWatcher; registered trays go to $work/items
#   menu_lines  BUS PATH: the tray menu as "<id> <enabled> <label>" lines (separators left out)
if [ -z "${QUOBEL_TEST_INNER:-}" ]; then
  for tool in Xvfb xauth mcookie dbus-run-session gdbus curl /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing; scripts/setup installs it" >&2; exit 1; }
  done
  QUOBEL_TEST_INNER=1 exec "$(dirname "${BASH_SOURCE[0]}")/../common/with_xvfb.sh" "-screen 0 1280x1024x24" dbus-run-session -- "$0" "$@"
fi

session_lib_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# The tests choose their vaults by HOME and --vault.
unset QUOBEL_VAULT
# shellcheck source=tests/common/own_processes.sh
source "$session_lib_dir/../common/own_processes.sh"
# shellcheck source=tests/common/stand_in.sh
source "$session_lib_dir/../common/stand_in.sh"
# shellcheck source=tests/common/scratch_root.sh
source "$session_lib_dir"/../common/scratch_root.sh
work=$(mktemp -d)
pids=()
cleanup() {
  # A script may end processes it knows only by now (the services an application started).
  if declare -F before_cleanup > /dev/null; then before_cleanup || true; fi
  end_own_and_wait "$work" "${pids[@]}"
  end_left_in "$work"
  # What the ended programs started may still be closing files in the folder.
  rm -rf "$work" 2>/dev/null || { sleep 1; rm -rf "$work"; }
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in "$work"/*.err "$work"/data/Quobel/Logs/*.log ${log:+"$log"}; do
    [ -f "$f" ] && { echo "--- $f" >&2; tail -n 80 "$f" >&2; }
  done
  exit 1
}
wait_for() {
  local what=$1 tries=$2; shift 2
  for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.1; done
  fail "timed out waiting for $what"
}
start_tray_watcher() {
  /usr/bin/python3 "$session_lib_dir/../common/fakes/fake_status_notifier_watcher.py" "$work/items" \
    > "$work/watcher.out" 2> "$work/watcher.err" &
  pids+=("$!")
  wait_for "the stand-in watcher" 300 grep -q "^ready" "$work/watcher.out"
}
menu_lines() {
  local out
  out=$(gdbus call --session --dest "$1" --object-path "$2/Menu" --method com.canonical.dbusmenu.GetLayout -- 0 -1 '[]') || return 1
  /usr/bin/python3 -c '
import re, sys
for m in re.finditer(r"<\((\d+), \{([^}]*)\}", sys.argv[1]):
    props = m.group(2)
    if "separator" in props:
        continue
    label = re.search(r"\x27label\x27: <\x27(.*?)\x27>", props)
    enabled = "false" if "\x27enabled\x27: <false>" in props else "true"
    print(m.group(1), enabled, label.group(1) if label else "")' "$out"
}
