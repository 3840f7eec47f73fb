#!/usr/bin/python3
"""A stand-in `claude` or `codex` for the one-shot runs of the service (no terminal).

Environment:
  FAKE_SUMMARY_LOG     file that gets one JSON line per run: {"argv", "cwd", "stdin_null", "pidns"
                       (its process namespace)}, and for a hanging run a second line
                       {"hanging": [its pid, its child's pid], "pidns"}
  FAKE_SUMMARY_SCRIPT  JSON file read at start: {"stdout": "...", "stderr": "...", "exit": 0,
                       "hang": false}. A hanging run starts a child that sleeps too, then waits
                       for ever.
"""
import json
import os
import stat
import subprocess
import sys
import time


def log(record):
    path = os.environ["FAKE_SUMMARY_LOG"]
    # Inside a session the test's folder is read-only: the same name in the session's engine
    # cache is linked to it (tests/common/engine_logs.sh).
    try:
        out = open(path, "a", encoding="utf-8")
    except OSError:
        out = open(os.path.join(os.environ["XDG_CACHE_HOME"], os.path.basename(path)), "a", encoding="utf-8")
    with out:
        out.write(json.dumps(record) + "\n")


def main():
    st = os.fstat(0)
    stdin_null = stat.S_ISCHR(st.st_mode) and st.st_rdev == os.stat("/dev/null").st_rdev
    with open(os.environ["FAKE_SUMMARY_SCRIPT"], encoding="utf-8") as f:
        script = json.load(f)
    log({"argv": sys.argv, "cwd": os.getcwd(), "stdin_null": stdin_null,
         "pidns": os.readlink("/proc/self/ns/pid")})
    if script.get("hang"):
        child = subprocess.Popen(["sleep", "600"])
        log({"hanging": [os.getpid(), child.pid], "pidns": os.readlink("/proc/self/ns/pid")})
        while True:
            time.sleep(60)
    sys.stdout.write(script.get("stdout", ""))
    sys.stderr.write(script.get("stderr", ""))
    sys.exit(script.get("exit", 0))


if __name__ == "__main__":
    main()
