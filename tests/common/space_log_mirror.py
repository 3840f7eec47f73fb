#!/usr/bin/python3
"""Copies what the stand-in engines log inside rounds' own spaces into the test's own logs.

A round nobody watches writes only its own space (a tmpfs its layer's keeper holds), so a
stand-in engine in it logs to its engine cache there ($XDG_CACHE_HOME, tests/common/engine_logs.sh).
This copies each complete line of those logs, as it comes, to the file of the same name in the
test's logs folder, where the tests read every run's lines. Each space is read through its
keeper's view and kept open once seen, so the last lines are copied even after the service has
ended the keeper. Ends once the process that started it has.

Usage: space_log_mirror.py ROUND_LAYERS LOGS
"""
import os
import sys
import time

NAMES = ("agent.jsonl", "agent.log", "summary.jsonl", "summary.log", "planted.log")


def main():
    layers, logs = sys.argv[1], sys.argv[2]
    parent = os.getppid()
    spaces = {}  # layer name -> [folder fd, {name: offset}]
    while os.getppid() == parent:
        try:
            listed = [e.name for e in os.scandir(layers) if e.name.endswith(".layer")]
        except OSError:
            listed = []
        for name in listed:
            if name in spaces:
                continue
            try:
                with open(os.path.join(layers, name, "keeper"), encoding="ascii") as record:
                    pid = record.read().split()[0]
                fd = os.open(f"/proc/{pid}/root{layers}/{name}/home/cache", os.O_RDONLY | os.O_DIRECTORY)
            except (OSError, IndexError):
                continue
            spaces[name] = [fd, {}]
        for name, (fd, offsets) in list(spaces.items()):
            for log in NAMES:
                try:
                    src = os.open(log, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK, dir_fd=fd)
                except OSError:
                    continue
                try:
                    os.lseek(src, offsets.get(log, 0), os.SEEK_SET)
                    data = b""
                    while chunk := os.read(src, 1 << 16):
                        data += chunk
                finally:
                    os.close(src)
                whole = data[: data.rfind(b"\n") + 1]
                if whole:
                    with open(os.path.join(logs, log), "ab") as out:
                        out.write(whole)
                    offsets[log] = offsets.get(log, 0) + len(whole)
            # Its last lines read, a space whose layer is gone is let go.
            if name not in listed:
                os.close(fd)
                del spaces[name]
        time.sleep(0.05 if spaces else 0.1)


if __name__ == "__main__":
    main()
