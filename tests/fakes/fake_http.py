"""What the scripted stand-in servers share: reading one HTTP/1.1 request, and a script whose
answers come in order (the last one repeats) with a record of what was asked."""

import json
import threading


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
        answers = self.settings.get(kind) or [default]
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
    head, body = data.split(b"\r\n\r\n", 1)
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
    return method, path, headers, body
