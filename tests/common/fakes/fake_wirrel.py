#!/usr/bin/env python3
"""A scriptable stand-in for the speech sidecar `wirrel`, for tests.

Run as `fake_wirrel.py serve --port 0` with FAKE_WIRREL_SCRIPT naming a JSON file:

  record            file that gets one JSON line per start and per request (optional)
  stderr_bytes      this many bytes of filler lines written to standard error first
  stderr_before     then these lines, all before the ready line
  ready             the ready line to print instead of {"status":"ready","port":N}; "{port}"
                    in it becomes the port; null prints nothing and closes standard output
  silent            print nothing at all and wait forever
  exit_code         exit with this code right after the ready line (or in its place)
  listen            false: report a port on which nothing accepts connections
  load              answers to POST /v1/models/load, in order (the last one repeats):
                    {"status": 200, "body": "..."} or {"drop": true} (close without answering)
  refuse_gpu        true: a model load that does not ask for no_gpu answers 500 "GPU refused"
  record_body       false: a request's recorded "body" is its length only
  transcribe        answers to POST /v1/audio/transcriptions, in order (the last one repeats):
                    {"status": 400, "body": "..."} or {"chunks": ["...", ...], "stderr": [...],
                    "pause_ms": 50, "end": "finish" | "close" | "reset" | "hang"}

The recorded start is {"event": "start", "argv": [...], "ffmpeg": WIRREL_FFMPEG_PATH or null,
"pid": N}; a request is {"event": "request", "method", "path", "headers", "body"}.
"""

import json
import os
import socket
import sys
import threading

from fake_http import Script, read_request, stream

script = Script(json.load(open(os.environ["FAKE_WIRREL_SCRIPT"])))
record = script.record
next_answer = script.next_answer


def send_plain(conn, status, body, content_type="text/plain"):
    payload = body.encode()
    conn.sendall(
        ("HTTP/1.1 %d X\r\nContent-Type: %s\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
         % (status, content_type, len(payload))).encode() + payload)


def stream_with_stderr(conn, answer):
    def write_stderr():
        for line in answer.get("stderr", []):
            sys.stderr.write(line + "\n")
            sys.stderr.flush()
    stream(conn, answer, 50, write_stderr)


def serve(conn):
    with conn:
        request = read_request(conn)
        if request is None:
            return
        method, path, headers, body = request
        # "record_body": false keeps only the length (large uploads in benches).
        recorded = body.decode("utf-8", "replace") if script.get("record_body", True) else len(body)
        record({"event": "request", "method": method, "path": path, "headers": headers, "body": recorded})
        if method == "POST" and path == "/v1/models/load":
            if script.get("refuse_gpu") and '"no_gpu":true' not in body.decode("utf-8", "replace").replace(" ", ""):
                send_plain(conn, 500, "GPU refused")
                return
            answer = next_answer("load", {"status": 200, "body": '{"status":"loaded"}'})
            if answer.get("drop"):
                return
            send_plain(conn, answer.get("status", 200), answer.get("body", ""))
        elif method == "POST" and path == "/v1/audio/transcriptions":
            answer = next_answer("transcribe", {"chunks": ['{"type":"result","text":"ok"}\n']})
            if "status" in answer:
                send_plain(conn, answer["status"], answer.get("body", ""), "application/json")
            else:
                stream_with_stderr(conn, answer)
        else:
            send_plain(conn, 404, "Not found")


def main():
    record({"event": "start", "argv": sys.argv[1:], "ffmpeg": os.environ.get("WIRREL_FFMPEG_PATH"),
            "pid": os.getpid()})
    if script.get("silent"):
        threading.Event().wait()
    filler = script.get("stderr_bytes", 0)
    while filler > 0:
        line = "x" * min(1023, filler - 1) + "\n"
        sys.stderr.write(line)
        filler -= len(line)
    for line in script.get("stderr_before", []):
        sys.stderr.write(line + "\n")
    sys.stderr.flush()

    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", 0))
    port = sock.getsockname()[1]
    if script.get("listen", True):
        sock.listen(16)

    ready = script.get("ready", '{"status":"ready","port":{port}}\n')
    if ready is not None:
        sys.stdout.write(ready.replace("{port}", str(port)))
        sys.stdout.flush()
    if "exit_code" in script:
        sys.stdout.close()
        os._exit(script["exit_code"])
    if ready is None:
        sys.stdout.close()
        os.close(1)
    if not script.get("listen", True):
        threading.Event().wait()
    while True:
        conn, _ = sock.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


main()
