#!/usr/bin/env python3
"""A stand-in for the maker's bug-report endpoint, for tests.

Run as `fake_bug_report_endpoint.py SCRIPT.json`; it listens on 127.0.0.1 and prints {"port": N}
once it accepts connections. The script is read again for every request, so a test can change
the answer between requests. It is a JSON object:

  key     the signing key the endpoint shares with the service (its 64 characters as bytes)
  record  file that gets one JSON line per request: {"method", "path", "content_type",
          "timestamp", "signature_ok", "body"} where signature_ok says whether
          X-Bug-Report-Signature is the HMAC-SHA256 of "<X-Bug-Report-Timestamp>.<body>"
  answer  {"status": 201, "body": "...", "charset": "iso-8859-1"}: the body is sent in that
          charset and the Content-Type names it (text/plain); without a charset, UTF-8 and
          "text/plain" alone.
"""

import hashlib
import hmac
import json
import sys
import threading

from fake_http import read_request, serve_forever

script_path = sys.argv[1]
lock = threading.Lock()


def serve(conn):
    with conn:
        request = read_request(conn)
        if request is None:
            return
        method, path, headers, body = request
        with open(script_path) as f:
            script = json.load(f)
        timestamp = headers.get("x-bug-report-timestamp", "")
        expected = hmac.new(script["key"].encode(), timestamp.encode() + b"." + body, hashlib.sha256).hexdigest()
        with lock, open(script["record"], "a") as out:
            out.write(json.dumps({
                "method": method, "path": path, "content_type": headers.get("content-type"),
                "timestamp": timestamp, "signature_ok": headers.get("x-bug-report-signature") == expected,
                "body": body.decode("utf-8", "replace"),
            }) + "\n")
        answer = script.get("answer", {"status": 201, "body": "{}"})
        charset = answer.get("charset")
        payload = answer.get("body", "").encode(charset or "utf-8")
        content_type = "text/plain; charset=%s" % charset if charset else "text/plain"
        conn.sendall(("HTTP/1.1 %d X\r\nContent-Type: %s\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
                      % (answer.get("status", 201), content_type, len(payload))).encode() + payload)


serve_forever(serve)
