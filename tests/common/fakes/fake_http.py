"""What the scripted stand-in servers share: reading one HTTP/1.1 request, streaming a chunked
answer, and a script whose answers come in order (the last one repeats) with a record of what
was asked."""

import json
import socket
import struct
import threading
import time


class Script:
    def __init__(self, settings):
        self.settings = settings
        self._lock = threading.Lock()
        self._counters = {}

    def get(self, key, default=None):
        return self.settings.get(key, default)

    def __contains__(self, key):
        return key in self.settings

    def __getitem__(self, key):
        return self.settings[key]

    def record(self, entry):
        path = self.settings.get("record")
        if not path:
            return
        with self._lock, open(path, "a") as f:
            f.write(json.dumps(entry) + "\n")

    def next_answer(self, kind, default):
        return self.next_of(kind, self.settings.get(kind) or [default])

    def next_of(self, kind, answers):
        """The next of `answers`, counted per `kind`; the last one repeats."""
        with self._lock:
            i = self._counters.get(kind, 0)
            self._counters[kind] = i + 1
        return answers[min(i, len(answers) - 1)]


def read_request(conn):
    """(method, path, headers with lower-cased names, body), or None when the peer hung up."""
    data = b""
    while b"\r\n\r\n" not in data:
        got = conn.recv(65536)
        if not got:
            return None
        data += got
    head, first = data.split(b"\r\n\r\n", 1)
    # A bytearray grows in place: a large upload costs its size, not its size squared.
    body = bytearray(first)
    lines = head.decode("latin-1").split("\r\n")
    method, path, _ = lines[0].split(" ", 2)
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    length = int(headers.get("content-length", "0"))
    while len(body) < length:
        got = conn.recv(65536)
        if not got:
            break
        body += got
    return method, path, headers, bytes(body)


def stream(conn, answer, pause_ms, after_head=None):
    """A chunked NDJSON answer: each of answer["chunks"] as one chunk, answer["pause_ms"] (else
    `pause_ms`) apart, then answer["end"]: "finish" (the last chunk), "reset" (a connection
    reset) or "hang" (nothing more, ever). `after_head` runs once the head is out."""
    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\n"
                 b"Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n")
    if after_head:
        after_head()
    for chunk in answer.get("chunks", []):
        data = chunk.encode()
        conn.sendall(b"%x\r\n%s\r\n" % (len(data), data))
        time.sleep(answer.get("pause_ms", pause_ms) / 1000.0)
    end = answer.get("end", "finish")
    if end == "finish":
        conn.sendall(b"0\r\n\r\n")
    elif end == "reset":
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    elif end == "hang":
        threading.Event().wait()


def serve_forever(serve, port=0, listening=None):
    """Listens on 127.0.0.1 (`port`, or a free one for 0), prints {"port": N} on one line once it
    accepts connections (and calls `listening(N)` when given), and runs `serve(conn)` for each
    connection on a thread of its own."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", port))
    sock.listen(16)
    print(json.dumps({"port": sock.getsockname()[1]}), flush=True)
    if listening:
        listening(sock.getsockname()[1])
    while True:
        conn, _ = sock.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()
