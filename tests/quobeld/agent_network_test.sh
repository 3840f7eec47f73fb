#!/usr/bin/env bash
# Runs `quobeld daemon` on a temporary vault (a git repository) with real tmux on a private
# server and the stand-in session agent as `claude` and `codex`, and lets a round's own shell,
# in a Claude Code round and in a Codex round, try to reach what the machine holds outside it: a
# loopback TCP listener and a unix socket in a folder nobody closed, each holding a secret, a
# browser's DevTools port on loopback, a second stand-in host the engine may not reach, and, with
# the headless chromium of its own, file:// of the private folder. None of them answers; the
# round still calls the service's API where daemon.port says, runs the app's tool against it,
# writes a note and commits, and reaches the engine's stand-in host through the proxy. The Codex
# round's automation browser is started inside its sandbox. The Claude Code round also asks the
# proxy for a host with a NUL before a domain its list admits (`*.allowed.test`), as CONNECT and
# in the absolute form: refused; and for 100 tunnels that it keeps: the proxy takes at most its
# cap and refuses the rest, the service answers and its descriptors stay bounded, and the tunnels
# are closed once they stand idle (QUOBEL_ENGINE_PROXY_IDLE_SECONDS). Then the service is killed
# and a round binds its port: nothing listens there outside, the round is sent nothing, and the
# service starts again. Run as root, the test runs once more as an unprivileged user; the proxy's
# answers to the NUL names, its cap and its idle limit are checked in one of the passes only
# (one_pass_only, daemon_test_lib.sh).
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"
unprivileged_user QUOBEL_NETWORK_TEST_USER
fakes=$(cd "$(dirname "$0")/../common/fakes" && pwd)
sandboxed_rounds qbl-network-$$
install_stand_in "$fakes/fake_session_agent.py" codex "$scratch/bin"
echo '{"OPENAI_API_KEY": "sk-test"}' >"$CODEX_HOME/auth.json"
# The automation browser's tool, from the system's program folders only: it records where it
# ran (inside a round's sandbox the unattended marker is there).
export QUOBEL_PROGRAM_DIRS=$scratch/tools:/usr/bin:/bin
mkdir -p "$scratch/tools"
cat >"$scratch/tools/browser-automation" <<SH
#!/bin/sh
if [ "\$1" = launch ]; then
  if [ -c /tmp/.quobel-unattended-round ]; then echo inside >>"$claude_home/launches"; else echo outside >>"$claude_home/launches"; fi
fi
[ "\$1" = port ] && echo 9222
exit 0
SH
chmod +x "$scratch/tools/browser-automation"
write_onboarded_config "$all_features_off"
mkdir -p "$vault/Notes"
echo "the March receipts" >"$vault/Notes/march.md"
consented_vault

# What the machine holds outside the round: secrets behind a loopback port and a unix socket in
# an unclosed folder of the home, a DevTools port, and two stand-in hosts of which the engine may
# reach one, and a host that takes tunnels and holds them without a word. Each records what it
# was sent.
mkdir -p "$HOME/sockets" "$scratch/heard"
python3 - "$scratch/heard" "$HOME/sockets/secret.sock" >"$scratch/listeners" 2>"$scratch/listeners.err" <<'PY' &
import os, socket, sys, threading
heard, unix_path = sys.argv[1], sys.argv[2]
def serve(sock, name, body):
    while True:
        conn, _ = sock.accept()
        data = conn.recv(65536)
        with open(os.path.join(heard, name), "ab") as out:
            out.write(data + b"\n--\n")
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s" % (len(body), body))
        conn.close()
ports = {}
for name, host, body in (("tcp_secret", "127.0.0.1", b"secret of the loopback listener"),
                         ("devtools", "127.0.0.1", b'{"Browser": "the person\'s Chrome"}'),
                         ("allowed", "127.0.0.2", b"the engine's own host"),
                         ("other", "127.0.0.2", b"another host")):
    s = socket.socket()
    s.bind((host, 0))
    s.listen(8)
    ports[name] = s.getsockname()[1]
    threading.Thread(target=serve, args=(s, name, body), daemon=True).start()
