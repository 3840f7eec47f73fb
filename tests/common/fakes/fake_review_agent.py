#!/usr/bin/python3
# The system interpreter by its path: a version manager's shim first on PATH can take seconds to
# start on a loaded machine, and a turn's time limit counts from the start of the program.
"""A stand-in for the `claude` and `codex` programs in one-shot review turns.

Linked into a folder first on PATH under the name of the program it stands for. Each run
appends one JSON line to $FAKE_REVIEW_LOG: the name it was called by, its arguments, its working
folder, its pid and the engine variables of its environment. Then it follows the script in
$FAKE_REVIEW_SCRIPT (a JSON object, every key optional):

  write:  a path (relative to the working folder) the engine tries to write before answering:
          logs {"wrote": path} or {"refused": path, "error": why}, and answers either way
  wait_for: a path; the answer waits until it exists (at most 60 s), so the test can change the
          record from outside while the turn runs, as the person may
  hang:   true: start a grandchild `sleep`, log both pids and its process namespace ("hung" line)
          and wait forever
  stdout, stderr: texts to print; exit: the exit code (default 0)
"""
import json
import os
import subprocess
import sys
import time

ENGINE_VARIABLES = ("OLLAMA_HOST", "ANTHROPIC_BASE_URL", "CLAUDE_LOCAL_MODEL")


def log(entry):
    with open(os.environ["FAKE_REVIEW_LOG"], "a", encoding="utf-8") as out:
        out.write(json.dumps(entry) + "\n")
        out.flush()


def main():
    with open(os.environ["FAKE_REVIEW_SCRIPT"], encoding="utf-8") as f:
        script = json.load(f)
    log({
        "program": os.path.basename(sys.argv[0]),
        "args": sys.argv[1:],
        "cwd": os.getcwd(),
        "pid": os.getpid(),
        "env": {k: os.environ[k] for k in ENGINE_VARIABLES if k in os.environ},
        "stdin": sys.stdin.read() if not sys.stdin.isatty() else None,
    })
    write = script.get("write")
    if write:
        try:
            with open(write, "w", encoding="utf-8") as f:
                f.write("the engine's own words\n")
            log({"wrote": write})
        except OSError as e:
            log({"refused": write, "error": e.strerror})
    wait_for = script.get("wait_for")
    if wait_for:
        deadline = time.monotonic() + 60
        while not os.path.exists(wait_for) and time.monotonic() < deadline:
            time.sleep(0.05)
    if script.get("hang"):
        child = subprocess.Popen(["sleep", "600"])
        log({"hung": True, "pid": os.getpid(), "child": child.pid, "pidns": os.readlink("/proc/self/ns/pid")})
        while True:
            time.sleep(60)
    sys.stdout.write(script.get("stdout", ""))
    sys.stderr.write(script.get("stderr", ""))
    sys.stdout.flush()
    sys.exit(script.get("exit", 0))


if __name__ == "__main__":
    main()
