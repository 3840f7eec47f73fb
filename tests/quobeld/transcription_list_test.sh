#!/usr/bin/env bash
# GET /transcriptions from `quobeld daemon` over 20,000 voice memos with 1 KiB transcripts (a
# reply of about 22 MB): the reply is the whole list, newest first, with the keys of every entry
# in byte order, over HTTP/1.1 and HTTP/1.0, and HEAD answers without a body. 16 callers at once
# keep the service's resident memory within 100 MB of what it was idle; their replies (16 curl at
# once) are timed against 16 readers of the same rows from the index (sqlite3, each on its own
# connection), sides alternated, with the host's stolen CPU time beside the figures. The 2x goal
# is transcription_list_bench's, measured in one process; here, where the suite's own load runs
# beside it, a reply over 5x fails (the whole list built in memory first took over 10x).
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"

write_onboarded_config "$all_features_off, \"vault_sync_commit\": false"
python3 - "$scratch/vault" <<'PY'
import os, random, sys
root = sys.argv[1]
rnd = random.Random(3)
words = "harbour walk morning coffee kids park rain ferry market bridge sunset garden letter bank".split()
for i in range(20000):
    day = os.path.join(root, "Registry", "ana-personal", "local", "vm", "voice", "2026",
                       f"{1 + i % 12:02d}", f"{1 + i % 28:02d}")
    os.makedirs(day, exist_ok=True)
    text = " ".join(rnd.choice(words) for _ in range(150))
    with open(os.path.join(day, f"memo-{i:05d}.md"), "w") as f:
        f.write(f"---\nstatus: done\nvisual_status: not_applicable\naudio_status: done\nmedia_type: audio\n"
                f"captured_at: 2026-{1 + i % 12:02d}-{1 + i % 28:02d}T{i % 24:02d}:{i % 60:02d}:{(i // 60) % 60:02d}Z\n"
                f"duration_secs: {i % 300}.5\nvoice_source: app_recorded\nsource_file: /v/Media/memo-{i}.wav\n"
                f"title: Memo {i}\ntranscription: {text}\ntranscription_accepted: true\n---\n\n# Memo {i}\n")
PY

"$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || fail "the service did not start"
index=$(find "$XDG_DATA_HOME" -name registry_index.sqlite | head -n 1)
# Indexed, the index handed to the routes, the workers started and the start's sweep over every
# note done, so the replies are timed against each other rather than against the start-up.
indexed() {
  [ "$(sqlite3 -readonly "$index" "SELECT count(*) FROM registry_items WHERE item_type = 'voice_memo'" 2>/dev/null)" = 20000 ] &&
    [ "$(curl -s "http://127.0.0.1:$port/transcriptions" | head -c 14)" = '{"entries":[{"' ] &&
    grep -qF "Watching for changes" "$scratch/out" "$scratch/err" &&
    grep -qF "Reconciliation complete" "$scratch/err"
}
wait_for 300 indexed || fail "the voice memos were not indexed"

python3 - "$port" "$pid" "$index" <<'PY' || fail "the listing"
import json, socket, statistics, subprocess, sys, threading, time
port, pid, index = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
query = ("SELECT file_path, captured_at, transcription, audio_status, status, voice_source, source_file, "
         "transcript_only, transcription_error, transcription_accepted, duration_secs, title "
         "FROM registry_items WHERE item_type = 'voice_memo' ORDER BY captured_at DESC")

def ask(head):
    s = socket.create_connection(("127.0.0.1", port), timeout=120)
    s.sendall(head)
    chunks = []
    while True:
        got = s.recv(1 << 20)
        if not got:
            break
        chunks.append(got)
    s.close()
    return b"".join(chunks)

def body_of(reply):
    head, _, body = reply.partition(b"\r\n\r\n")
    if b"transfer-encoding: chunked" not in head.lower():
        return head, body
    out, rest = [], body
    while True:
        size, _, rest = rest.partition(b"\r\n")
        n = int(size, 16)
        if n == 0:
            return head, b"".join(out)
        out.append(rest[:n])
        rest = rest[n + 2:]

host = b"Host: 127.0.0.1:%d\r\n" % port
for version in (b"1.1", b"1.0"):
    head, body = body_of(ask(b"GET /transcriptions HTTP/" + version + b"\r\n" + host + b"Connection: close\r\n\r\n"))
    if not head.startswith(b"HTTP/" + version + b" 200"):
        sys.exit("HTTP/%s: %r" % (version.decode(), head[:40]))
    reply = json.loads(body)
    entries = reply["entries"]
    if reply["ok"] is not True or len(entries) != 20000:
        sys.exit("HTTP/%s: %d entries" % (version.decode(), len(entries)))
    if [e["captured_at"] for e in entries] != sorted((e["captured_at"] for e in entries), reverse=True):
        sys.exit("not newest first")
    keys = list(entries[0].keys())
    if keys != sorted(keys) or "transcription" not in keys:
        sys.exit("keys: %r" % keys)
head = ask(b"HEAD /transcriptions HTTP/1.1\r\n" + host + b"Connection: close\r\n\r\n")
if not head.startswith(b"HTTP/1.1 200") or not head.endswith(b"\r\n\r\n"):
    sys.exit("HEAD: %r" % head[-40:])

def kib(field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field):
                return int(line.split()[1])

def steal():
    with open("/proc/stat") as f:
        values = [int(v) for v in f.readline().split()[1:]]
    return values[7], sum(values[:8])

def at_once(job):
    took = []
    def one():
        t0 = time.monotonic()
        job()
        took.append(time.monotonic() - t0)
    threads = [threading.Thread(target=one) for _ in range(16)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return statistics.median(took)

url = "http://127.0.0.1:%d/transcriptions" % port
fetch = lambda: subprocess.run(["curl", "-sf", "-o", "/dev/null", url], check=True)
read_rows = lambda: subprocess.run(["sqlite3", "-readonly", index, query], stdout=subprocess.DEVNULL, check=True)
idle = kib("VmRSS:")
with open("/proc/%d/clear_refs" % pid, "w") as f:
    f.write("5")
s0 = steal()
ratios = []
for round in range(3):
    floor = at_once(read_rows)
    reply = at_once(fetch)
    ratios.append(reply / floor)
    print("round %d: 16 index readers %.3f s, 16 replies %.3f s each (median), %.2fx" % (round + 1, floor, reply, reply / floor))
peak = kib("VmHWM:")
s1 = steal()
stolen = 100.0 * (s1[0] - s0[0]) / max(1, s1[1] - s0[1])
ratio = statistics.median(ratios)
print("16 callers: %.2fx the index read (median of rounds); memory %d KiB above idle; host stole %.1f%% of the CPU"
      % (ratio, peak - idle, stolen))
if peak - idle > 100 * 1024:
    sys.exit("memory grew by %d KiB" % (peak - idle))
if ratio > 5:
    sys.exit("replies took %.2fx the index read" % ratio)
PY

kill -INT "$pid"
wait_exit 60
[ "$rc" = 0 ] || fail "exit code $rc after SIGINT"
[ "$failures" = 0 ] || exit 1
echo "transcription list: all checks passed"