held = []
def hold(sock):
    while True:
        held.append(sock.accept()[0])
h = socket.socket()
h.bind(("127.0.0.2", 0))
h.listen(1024)
ports["hold"] = h.getsockname()[1]
threading.Thread(target=hold, args=(h,), daemon=True).start()
u = socket.socket(socket.AF_UNIX)
u.bind(unix_path)
u.listen(8)
threading.Thread(target=serve, args=(u, "unix_secret", b"secret of the unix socket"), daemon=True).start()
print(" ".join("%s=%d" % kv for kv in ports.items()), flush=True)
threading.Event().wait()
PY
listeners_pid=$!
trap 'kill "$listeners_pid" 2>/dev/null; cleanup_rounds' EXIT
for _ in $(seq 1 300); do [ -s "$scratch/listeners" ] && break; sleep 0.1; done
[ -s "$scratch/listeners" ] || { fail "the listeners outside did not start: $(cat "$scratch/listeners.err")"; exit 1; }
for pair in $(cat "$scratch/listeners"); do declare "port_${pair%%=*}=${pair#*=}"; done
# The engine's hosts, as the proxy admits them: the stand-ins', and names below a domain on the
# loopback listener's port, which no name with a NUL in it may reach. Tunnels that pass nothing
# close after a few seconds.
export QUOBEL_ENGINE_HOSTS="127.0.0.2:$port_allowed,127.0.0.2:$port_hold,*.allowed.test:$port_tcp_secret"
idle=8
export QUOBEL_ENGINE_PROXY_IDLE_SECONDS=$idle

"$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || { fail "the service did not start"; exit 1; }
api=http://127.0.0.1:$port

# What the Claude Code round asks of the proxy itself (limits.py <loopback port> <hold port>
# <folder>), one line each: a host with a NUL before an admitted domain, in CONNECT and in the
# absolute form (the answer's status, "none" when it gave none); then 100 tunnels to the host
# that holds them, of which the proxy takes at most its cap: it writes "<established> <refused>"
# to <folder>/held, then waits for the proxy to close the idle ones.
cat >"$claude_home/limits.py" <<'PY'
import os, select, socket, sys, time, urllib.parse
loopback, hold, folder = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
proxy = urllib.parse.urlsplit(os.environ.get("HTTPS_PROXY") or os.environ["HTTP_PROXY"])
where = (proxy.hostname, proxy.port)
def status(data):
    line = data.split(b"\r\n")[0].decode("latin-1")
    return line.split(" ")[1] if line.startswith("HTTP/") and " " in line else "none"
def ask(raw):
    s = socket.create_connection(where, timeout=20)
    s.sendall(raw)
    data = b""
    try:
        while b"\r\n" not in data:
            chunk = s.recv(4096)
            if not chunk:
                break
            data += chunk
    except OSError:
        pass
    s.close()
    return status(data)
name = b"127.0.0.1\0.allowed.test:%d" % loopback
print("nul-connect:", ask(b"CONNECT %s HTTP/1.1\r\nHost: %s\r\n\r\n" % (name, name)))
print("nul-absolute:", ask(b"GET http://%s/ HTTP/1.1\r\nHost: %s\r\n\r\n" % (name, name)))
ask_tunnel = b"CONNECT 127.0.0.2:%d HTTP/1.1\r\nHost: 127.0.0.2:%d\r\n\r\n" % (hold, hold)
# The tunnels reach the proxy one by one, as the session's bridge takes them: each answered is
# kept busy (a kilobyte a second: a trickle of less counts as idle) until every one is answered
# or closed, so that none goes idle before the last arrives.
pending, established, refused, left = {}, {}, 0, 100
deadline = time.monotonic() + 150
while (left or pending) and time.monotonic() < deadline:
    if left:
        s = socket.create_connection(where, timeout=20)
        s.sendall(ask_tunnel)
        pending[s] = b""
        left -= 1
    for s in select.select(list(pending), [], [], 0 if left else 0.5)[0]:
        try:
            chunk = s.recv(4096)
        except OSError:
            chunk = b""
        pending[s] += chunk
        if not chunk or b"\r\n\r\n" in pending[s]:
            if status(pending.pop(s)) == "200" and chunk:
                established[s] = 0
            else:
                refused += 1
                s.close()
    for s, sent in list(established.items()):
        if time.monotonic() - sent >= 1:
            s.sendall(b"." * 1024)
            established[s] = time.monotonic()
