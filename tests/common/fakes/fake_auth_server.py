#!/usr/bin/env python3
"""A stand-in for the hosted sign-in service of the product account, for tests.

Run as `fake_auth_server.py SCRIPT.json`; it listens on 127.0.0.1 and prints {"port": N} once it
accepts connections. It speaks the three calls the application makes:

  POST /auth/v1/otp                          {"email", "create_user", "data"}: "mails" a six-digit
                                             code (writes it to `code_file`), answers {}
  POST /auth/v1/verify                       {"type": "email", "email", "token"}: the code last
                                             mailed to that address (once) gives a token reply
  POST /auth/v1/token?grant_type=refresh_token  {"refresh_token"}: a refresh token it issued (or
                                             one the script lists) gives a token reply; each is
                                             good once, as the hosted service rotates them

A token reply is {"access_token", "token_type", "expires_in", "expires_at", "refresh_token",
"user"}. Refusals carry `error` and `error_description`. The script is read again for every
request, so a test can change it between requests. It is a JSON object:

  record          file that gets one JSON line per request: {"method", "path", "apikey",
                  "content_type", "body"} (the body parsed when it is JSON)
  code_file       where the mailed code goes: the code alone, replacing the one before
  apikey          when set, a request whose apikey header differs gets 401 {"message": ...}
  expires_in      seconds each access token lives (default 3600)
  expires_at      false: replies leave expires_at out, so expires_in decides
  no_refresh_token  true: token replies carry no refresh_token
  refresh_tokens  refresh tokens it takes besides the ones it issued (a credential put in the
                  keyring by hand)
  reject_refresh  true: every refresh is refused as a revoked token
  answers         scripted answers by path without its query, {"/auth/v1/verify": [{"status":
                  429, "body": {...}}, ...]}: each is used once, in order, before the calls
                  above answer again
"""

import json
import os
import secrets
import sys
import threading
import time

from fake_http import read_request, serve_forever

script_path = sys.argv[1]
lock = threading.Lock()
codes = {}          # address -> the code last mailed to it
issued = set()      # refresh tokens good for one refresh
used_answers = {}   # path -> scripted answers used


def send(conn, status, body):
    payload = json.dumps(body).encode()
    conn.sendall(("HTTP/1.1 %d X\r\nContent-Type: application/json\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
                  % (status, len(payload))).encode() + payload)


def token_reply(script, email):
    life = script.get("expires_in", 3600)
    reply = {"access_token": "at-" + secrets.token_hex(16), "token_type": "bearer", "expires_in": life,
             "user": {"email": email}}
    if script.get("expires_at", True) is not False:
        reply["expires_at"] = int(time.time()) + life
    if not script.get("no_refresh_token"):
        refresh = "rt-" + secrets.token_hex(16)
        issued.add(refresh)
        reply["refresh_token"] = refresh
    return reply


def answer(script, path, body):
    route = path.split("?", 1)[0]
    scripted = script.get("answers", {}).get(route, [])
    n = used_answers.get(route, 0)
    if n < len(scripted):
        used_answers[route] = n + 1
        given = scripted[n]
        return given.get("status", 200), given.get("body", {})
    if not isinstance(body, dict):
        return 400, {"error": "bad_json", "error_description": "Could not parse request body as JSON"}
    if route == "/auth/v1/otp":
        code = "%06d" % secrets.randbelow(1000000)
        codes[body.get("email")] = code
        if script.get("code_file"):
            with open(script["code_file"] + ".new", "w") as f:
                f.write(code)
            os.replace(script["code_file"] + ".new", script["code_file"])
        return 200, {}
    if route == "/auth/v1/verify":
        email = body.get("email")
        if body.get("type") != "email" or codes.get(email) is None or body.get("token") != codes.get(email):
            return 403, {"error": "invalid_grant", "error_description": "Token has expired or is invalid"}
        del codes[email]
        return 200, token_reply(script, email)
    if route == "/auth/v1/token" and path.endswith("?grant_type=refresh_token"):
        given = body.get("refresh_token")
        known = given in issued or given in script.get("refresh_tokens", [])
        if script.get("reject_refresh") or not known:
            return 400, {"error": "invalid_grant", "error_description": "Invalid Refresh Token: Refresh Token Not Found"}
        issued.discard(given)
        return 200, token_reply(script, None)
    return 404, {"msg": "no such route"}


def serve(conn):
    with conn:
        request = read_request(conn)
        if request is None:
            return
        method, path, headers, raw = request
        with open(script_path) as f:
            script = json.load(f)
        try:
            body = json.loads(raw)
        except ValueError:
            body = raw.decode("utf-8", "replace")
        with lock:
            if script.get("record"):
                with open(script["record"], "a") as out:
                    out.write(json.dumps({"method": method, "path": path, "apikey": headers.get("apikey"),
                                          "content_type": headers.get("content-type"), "body": body}) + "\n")
            if "apikey" in script and headers.get("apikey") != script["apikey"]:
                status, reply = 401, {"message": "Invalid API key"}
            elif method != "POST":
                status, reply = 405, {"msg": "only POST here"}
            else:
                status, reply = answer(script, path, body)
        send(conn, status, reply)


serve_forever(serve)
