#!/usr/bin/env python3
"""A scriptable stand-in for an Ollama server, for tests.

Run as `fake_ollama_server.py SCRIPT.json [PORT]`; it listens on 127.0.0.1 (PORT, or a free port
when it is absent or 0) and prints {"port": N} on one line once it accepts connections. The
script is a JSON object:

  record     file that gets one JSON line per request: {"method", "path", "body"} (optional)
  version    what GET /api/version reports (default "0.9.0"), written compactly as Ollama
             writes it; null answers 404 there
  tags       answer to GET /api/tags: {"status": 200, "body": "..."} (default: no models)
  generate   answers to POST /api/generate, in order (the last one repeats):
             {"status": 500, "body": "...", "delay_ms": 0}; default {"response": "ok"}
  chat       answers to POST /v1/chat/completions (the SwiftLM call), in order (the last one
             repeats): {"status": 200, "body": "..."}
  pull       answers to POST /api/pull, in order (the last one repeats): {"status": 404} or
             {"chunks": ["...", ...], "pause_ms": 20, "end": "finish" | "reset" | "hang"};
             each chunk goes out as one chunk of the chunked body
"""

import json
import sys
import time

from fake_http import Script, read_request, serve_forever, stream

script = Script(json.load(open(sys.argv[1])))
record = script.record
next_answer = script.next_answer


def send(conn, status, body, content_type="application/json"):
    payload = body.encode()
    conn.sendall(("HTTP/1.1 %d X\r\nContent-Type: %s\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
                  % (status, content_type, len(payload))).encode() + payload)


def serve(conn):
    with conn:
        request = read_request(conn)
        if request is None:
            return
        method, path, _, body = request
        record({"method": method, "path": path, "body": body.decode("utf-8", "replace")})
        if method in ("GET", "HEAD") and path == "/api/version" and script.get("version", "0.9.0") is not None:
            send(conn, 200, json.dumps({"version": script.get("version", "0.9.0")}, separators=(",", ":")))
        elif method == "GET" and path == "/api/tags":
            tags = script.get("tags", {"status": 200, "body": '{"models":[]}'})
            send(conn, tags.get("status", 200), tags.get("body", ""))
        elif method == "POST" and path == "/api/generate":
            answer = next_answer("generate", {"response": "ok"})
            time.sleep(answer.get("delay_ms", 0) / 1000.0)
            if "status" in answer:
                send(conn, answer["status"], answer.get("body", ""), "text/plain")
            else:
                send(conn, 200, json.dumps({"model": "m", "response": answer["response"], "done": True}, separators=(",", ":")))
        elif method == "POST" and path == "/v1/chat/completions":
            answer = next_answer("chat", {"status": 200, "body": '{"choices":[{"message":{"content":"ok"}}]}'})
            send(conn, answer.get("status", 200), answer.get("body", ""))
        elif method == "POST" and path == "/api/pull":
            answer = next_answer("pull", {"chunks": ['{"status":"success"}\n']})
            if "status" in answer:
                send(conn, answer["status"], answer.get("body", ""), "text/plain")
            else:
                stream(conn, answer, 20)
        else:
            send(conn, 404, "404 page not found", "text/plain")


serve_forever(serve, int(sys.argv[2]) if len(sys.argv) > 2 else 0)
