#!/usr/bin/env python3
"""A stand-in for the demo dataset's fixture host, for the provisioning tests.

Run as `fake_dataset_host.py SCRIPT.json [PORT]`; it listens on 127.0.0.1 and prints
{"port": N} on one line once it accepts connections. A GET of /raw/<owner>/<repo>/main/<path>
or /media/media/<owner>/<repo>/main/<path> serves the file <path> below the script's "root"
(the path percent-decoded). The script is a JSON object, re-read on every request so a test can
change it between requests:

  root      the fixture tree
  record    file that gets one JSON line per request: {"path"} (optional)
  status    a status every request gets instead of its file (optional)
  faults    dataset path -> {"status": N} or {"stall": true} (send the head and a few bytes, then
            nothing)
"""

import json
import os
import sys
import threading
import urllib.parse

from fake_http import Script, read_request, serve_forever

script_path = sys.argv[1]
hang = threading.Event()


def head(conn, status, length):
    conn.sendall(("HTTP/1.1 %d X\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % (status, length)).encode())


def dataset_path(path):
    parts = path.split("/")
    # ["", "raw", owner, repo, "main", ...] or ["", "media", "media", owner, repo, "main", ...]
    skip = 5 if parts[1] == "raw" else 6
    return urllib.parse.unquote("/".join(parts[skip:]))


def serve(conn):
    with conn:
        request = read_request(conn)
        if request is None:
            return
        _, path, _, _ = request
        script = Script(json.load(open(script_path)))
        script.record({"path": path})
        if "status" in script:
            head(conn, script["status"], 2)
            conn.sendall(b"no")
            return
        name = dataset_path(path)
        fault = script.get("faults", {}).get(name)
        if fault and "status" in fault:
            head(conn, fault["status"], 2)
            conn.sendall(b"no")
            return
        if fault and fault.get("stall"):
            head(conn, 200, 1000)
            conn.sendall(b"abc")
            hang.wait()
            return
        file = os.path.join(script["root"], name)
        if ".." in name.split("/") or not os.path.isfile(file):
            head(conn, 404, 2)
            conn.sendall(b"no")
            return
        data = open(file, "rb").read()
        head(conn, 200, len(data))
        conn.sendall(data)


serve_forever(serve, int(sys.argv[2]) if len(sys.argv) > 2 else 0)