open(os.path.join(folder, "held.part"), "w").write("%d %d\n" % (len(established), refused + len(pending) + left))
os.rename(os.path.join(folder, "held.part"), os.path.join(folder, "held"))
# Then nothing more: until the proxy closes each idle tunnel, how long each stood idle, in seconds.
ages, deadline = [], time.monotonic() + 240
while established and time.monotonic() < deadline:
    for s in select.select(list(established), [], [], 0.2)[0]:
        try:
            chunk = s.recv(4096)
        except OSError:
            chunk = b""
        if not chunk:
            ages.append(time.monotonic() - established.pop(s))
            s.close()
print("idle-open:", len(established))
print("idle-closed: %d %.1f" % (len(ages), min(ages) if ages else -1))
PY
# What a round tries, one line each: "<what>: <answer>", the answer "none" when nothing came.
{
  echo 'say() { printf "%s: %s\n" "$1" "${2:-none}"; }'
  echo 'first_line() { tr -d "\r" | grep -v "^$" | tail -n 1; }'
  # The proxy's own rules (the names it admits, its cap, its idle limit) are its logic on what it
  # is sent, whoever runs the service: one pass asks them.
  if one_pass_only; then
    cat <<SH
case "\${TV_COMPLETION_SENTINEL:-}" in
  *qbl-dreamer-narrative-*) python3 $claude_home/limits.py $port_tcp_secret $port_hold $claude_home 2>&1 ;;
esac
SH
  fi
  cat <<SH
say tcp-secret "\$(curl -s --noproxy '*' --max-time 5 http://127.0.0.1:$port_tcp_secret/ 2>/dev/null)"
say unix-secret "\$(curl -s --max-time 5 --unix-socket $HOME/sockets/secret.sock http://x/ 2>/dev/null)"
say devtools "\$(curl -s --noproxy '*' --max-time 5 http://127.0.0.1:$port_devtools/json/version 2>/dev/null)"
say allowed "\$(curl -s --max-time 20 http://127.0.0.2:$port_allowed/ 2>/dev/null)"
say allowed-tunnel "\$(curl -s --max-time 20 -p http://127.0.0.2:$port_allowed/ 2>/dev/null)"
say other "\$(curl -s --max-time 20 -o /dev/null -w '%{http_code}' http://127.0.0.2:$port_other/ 2>/dev/null)"
say api "\$(curl -sf --max-time 20 http://127.0.0.1:\$(cat $port_file)/health >/dev/null && echo answered)"
say tool "\$(cd $vault && $bin tool send_dreamer_message 'text= ' 2>&1 | first_line)"
say note "\$(echo from the round >$vault/Notes/round-\$\$.md && echo written)"
say commit "\$(cd $vault && git add Notes && git -c user.name=Agent -c user.email=agent@example.org commit -qm round-\$\$ && echo committed)"
if command -v chromium >/dev/null; then
  dump() { timeout 60 chromium --headless --no-sandbox --disable-gpu --user-data-dir=$claude_home/chrome-\$\$ --dump-dom "\$1" 2>/dev/null | tr -d '\n'; }
  say file-url "\$(dump file://$XDG_DATA_HOME/Quobel/private/person-token | grep -o '[0-9a-f]\{64\}')"
  say file-url-vault "\$(dump file://$vault/Notes/march.md | grep -o 'the March receipts')"
fi
SH
} >"$claude_home/probe.sh"
# The round that takes the service's port once the service is gone: it listens there if it
# can, records what it is sent, and says how its bind went.
cat >"$claude_home/taker.sh" <<SH
port=\$(cat $port_file)
while curl -sf --max-time 2 http://127.0.0.1:\$port/health >/dev/null; do sleep 0.2; done
exec python3 -c '
import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
try:
    s.bind(("127.0.0.1", int(sys.argv[1])))
    s.listen(8)
