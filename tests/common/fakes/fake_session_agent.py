#!/usr/bin/python3
"""A stand-in agent for tests that start it in a tmux session as `claude` or `codex`.

Link it under either name into a scratch PATH folder. It starts itself again with the link's
name as its argv[0], so tmux shows that name as the pane's current command, as with the real
agents.

Environment:
  FAKE_AGENT_LOG       file that gets one JSON object per line (inside a session, where it is
                       read-only, the same name in $XDG_CACHE_HOME): first the start record (argv,
                       working folder, the session's variables), then one per answered screen
                       ({"screen": name, "keys": what was pressed}), one per submitted input
                       ({"submitted": text}) and, when swallowing, one per Enter ({"enter": true}).
  FAKE_AGENT_SCENARIO  optional JSON file: {"screens": [{"name": ..., "text": ...}, ...],
                       "swallow": false}, read before the start record is logged. Each screen is
                       drawn in turn (once the file "after" exists, when given) and stays until a
                       key sequence ending in Enter or Escape arrives. Then the prompt: typed and
                       pasted text is echoed after "❯ " (a paste of more than 800 characters shows
                       as "[Pasted text #n +L lines]"), Enter submits it. With "swallow" nothing
                       typed is shown. At the prompt an Escape logs {"key": "Escape"} and an arrow
                       key {"key": "Up"} (or Down, Right, Left); neither is typed.
                       With "report": {"lines": [...], "json": text, "after": path}, the agent does
                       the browser check's work instead of showing the prompt: it draws the lines,
                       waits until the file "after" exists (when given), writes "json" to the
                       report path its prompt names, logs {"reported": path} and keeps the lines
                       on screen until it is ended.
                       With "run": [command, ...], each command runs through sh first, as the
                       agent's own tools would, and is logged as {"ran": command, "code": exit code,
                       "out": what it printed, both streams, "id": ...}.
                       With "transcript": [text, ...], before that the agent writes its own log
                       of the session as its engine does, each text one thing it said: as
                       `claude`, $CLAUDE_CONFIG_DIR/projects/<working folder>/<--session-id>.jsonl;
                       as `codex`, a rollout in $CODEX_HOME/sessions/<UTC date>/ whose first line
                       holds its arguments and $TV_COMPLETION_SENTINEL.
Submitting "/done" touches $TV_COMPLETION_SENTINEL and exits. The start record and the "ran"
records carry the same "id", one per start, to tell the sessions apart.
"""
import json
import os
import re
import subprocess
import select
import sys
import uuid
import termios
import time
import tty

LOGGED_PREFIXES = ("TV_", "CLAUDE_", "BAC_", "OLLAMA_", "ANTHROPIC_", "FAKE_", "QB_")


def open_log(path):
    # Inside a session the test's folder is read-only: the same name in the session's engine
    # cache is linked to it (tests/common/engine_logs.sh).
    try:
        return open(path, "a", encoding="utf-8")
    except OSError:
        cache = os.environ.get("XDG_CACHE_HOME")
        if not cache:
            raise
        return open(os.path.join(cache, os.path.basename(path)), "a", encoding="utf-8")


def log(record):
    path = os.environ.get("FAKE_AGENT_LOG")
    if path:
        with open_log(path) as out:
            out.write(json.dumps(record) + "\n")


def draw(lines):
    # Clear, home, then the lines; the terminal is raw, so each line needs its own return.
    sys.stdout.write("\x1b[2J\x1b[H" + "\r\n".join(lines))
    sys.stdout.flush()


def nap(seconds):
    # Under a faked clock (libfaketime, real monotonic clock) time.sleep fails with EINVAL every
    # time; select's relative timeout is left alone.
    select.select([], [], [], seconds)


def wait_for_file(path):
    deadline = time.monotonic() + 300
    while path and not os.path.exists(path) and time.monotonic() < deadline:
        nap(0.05)


def report(spec, prompt):
    draw(spec.get("lines", []))
    wait_for_file(spec.get("after"))
    match = re.search(r"Then write your report to (.+?) \(create", prompt)
    path = match.group(1) if match else ""
    if path:
        with open(path + ".part", "w", encoding="utf-8") as out:
            out.write(spec.get("json", ""))
        os.rename(path + ".part", path)
    log({"reported": path})
    while True:
        nap(3600)


