#!/usr/bin/env python3
"""A scriptable stand-in for a file host, for the resumable-download tests.

Run as `fake_download_server.py SCRIPT.json [PORT]`; it listens on 127.0.0.1 and prints
{"port": N} on one line once it accepts connections. Every GET serves the bytes of the file
named by the script's "file", whatever the path, or, with "root", the file at that path below the
folder "root" (404 when there is none). The script is a JSON object:

  record    file that gets one JSON line per request: {"method", "path", "range"} (optional)
  file      the body's bytes
  root      a folder served by path instead
  answers   what the requests get, in order (the last one repeats); each an object with "mode":
            "serve"        honour "Range: bytes=N-": 206 with Content-Range, or 416 with
                           "bytes */<size>" past the end; without Range 200 with Content-Length
            "ignore_range" 200 with the whole file, Range or not
            "no_length"    200 with the whole file, no Content-Length, ended by closing
            "416"          416 with Content-Range "bytes */<total>"; "total" is a number, or
                           absent for no Content-Range
            "long"         as "serve" but "extra" more bytes than the head announces in Content-Range
            "status"       the status "status" with a short text body
            "redirect"     302 to "to"
          "serve", "ignore_range" and "long" also take "cut_after" (close the connection after
          that many body bytes) and "stall_after" (send that many body bytes, then nothing).
"""

import json
import os
import re
import sys
import threading

from fake_http import Script, read_request, serve_forever

script = Script(json.load(open(sys.argv[1])))
file_data = open(script["file"], "rb").read() if "file" in script else b""
root = os.path.realpath(script["root"]) if "root" in script else None


def served_file(path):
    """The bytes a path names below `root`, or None (also for a path that leaves it)."""
    wanted = os.path.realpath(os.path.join(root, path.split("?", 1)[0].lstrip("/")))
    if not wanted.startswith(root + os.sep) or not os.path.isfile(wanted):
        return None
    return open(wanted, "rb").read()
hang = threading.Event()


def head(conn, status, headers):
    lines = ["HTTP/1.1 %d X" % status] + ["%s: %s" % kv for kv in headers] + ["Connection: close", "", ""]
    conn.sendall("\r\n".join(lines).encode())


def body(conn, payload, answer):
    if "stall_after" in answer:
        conn.sendall(payload[:answer["stall_after"]])
        hang.wait()
        return
    if "cut_after" in answer:
        conn.sendall(payload[:answer["cut_after"]])
        return
    conn.sendall(payload)


def serve(conn):
    with conn:
        request = read_request(conn)
        if request is None:
            return
        method, path, headers, _ = request
        wanted = headers.get("range")
        script.record({"method": method, "path": path, "range": wanted})
        answer = script.next_answer("answers", {"mode": "serve"})
        data = file_data
        if root is not None:
            data = served_file(path)
            if data is None:
                head(conn, 404, [("Content-Length", 0)])
                return
        mode = answer["mode"]
        match = re.fullmatch(r"bytes=(\d+)-", wanted or "")
        start = int(match.group(1)) if match else None
        size = len(data)
        if mode == "status":
            text = b"no"
            head(conn, answer["status"], [("Content-Length", len(text))])
            conn.sendall(text)
        elif mode == "redirect":
            head(conn, 302, [("Location", answer["to"]), ("Content-Length", 0)])
        elif mode == "416":
            extra = [("Content-Range", "bytes */%d" % answer["total"])] if "total" in answer else []
            head(conn, 416, extra + [("Content-Length", 0)])
        elif mode == "no_length":
            head(conn, 200, [])
            conn.sendall(data)
        elif mode in ("serve", "long") and start is not None:
            if start >= size:
                head(conn, 416, [("Content-Range", "bytes */%d" % size), ("Content-Length", 0)])
                return
            payload = data[start:] + b"x" * answer.get("extra", 0)
            head(conn, 206, [("Content-Range", "bytes %d-%d/%d" % (start, size - 1, size)),
                             ("Content-Length", len(payload))])
            body(conn, payload, answer)
        else:
            head(conn, 200, [("Content-Length", size)])
            body(conn, data, answer)


if __name__ == "__main__":
    serve_forever(serve, int(sys.argv[2]) if len(sys.argv) > 2 else 0)
