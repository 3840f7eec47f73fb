#!/usr/bin/env bash
# The card writers, the card files and the page server, with `quobel --page-server` on a vault of
# its own and `quobeld daemon` beside it:
# 1. control sockets: a "Quobel-<pid>.control" that no process listens on any more (one named
#    after a process that is alive but is no copy of ours) is swept when the application starts;
#    one a live copy listens on stays;
# 2. set-up cards: a FIFO named "*.md" among them does not hang `stage`, and a card that is a link
#    out of the vault is not followed;
# 3. the page server answers 431 to a head over its limit and 400 to two Content-Length, a bad
#    chunk size, two Host and two Origin headers;
# 4. `answer_question` and `dismiss_question` refuse a NUL (the card stays byte for byte), and on
#    a table of hostile cards keep every other line, write controls as escapes that read back
#    as given, and leave a card PyYAML reads;
# 5. a card closed by "---extra" is among `quobeld tool list_open_questions` (card-files.png).
# Usage: card_files_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"
/usr/bin/python3 -c 'import yaml' 2> /dev/null || fail "python3-yaml is missing; scripts/setup installs it"

screens_vault
questions="$vault/Registry/ana-personal/questions"
setup_cards="$vault/Registry/me/questions"
mkdir -p "$questions" "$setup_cards"
mkfifo "$setup_cards/setup-fifo.md"
# The fixture's answered set-up card now lies outside the vault, reached by a link.
mv "$setup_cards/setup-business.md" "$work/outside.md"
ln -s "$work/outside.md" "$setup_cards/setup-business.md"

# A socket left by a killed copy (named after this script, alive but no copy of ours), and one a
# live copy listens on.
stale="$XDG_RUNTIME_DIR/Quobel-$$.control"
live="$XDG_RUNTIME_DIR/Quobel-1.control"
/usr/bin/python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$stale"
/usr/bin/python3 -c '
import socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1])
s.listen(8)
open(sys.argv[2], "w").close()
while True:
    c, _ = s.accept()
    c.close()
' "$live" "$work/live-listening" &
pids+=("$!")
wait_for "the live copy's socket" 100 test -e "$work/live-listening"
[ -S "$stale" ] || fail "the stale socket was not made"

start_service
start_app
# The sweep runs before the page server starts.
[ ! -e "$stale" ] || fail "the stale control socket was not swept"
[ -S "$live" ] || fail "the live copy's control socket was removed"
[ -S "$XDG_RUNTIME_DIR/Quobel-$app_pid.control" ] || fail "the application has no control socket"
grep -qF "removed Quobel-$$.control, left by a copy that is gone" "$log" || fail "the sweep was not logged"

run_screens "$here/card_files.mjs" "$questions" "$service_port" "$work/bin/quobeld"
stop_app_and_service
echo "desktop card files test passed"
