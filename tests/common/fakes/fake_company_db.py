#!/usr/bin/env python3
"""A scriptable stand-in for the online company database, for tests.

Run as `fake_company_db.py SCRIPT.json [PORT]`; it listens on 127.0.0.1 and prints {"port": N}
once it accepts connections. The script is a JSON object:

  record   file that gets one JSON line per request: {"method", "path", "authorization", "body"}
  answers  the answers to the requests in order, whatever their path (the last one repeats):
           {"status": 200, "body": "..."}; default 200 with {"results": []}
"""

import json
import sys

from fake_http import Script, read_request, serve_forever

script = Script(json.load(open(sys.argv[1])))


def serve(conn):
    with conn:
        request = read_request(conn)
        if request is None:
            return
        method, path, headers, body = request
        script.record({"method": method, "path": path, "authorization": headers.get("authorization"),
                       "body": body.decode("utf-8", "replace")})
        answer = script.next_answer("answers", {"status": 200, "body": '{"results":[]}'})
        payload = answer.get("body", "").encode()
        conn.sendall(("HTTP/1.1 %d X\r\nContent-Type: application/json\r\nContent-Length: %d\r\n"
                      "Connection: close\r\n\r\n" % (answer.get("status", 200), len(payload))).encode() + payload)


serve_forever(serve, int(sys.argv[2]) if len(sys.argv) > 2 else 0)
