#!/usr/bin/env bash
# Runs `quobeld daemon` under hostile conditions: standard error closed, full or a pipe whose
# reader goes away; an event-stream client that closes before --idle-shutdown; hundreds of slow
# connections under a low open-file limit; and checks the modes of the service's private folders
# and files after a fresh start with umask 022, a linked and a dangling config.json, a
# TV_CONFIG_DIR with a trailing slash and an application name that is not UTF-8; 900 event streams
# under the usual soft open-file limit, and requests that name no single Host.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"

health() { curl -s --max-time 10 -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/health"; }

# serve_and_stop <label>: the running service answers /health and stops on SIGINT with code 0.
serve_and_stop() {
  if ! wait_for_port; then
    fail "$1: the service wrote no daemon.port"
    return
  fi
  [ "$(health)" = 200 ] || fail "$1: /health did not answer"
  kill -INT "$pid"
  wait_exit 30
  [ "$rc" = 0 ] || fail "$1: exit code $rc, expected 0"
}

write_onboarded_config
rm -f "$scratch/err"

# 1. Standard error closed, or full: the service serves and stops normally.
"$bin" daemon 2>&- </dev/null >/dev/null &
pid=$!
serve_and_stop "stderr closed"
"$bin" daemon 2>/dev/full </dev/null >/dev/null &
pid=$!
serve_and_stop "stderr full"

# 2. A reader of standard error that goes away: later console lines must not end the service.
mkfifo "$scratch/errpipe"
head -c 1 <"$scratch/errpipe" >/dev/null &
reader=$!
"$bin" daemon 2>"$scratch/errpipe" </dev/null >/dev/null &
pid=$!
wait "$reader"
serve_and_stop "stderr reader gone"

# 3. An event-stream client that closes stops counting at once, so --idle-shutdown acts in its
# time (10 s idle, checked every 5 s) rather than after the next failed keep-alive writes.
"$bin" daemon --idle-shutdown 10 2>"$scratch/err" </dev/null >/dev/null &
pid=$!
if ! wait_for_port; then
  fail "idle with stream: no daemon.port"
else
  curl -s -N -D "$scratch/sse-head" -o /dev/null "http://127.0.0.1:$port/progress" &
  sse=$!
  for _ in $(seq 1 100); do grep -q "200" "$scratch/sse-head" 2>/dev/null && break; sleep 0.1; done
  grep -q "200" "$scratch/sse-head" || fail "idle with stream: /progress did not answer"
  end_own "" "$sse"
  wait "$sse" 2>/dev/null
  closed=$(now_ms)
  wait_exit 60
  took=$(($(now_ms) - closed))
  [ "$rc" = 0 ] || fail "idle with stream: exit code $rc, expected 0"
  [ "$took" -le 22000 ] || fail "idle with stream: the service stopped ${took} ms after the stream closed"
fi

# 4. Hundreds of slow connections under a desktop's low open-file limit: /health still answers.
(ulimit -n 256 && exec "$bin" daemon 2>"$scratch/err" </dev/null >/dev/null) &
pid=$!
if ! wait_for_port; then
  fail "slow connections: no daemon.port"
else
  python3 - "$port" <<'PY' || fail "slow connections: /health did not answer"
import socket, sys
port = int(sys.argv[1])
slow = []
for i in range(600):
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    if i % 2:
        s.sendall(b"GET /health HTTP/1.1\r\nHost: 127")
    slow.append(s)
for _ in range(3):
    c = socket.create_connection(("127.0.0.1", port), timeout=10)
    c.sendall(b"GET /health HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nConnection: close\r\n\r\n" % port)
    reply = b""
    while True:
        chunk = c.recv(4096)
        if not chunk:
            break
        reply += chunk
    if not reply.startswith(b"HTTP/1.1 200"):
        sys.exit("no answer: %r" % reply[:80])
PY
  kill -INT "$pid"
  wait_exit 30
  [ "$rc" = 0 ] || fail "slow connections: exit code $rc, expected 0"
fi

# 5. A fresh start with umask 022 and an application name that is not UTF-8: the data folder is
# "Quobel" and private, and so are the cache folders and the index files; the scratch folder
# (named by the bundle identifier) is private too.
rm -rf "$XDG_DATA_HOME" "$TV_CONFIG_DIR"
mkdir -p "$TV_CONFIG_DIR"
write_onboarded_config
(umask 022 && TAVRIN_APP_NAME=$'\xff\xfe' exec "$bin" daemon 2>"$scratch/err" </dev/null >/dev/null) &
pid=$!
if ! wait_for_port; then
  fail "modes: no daemon.port"
else
  for _ in $(seq 1 600); do grep -qF "Watching for changes" "$scratch/err" && break; sleep 0.1; done
  # The speech models folder (Halvetic/models) appears once the speech scanner has looked for a
  # model, which may or may not have happened by now.
  [ "$(LC_ALL=C ls -A "$XDG_DATA_HOME" | grep -vx Halvetic | tr '\n' ' ')" = "Quobel app.quobel.Quobel " ] ||
    fail "modes: data folders $(ls -A "$XDG_DATA_HOME")"
  [ "$(stat -c %a "$XDG_DATA_HOME/app.quobel.Quobel")" = 700 ] || fail "modes: the scratch folder is not private"
  for d in "$XDG_DATA_HOME/Halvetic" "$XDG_DATA_HOME/Halvetic/models"; do
    [ ! -e "$d" ] || [ "$(stat -c %a "$d")" = 700 ] || fail "modes: $d is $(stat -c %a "$d")"
  done
  index=$(find "$XDG_DATA_HOME" -name registry_index.sqlite | head -n 1)
  [ -n "$index" ] || fail "modes: no index file"
  dir=$(dirname "$index")
  while [ "$dir" != "$XDG_DATA_HOME" ]; do
    [ "$(stat -c %a "$dir")" = 700 ] || fail "modes: $dir is $(stat -c %a "$dir")"
    dir=$(dirname "$dir")
  done
  for f in "$index" "$index-wal" "$index-shm"; do
    [ ! -e "$f" ] || [ "$(stat -c %a "$f")" = 600 ] || fail "modes: $f is $(stat -c %a "$f")"
  done
  kill -INT "$pid"
  wait_exit 30
  [ "$rc" = 0 ] || fail "modes: exit code $rc, expected 0"
fi

# 6. A linked config.json stays linked and its target is updated; a dangling one stops the
# start with a clear error and changes nothing.
mkdir -p "$scratch/dotfiles"
mv "$TV_CONFIG_DIR/config.json" "$scratch/dotfiles/config.json"
ln -s ../dotfiles/config.json "$TV_CONFIG_DIR/config.json"
"$bin" daemon --once 2>"$scratch/err" </dev/null >/dev/null &
pid=$!
wait_exit 60
[ "$rc" = 0 ] || fail "linked config: exit code $rc, expected 0"
[ -L "$TV_CONFIG_DIR/config.json" ] || fail "linked config: the link was replaced"
grep -qF '"completed_migrations"' "$scratch/dotfiles/config.json" &&
  grep -qF 'photo_url_v1' "$scratch/dotfiles/config.json" || fail "linked config: the target was not updated"
mv "$scratch/dotfiles/config.json" "$scratch/dotfiles/kept.json"
rm -rf "$HOME/Quobel"
"$bin" daemon --once 2>"$scratch/err" </dev/null >/dev/null &
pid=$!
wait_exit 60
[ "$rc" = 1 ] || fail "dangling config: exit code $rc, expected 1"
grep -qF "Error: Failed to load config: Failed to read config file: \"$TV_CONFIG_DIR/config.json\" is a symbolic link" \
  "$scratch/err" || fail "dangling config: no clear error"
[ -L "$TV_CONFIG_DIR/config.json" ] && [ ! -e "$scratch/dotfiles/config.json" ] && [ ! -e "$HOME/Quobel" ] ||
  fail "dangling config: something was created"

# 7. TV_CONFIG_DIR naming a renamed edition dot-folder with a trailing slash follows the rename.
mkdir -p "$scratch/vault/.quobel"
cp "$scratch/dotfiles/kept.json" "$scratch/vault/.quobel/config.json"
TV_CONFIG_DIR="$scratch/vault/.tavrin/" "$bin" daemon --once 2>"$scratch/err" </dev/null >/dev/null &
pid=$!
wait_exit 60
[ "$rc" = 0 ] || fail "trailing slash: exit code $rc, expected 0"
grep -qF "Registry: $scratch/vault/Registry" "$scratch/err" || fail "trailing slash: the configuration was not followed"
[ ! -e "$scratch/vault/.tavrin" ] || fail "trailing slash: a new .tavrin folder was made"

# 8. Started at the usual soft limit of 1,024 open files with a higher hard limit: the service
# raises its soft limit to the hard one (and logs both), so 900 event streams stay open while
# /health answers; a request with two Host headers, or none on HTTP/1.1, is a 400.
hard=$(ulimit -Hn)
if [ "$hard" != unlimited ] && [ "$hard" -lt 8192 ]; then
  echo "open files: skipped, the hard limit ($hard) leaves no room above 1024"
else
  rm -f "$TV_CONFIG_DIR/config.json"
  write_onboarded_config
  (ulimit -Sn 1024 && exec "$bin" daemon 2>"$scratch/err" </dev/null >/dev/null) &
  pid=$!
  if ! wait_for_port; then
    fail "open files: no daemon.port"
  else
    grep -qE "Open files: soft limit raised from 1024 to the hard limit [0-9]+" "$scratch/err" ||
      fail "open files: the raise was not logged"
    python3 - "$port" <<'PY' || fail "open files: 900 streams did not fit"
import resource, socket, sys, time
port = int(sys.argv[1])
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 4096) if hard != resource.RLIM_INFINITY else 4096, hard))
head = b"GET /progress HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nAccept: text/event-stream\r\n\r\n" % port
streams = []
for i in range(900):
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    s.sendall(head)
    streams.append(s)