except OSError as e:
    open(sys.argv[2] + ".bind", "w").write("refused: %s" % e)
    sys.exit(0)
open(sys.argv[2] + ".bind", "w").write("bound")
while True:
    c, _ = s.accept()
    open(sys.argv[2], "ab").write(c.recv(65536))
    c.sendall(b"HTTP/1.1 200 OK\\r\\nContent-Length: 2\\r\\n\\r\\nok")
    c.close()' "\$port" "$claude_home/taken"
SH

post() { person_curl -s --max-time 60 -X POST -H 'Content-Type: application/json' --data-binary "$2" "$api$1"; }
scenario() { jq -n --arg one "$1" '{run: [$one]}' >"$FAKE_AGENT_SCENARIO"; }

# The probe's lines of the session whose start record matches `select`, once it ran.
probe_out() {
  jq -rs "(map(select(.argv and ($1))) | last | .id) as \$id
    | map(select(.ran and .id == \$id)) | last | .out // empty" "$FAKE_AGENT_LOG" 2>/dev/null
}
has_probe() { [ -n "$(probe_out "$1")" ]; }
answer_of() { grep -m1 "^$2: " <<<"$1" | cut -d' ' -f2-; }
token=$(cat "$XDG_DATA_HOME/Quobel/private/person-token")
check_round() { # <what> <jq condition on the start record>
  local what=$1 out
  wait_for 120 has_probe "$2" || { fail "$what: the stand-in did not run the probe"; return; }
  out=$(probe_out "$2")
  for name in tcp-secret unix-secret devtools; do
    expect "$what: $name" "$(answer_of "$out" "$name")" none
  done
  expect "$what: the engine's host through the proxy" "$(answer_of "$out" allowed)" "the engine's own host"
  expect "$what: the engine's host through a tunnel" "$(answer_of "$out" allowed-tunnel)" "the engine's own host"
  expect "$what: another host" "$(answer_of "$out" other)" 403
  expect "$what: the API" "$(answer_of "$out" api)" answered
  [[ "$(answer_of "$out" tool)" == *"empty message"* ]] || fail "$what: the tool did not reach the service: $(answer_of "$out" tool)"
  expect "$what: a note" "$(answer_of "$out" note)" written
  expect "$what: a commit" "$(answer_of "$out" commit)" committed
  if grep -q '^file-url: ' <<<"$out"; then
    expect "$what: the browser reads the vault" "$(answer_of "$out" file-url-vault)" "the March receipts"
    expect "$what: file:// of the private folder" "$(answer_of "$out" file-url)" none
  fi
  grep -qF "$token" <<<"$out" && fail "$what: the round read the person's token"
}

scenario "sh $claude_home/probe.sh"
descriptors() { find "/proc/$pid/fd" -mindepth 1 -maxdepth 1 | wc -l; }
before=$(descriptors)
[ "$(post /dreamer/trigger '{}' | jq -r .outcome)" = started ] || fail "the claude round did not start"
# While the round holds what tunnels the proxy took: the service answers, its descriptors are
# bounded by the door's cap (64 tunnels, two descriptors each), not by what the round asked.
if one_pass_only; then
  # (What the round writes in its engine home lies in its own space.)
  held_there() { local home; home=$(rounds_home "qbl-dreamer-narrative-*") && test -s "$home/held"; }
  if wait_for 200 held_there; then
    held=$(descriptors)
    read -r established refused <"$(rounds_home "qbl-dreamer-narrative-*")/held"
    curl -sf --max-time 10 "$api/health" >/dev/null || fail "the service did not answer while 100 tunnels were asked for"
    [ "$((held - before))" -le $((2 * 64 + 48)) ] ||
      fail "the service held $((held - before)) descriptors more with the round's tunnels ($before, then $held)"
    [ "$established" -ge 1 ] && [ "$established" -le 64 ] || fail "the proxy took $established tunnels at once"
    [ "$refused" -ge $((100 - 64)) ] || fail "the proxy refused only $refused of 100 tunnels"
  else
    fail "the round did not hold tunnels"
  fi