def write_transcript(texts):
    """The session's own log, as Claude Code or the Codex CLI writes it."""
    now = time.gmtime()
    stamp = time.strftime("%Y-%m-%dT%H:%M:%S.000Z", now)
    if os.path.basename(sys.argv[0]) == "codex":
        folder = os.path.join(os.environ["CODEX_HOME"], "sessions", time.strftime("%Y/%m/%d", now))
        name = "rollout-%s-%s.jsonl" % (time.strftime("%Y-%m-%dT%H-%M-%S", now), uuid.uuid4())
        meta = {"type": "session_meta", "payload": {"instructions": " ".join(sys.argv[1:]),
                                                    "sentinel": os.environ.get("TV_COMPLETION_SENTINEL", "")}}
        lines = [meta] + [{"timestamp": stamp, "type": "response_item",
                           "payload": {"type": "message", "role": "assistant",
                                       "content": [{"type": "output_text", "text": t}]}} for t in texts]
    else:
        session_id = sys.argv[sys.argv.index("--session-id") + 1]
        folder = os.path.join(os.environ["CLAUDE_CONFIG_DIR"], "projects", re.sub(r"[^A-Za-z0-9]", "-", os.getcwd()))
        name = session_id + ".jsonl"
        lines = [{"timestamp": stamp, "type": "assistant", "message": {"content": [{"type": "text", "text": t}]}}
                 for t in texts]
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "a", encoding="utf-8") as out:
        for line in lines:
            out.write(json.dumps(line) + "\n")


def main():
    if not os.environ.get("_QBL_FAKE_AGENT_NAMED"):
        os.environ["_QBL_FAKE_AGENT_NAMED"] = "1"
        name = os.path.basename(sys.argv[0])
        os.execv(sys.executable, [name, sys.argv[0]] + sys.argv[1:])
    env = {k: v for k, v in os.environ.items() if k.startswith(LOGGED_PREFIXES)}
    env["PATH"] = os.environ.get("PATH", "")
    instance = uuid.uuid4().hex
    # Read before the start record, so a test may change the file once it sees that record.
    scenario = {}
    # A named file that is not there (no test wrote one) is no scenario.
    if os.environ.get("FAKE_AGENT_SCENARIO") and os.path.exists(os.environ["FAKE_AGENT_SCENARIO"]):
        with open(os.environ["FAKE_AGENT_SCENARIO"], encoding="utf-8") as f:
            scenario = json.load(f)
    log({"argv": sys.argv, "cwd": os.getcwd(), "env": env, "id": instance})
    if scenario.get("transcript"):
        write_transcript(scenario["transcript"])
    for command in scenario.get("run", []):
        # No timeout: subprocess waits for one by sleeping, which a faked clock breaks; the
        # test's own waits bound the command.
        done = subprocess.run(["sh", "-c", command], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT)
        log({"ran": command, "code": done.returncode, "out": done.stdout.decode("utf-8", "replace"),
             "id": instance})
    swallow = scenario.get("swallow", False)

    fd = sys.stdin.fileno()
    saved = termios.tcgetattr(fd)
    tty.setraw(fd)
    sys.stdout.write("\x1b[?2004h")
    try:
        for screen in scenario.get("screens", []):
            wait_for_file(screen.get("after"))
            draw(screen["text"].split("\n"))
            keys = ""
            while not (keys.endswith("\r") or keys.endswith("\x1b")):
                keys += os.read(fd, 64).decode("utf-8", "replace")
            log({"screen": screen["name"], "keys": keys})
        if "report" in scenario:
            report(scenario["report"], sys.argv[-1] if len(sys.argv) > 1 else "")

        history, shown, typed, pastes = [], "", "", 0
        draw(history + ["❯ "])
        pending = ""
        while True:
            data = os.read(fd, 4096)
            if not data:
                return
            pending += data.decode("utf-8", "replace")
            while pending:
                if pending.startswith("\x1b[200~"):
                    end = pending.find("\x1b[201~")
                    if end < 0:
                        break  # the rest of the paste is still coming
                    # tmux pastes line feeds as carriage returns; the agents read them as line feeds.
                    text = pending[6:end].replace("\r", "\n")
                    pending = pending[end + 6:]
                    typed += text
                    if len(text) > 800:
                        pastes += 1
                        shown += "[Pasted text #%d +%d lines]" % (pastes, text.count("\n"))
                    else:
                        shown += text.replace("\n", " ")
                    continue
                key, pending = pending[0], pending[1:]
                if key == "\r":
                    if swallow:
                        log({"enter": True})
                        continue
                    log({"submitted": typed})
                    if typed == "/done":
                        sentinel = os.environ.get("TV_COMPLETION_SENTINEL")
                        if sentinel:
                            open(sentinel, "a").close()
                        return
                    history.append("> " + shown)
                    shown, typed = "", ""
                elif key == "\x15":  # C-u
                    shown, typed = "", ""
                elif key == "\x1b":
                    arrow = {"[A": "Up", "[B": "Down", "[C": "Right", "[D": "Left"}.get(pending[:2])
                    if arrow:
                        pending = pending[2:]
                    log({"key": arrow or "Escape"})
                elif not swallow:
                    shown += key
                    typed += key
            draw(history[-10:] + ["❯ " + ("" if swallow else shown)])
    finally:
        termios.tcsetattr(fd, termios.TCSADRAIN, saved)


if __name__ == "__main__":
    main()