for i, s in enumerate(streams):
    got = b""
    while b"\r\n\r\n" not in got:
        chunk = s.recv(4096)
        if not chunk:
            sys.exit("stream %d closed: %r" % (i, got[:120]))
        got += chunk
    if not got.startswith(b"HTTP/1.1 200"):
        sys.exit("stream %d refused: %r" % (i, got[:120]))

def answer(request):
    c = socket.create_connection(("127.0.0.1", port), timeout=10)
    c.sendall(request)
    reply = b""
    while True:
        chunk = c.recv(4096)
        if not chunk:
            break
        reply += chunk
    c.close()
    return reply

host = b"Host: 127.0.0.1:%d\r\n" % port
cases = [
    (b"GET /health HTTP/1.1\r\n" + host + b"Connection: close\r\n\r\n", b"HTTP/1.1 200"),
    (b"GET /health HTTP/1.1\r\n" + host + b"Host: evil.example\r\nConnection: close\r\n\r\n", b"HTTP/1.1 400"),
    (b"GET /health HTTP/1.1\r\n" + host + host + b"Connection: close\r\n\r\n", b"HTTP/1.1 400"),
    (b"GET /health HTTP/1.1\r\nConnection: close\r\n\r\n", b"HTTP/1.1 400"),
    (b"GET /health HTTP/1.0\r\n\r\n", b"HTTP/1.0 200"),
]
for request, want in cases:
    reply = answer(request)
    if not reply.startswith(want):
        sys.exit("%r answered %r, expected %r" % (request, reply[:60], want))
PY
    kill -INT "$pid"
    wait_exit 30
    [ "$rc" = 0 ] || fail "open files: exit code $rc, expected 0"
  fi
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "daemon robustness: all checks passed"
