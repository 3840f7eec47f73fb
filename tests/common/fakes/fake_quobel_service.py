#!/usr/bin/env python3
"""A scriptable stand-in for a running `quobeld daemon`, for the command line's tests.

Run with FAKE_SERVICE_SCRIPT naming a JSON file:

  port_file   where to write the port it listens on (the vault's daemon.port)
  port        the port to listen on (optional; else one the system picks)
  vault_path  the vault its GET /status names
  record      file that gets one JSON line per request (optional)
  import      the reply of POST /transcriptions/import-file: {"status": 200, "body": {...}}
  replies     other replies by "METHOD /path": {"status": 200, "text": "..."} (the body as written),
              or a list of them, given in order (the last one repeats)
  progress    the server-sent event blocks GET /progress sends, each a JSON object
              {"event": name, "payload": {...}} or a raw text ("raw": "..."), then
  end         "close" (default) ends the stream; "hang" keeps it open
  dreamer_sessions  the replies of GET /dreamer/sessions, in order (the last one repeats), each
              {"status": 200, "body": {...}}; without them a list of no sessions
  dreamer_sessions_file  instead, a file holding the one reply of GET /dreamer/sessions for now, read
              on every request, so a test sets the answer whatever else asks meanwhile
  session_start     the replies of POST /dreamer/sessions/start, in the same form; without them
              a refusal, as a service without an agent program gives
  data_session      {"reads_company_db": true, "wants_refresh": false}: GET and POST
              /naf/data-session keep a session as the service does (a token sets it and clears
              wants_refresh, `signed_out` drops it); the GET reply never names the token
It prints {"port": N} on one line once it listens.
"""

import json
import os
import socket
import threading

from fake_http import Script, read_request

script = Script(json.load(open(os.environ["FAKE_SERVICE_SCRIPT"])))


NO_SESSIONS = {"ok": True, "sessions": [], "parsed": [], "limits": [], "signed_out": [], "waiting": [], "held": [],
               "progress": [], "waiting_on_system": [], "completed": []}
NO_AGENT = {"ok": False, "error": "the stand-in service has no agent program"}


def send_json(conn, status, body):
    payload = json.dumps(body).encode()
    conn.sendall(("HTTP/1.1 %d X\r\nContent-Type: application/json\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
                  % (status, len(payload))).encode() + payload)


def status_body():
    return {"running": True, "workers_running": True, "worker_names": [], "version": "0.0.0-fake", "build": None,
            "git_commit": None, "pid": os.getpid(), "vlm_circuit_open": False, "session_host": "fake",
            "agent_harness": "none", "vault_path": script.get("vault_path")}


def send_progress(conn):
    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n")
    for block in script.get("progress", []):
        if "raw" in block:
            text = block["raw"]
        else:
            text = "event: %s\ndata: %s\n\n" % (block["event"], json.dumps(block))
        conn.sendall(text.encode())
    if script.get("end", "close") == "hang":
        threading.Event().wait()


data_session_lock = threading.Lock()
data_session = {"token": None, "expires_at": None, "workspace_id": None,
                "wants_refresh": bool(script.get("data_session", {}).get("wants_refresh", False))}


def data_session_status():
    return {"ok": True, "reads_company_db": bool(script.get("data_session", {}).get("reads_company_db", True)),
            "has_session": data_session["token"] is not None, "wants_refresh": data_session["wants_refresh"],
            "expires_at": data_session["expires_at"]}


def data_session_post(body):
    try:
        given = json.loads(body)
    except ValueError:
        return 400, {"ok": False, "error": "not JSON"}
    if not isinstance(given, dict):
        return 200, {"ok": False, "error": "expected access_token or signed_out"}
    if given.get("signed_out") is True:
        data_session.update(token=None, expires_at=None, workspace_id=None)
    elif isinstance(given.get("access_token"), str) and given["access_token"]:
        data_session.update(token=given["access_token"], expires_at=given.get("expires_at"),
                            workspace_id=given.get("workspace_id"), wants_refresh=False)
    else:
        return 200, {"ok": False, "error": "expected access_token or signed_out"}
    return 200, data_session_status()


def serve(conn):
    with conn:
        request = read_request(conn)
        if request is None:
            return
        method, path, headers, body = request
        script.record({"method": method, "path": path, "headers": headers,
                       "body": body.decode("utf-8", "replace")})
        if method == "GET" and path == "/status":
            send_json(conn, 200, status_body())
        elif method == "POST" and path == "/transcriptions/import-file":
            answer = script.get("import", {"status": 200, "body": {}})
            send_json(conn, answer.get("status", 200), answer.get("body", {}))
        elif method == "GET" and path == "/dreamer/sessions":
            if "dreamer_sessions_file" in script:
                try:
                    answer = json.load(open(script["dreamer_sessions_file"]))
                except (OSError, ValueError):
                    answer = {"status": 200, "body": NO_SESSIONS}
            else:
                answer = script.next_answer("dreamer_sessions", {"status": 200, "body": NO_SESSIONS})
            send_json(conn, answer.get("status", 200), answer.get("body", {}))
        elif method == "POST" and path == "/dreamer/sessions/start":
            answer = script.next_answer("session_start", {"status": 200, "body": NO_AGENT})
            send_json(conn, answer.get("status", 200), answer.get("body", {}))
        elif path == "/naf/data-session" and "data_session" in script:
            with data_session_lock:
                if method == "GET":
                    send_json(conn, 200, data_session_status())
                else:
                    send_json(conn, *data_session_post(body))
        elif method == "GET" and path == "/progress":
            send_progress(conn)
        elif "%s %s" % (method, path) in script.get("replies", {}):
            key = "%s %s" % (method, path)
            answer = script["replies"][key]
            if isinstance(answer, list):
                answer = script.next_of(key, answer)
            payload = answer.get("text", "").encode()
            conn.sendall(("HTTP/1.1 %d X\r\nContent-Type: application/json\r\nContent-Length: %d\r\n"
                          "Connection: close\r\n\r\n" % (answer.get("status", 200), len(payload))).encode() + payload)
        else:
            send_json(conn, 404, {"error": "not found"})


def main():
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", int(script.get("port", 0))))
    sock.listen(16)
    port = sock.getsockname()[1]
    tmp = script["port_file"] + ".new"
    with open(tmp, "w") as f:
        f.write(str(port))
    os.replace(tmp, script["port_file"])
    print(json.dumps({"port": port}), flush=True)
    while True:
        conn, _ = sock.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


main()