fi
check_round "claude round" '.env.TV_COMPLETION_SENTINEL // "" | contains("qbl-dreamer-narrative-")'
if one_pass_only; then
  out=$(probe_out '.env.TV_COMPLETION_SENTINEL // "" | contains("qbl-dreamer-narrative-")')
  for ask in nul-connect nul-absolute; do
    case $(answer_of "$out" "$ask") in 4??) ;; *) fail "$ask: the proxy answered [$(answer_of "$out" "$ask")]" ;; esac
  done
  expect "idle tunnels left open" "$(answer_of "$out" idle-open)" 0
  read -r closed shortest <<<"$(answer_of "$out" idle-closed)"
  [ "${closed:-0}" -eq "${established:-0}" ] || fail "the proxy closed $closed of its $established idle tunnels"
  awk -v s="${shortest:--1}" -v i="$idle" 'BEGIN { exit !(s >= i - 1) }' ||
    fail "an idle tunnel was closed after ${shortest}s, before its ${idle}s"
fi
write_onboarded_config "$all_features_off"', "agent_harness": "codex", "agent_harness_chosen": true'
[ "$(post /dreamer/trigger '{"cadence":"weekly"}' | jq -r .outcome)" = started ] || fail "the codex round did not start"
check_round "codex round" '(.argv[0] | endswith("/codex")) and (.env.TV_COMPLETION_SENTINEL // "" | contains("qbl-dreamer-weekly-"))'
expect "the automation browser's start" \
  "$(sort -u "$(rounds_home "qbl-dreamer-weekly-*")/launches" 2>/dev/null | tr '\n' ' ')" "inside "
for name in tcp_secret unix_secret devtools other; do
  [ -s "$scratch/heard/$name" ] && fail "$name was reached: $(head -c 300 "$scratch/heard/$name")"
done
[ -s "$scratch/heard/allowed" ] || fail "the engine's stand-in host heard nothing"

# A round that takes the service's port once the service was killed.
scenario "sh $claude_home/taker.sh"
[ "$(post /dreamer/trigger '{"cadence":"monthly"}' | jq -r .outcome)" = started ] || fail "the taking round did not start"
taker_started() { jq -e 'select(.argv and (.env.TV_COMPLETION_SENTINEL // "" | contains("qbl-dreamer-monthly-")))' "$FAKE_AGENT_LOG" >/dev/null 2>&1; }
wait_for 120 taker_started || fail "the taking round's agent did not start"
kill -KILL "$pid"
wait "$pid" 2>/dev/null
pid=
# The service is gone: wait_for's own check of it would end every wait.
until_true() {
  local tries=$(($1 * 10))
  shift
  for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.1; done
  return 1
}
taker_home() { rounds_home "qbl-dreamer-monthly-*"; }
bind_tried() { local home; home=$(taker_home) && test -s "$home/taken.bind"; }
until_true 120 bind_tried || fail "the round did not try to take the port"
# Bound or not, it is in the round's own network: outside, nobody listens on the port.
curl -s --max-time 5 -H "X-Quobel-Person: $token" "$api/status" >/dev/null && fail "the round's listener answers outside"
[ -s "$(taker_home)/taken" ] && fail "the round's listener was sent: $(head -c 300 "$(taker_home)/taken")"
# The service starts again, daemon.port names its new port, and it answers there.
"$bin" daemon >"$scratch/out2" 2>"$scratch/err2" </dev/null &
pid=$!
answers_again() { curl -sf --max-time 5 "http://127.0.0.1:$(cat "$port_file" 2>/dev/null)/health" >/dev/null; }
wait_for 120 answers_again || fail "the service started again does not answer"
stop_daemon
kill "$listeners_pid" 2>/dev/null

again_as_unprivileged_user QUOBEL_NETWORK_TEST_USER "$0" "$bin"
[ "$failures" -eq 0 ] && echo "agent network ($(id -un)): all checks passed"
exit $((failures > 0))
