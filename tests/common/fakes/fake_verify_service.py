#!/usr/bin/env python3
"""A stand-in service for the application's long check requests: it answers GET /health and
scripted POST replies, and can fall silent. Run with the path of a JSON script:

  port_file    where it writes the port it listens on (through a temporary file, so a reader
               sees the old port or the new one, never half)
  record       file that gets one JSON line per request (method, path, body), written when
               the request arrives, before any answer
  posts        the answers to POST requests, in order (the last one repeats), each
               {"status": 200, "text": "...", "delay_ms": 0} or {"hang": true} (no answer ever)
  silent_file  while this file exists, GET /health gets no answer at all
"""

import json
import os
import sys
import threading
import time

from fake_http import Script, read_request, serve_forever

script = Script(json.load(open(sys.argv[1])))


def send(conn, status, text):
    payload = text.encode()
    conn.sendall(("HTTP/1.1 %d X\r\nContent-Type: application/json\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
                  % (status, len(payload))).encode() + payload)


def serve(conn):
    with conn:
        request = read_request(conn)
        if request is None:
            return
        method, path, _, body = request
        script.record({"method": method, "path": path, "body": body.decode("utf-8", "replace"),
                       "at": time.monotonic()})
        if method == "GET" and path == "/health":
            silent = script.get("silent_file")
            if silent and os.path.exists(silent):
                threading.Event().wait()
            send(conn, 200, '{"status":"ok"}')
        elif method == "POST":
            answer = script.next_answer("posts", {"status": 200, "text": "{}"})
            if answer.get("hang"):
                threading.Event().wait()
            time.sleep(answer.get("delay_ms", 0) / 1000.0)
            send(conn, answer.get("status", 200), answer.get("text", ""))
        else:
            send(conn, 404, '{"error":"not found"}')


def write_port_file(port):
    tmp = script["port_file"] + ".new"
    with open(tmp, "w") as f:
        f.write(str(port))
    os.replace(tmp, script["port_file"])


serve_forever(serve, listening=write_port_file)
