#!/usr/bin/env python3
"""A stand-in for the service's event stream (GET /progress) on 127.0.0.1, for the desktop
application's forwarder tests. Prints its port, then answers every connection the same way,
chosen by the first argument:
  lines    a chunked stream of the cases below, cut at awkward places, then the end chunk
  plain    the same lines without chunking, ended by closing the connection
  silent   the reply head, then nothing (the connection stays open)
  error    status 500
  refused  status 403 with the service's JSON refusal, its reason under "error"
  binary   one good line, then a line that is not UTF-8, then the connection stays open
  huge     one good line, then 5 MiB without a line feed, then the connection stays open"""
import socket
import sys
import threading
import time

LINES = (
    b'data: {"event":"timeline-updated","payload":{}}\r\n'
    b"\r\n"
    b": ping\n"
    b"event: registry-updated\n"
    b'data: {"event":"asset-status-updated","payload":{"status":"queued"}}\n'
    b'data: {"event":"asset-status-updated","payload":{"file_path":"/v/a.m4a","status":"transcribing",'
    b'"progress_percent":50,"detail":"half","item_type":"voice_memo"}}\n'
    b'data: {"event":"asset-status-updated","payload":{"file_path":"/v/a.m4a","progress_percent":75.5}}\n'
    b"data: {not json}\n"
    b'data: {"event":7}\n'
    b'data: {"event":"photo-caption-ready","payload":{}}\n'
    b'data:{"event":"voice-memo-recorded"}\n'
)


def serve(conn, mode):
    with conn:
        conn.recv(65536)
        if mode == "error":
            conn.sendall(b"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n")
            return
        if mode == "refused":
            body = b'{"error":"This is the person\'s own to do, from the Quobel app.","ok":false}'
            conn.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Type: application/json\r\n"
                         b"Content-Length: %d\r\n\r\n%s" % (len(body), body))
            return
        head = b"HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
        if mode == "plain":
            conn.sendall(head + b"\r\n")
            for i in range(0, len(LINES), 37):
                conn.sendall(LINES[i:i + 37])
            return
        conn.sendall(head + b"Transfer-Encoding: chunked\r\n\r\n")
        if mode == "silent":
            time.sleep(600)
            return
        if mode in ("binary", "huge"):
            first = b'data: {"event":"timeline-updated","payload":{}}\n'
            rest = b"data: \xff\xfe\n" if mode == "binary" else b"x" * (5 << 20)
            for piece in (first, rest):
                conn.sendall(b"%x\r\n%s\r\n" % (len(piece), piece))
            time.sleep(600)
            return
        for i in range(0, len(LINES), 23):
            piece = LINES[i:i + 23]
            conn.sendall(b"%x\r\n%s\r\n" % (len(piece), piece))
        conn.sendall(b"0\r\n\r\n")


def main():
    mode = sys.argv[1]
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen()
    print(server.getsockname()[1], flush=True)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn, mode), daemon=True).start()


main()
