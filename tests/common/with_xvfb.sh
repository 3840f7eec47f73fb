#!/usr/bin/env bash
# Runs a command in an X server of its own (Xvfb) on a display number the server picks itself,
# so tests running side by side never share one: xvfb-run -a looks for a free number before the
# server takes it, and two runs starting together can both pick it.
# Usage: with_xvfb.sh "<Xvfb screen options>" COMMAND...
set -euo pipefail
screen=$1
shift
dir=$(mktemp -d)
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
# The server loads every cookie in its file at start; the client's entry for the display is added
# once the server has named its number.
cookie=$(mcookie)
touch "$dir/auth"
xauth -q -f "$dir/auth" add ":0" . "$cookie"
# shellcheck disable=SC2086
Xvfb -displayfd 3 -auth "$dir/auth" -nolisten tcp $screen 3> "$dir/display" 2> "$dir/xvfb.err" &
xvfb=$!
for _ in $(seq 600); do
  grep -q '^[0-9]*$' "$dir/display" 2>/dev/null && [ "$(wc -l < "$dir/display")" -ge 1 ] && break
  kill -0 "$xvfb" 2>/dev/null || { echo "FAIL: Xvfb did not start: $(cat "$dir/xvfb.err")" >&2; exit 1; }
  sleep 0.1
done
number=$(head -n 1 "$dir/display")
[ -n "$number" ] || { echo "FAIL: Xvfb gave no display number: $(cat "$dir/xvfb.err")" >&2; exit 1; }
export DISPLAY=":$number" XAUTHORITY="$dir/auth"
# Xvfb has no GPU: the GL that WebKit would composite the window with is drawn by the processor
# (llvmpipe), a whole window each frame of any animation (the money screens' working bars take a
# core and a half so). Without compositing WebKit paints only what changed, as a PC's GPU spares it.
export WEBKIT_DISABLE_COMPOSITING_MODE=1
xauth -q -f "$dir/auth" add "$DISPLAY" . "$cookie"
set +e
"$@"
rc=$?
set -e
exit "$rc"
