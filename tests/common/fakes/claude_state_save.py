#!/usr/bin/python3
"""A stand-in for how Claude Code saves its state file, run from a session's own shell.

The file is $CLAUDE_CONFIG_DIR/.claude.json when that is set, else ~/.claude.json. Each save
takes the engine's lock (a folder "<file>.lock", made with mkdir and waited for while another
holder has it), keeps a backup ("<file>.backup"), writes a temporary sibling and renames it over
the file. Where the lock or the sibling cannot be made (a read-only folder), it falls back as the
engine does: an unlocked write in place, in pieces, which two writers at once can tear.

Usage: claude_state_save.py <saves> <writer>
Each save adds one to "saves" and rewrites a large "writer" member. The last line printed reads
"state saves: locked=<yes|no> renamed=<yes|no> backup=<yes|no>", each "yes" only when every save
went that way.
"""
import json
import os
import sys
import time

PAYLOAD = 200_000


def state_file():
    folder = os.environ.get("CLAUDE_CONFIG_DIR")
    if folder:
        return os.path.join(folder, ".claude.json")
    return os.path.join(os.path.expanduser("~"), ".claude.json")


def take_lock(lock):
    deadline = time.monotonic() + 30
    while True:
        try:
            os.mkdir(lock)
            return True
        except FileExistsError:
            if time.monotonic() > deadline:
                return False
            time.sleep(0.005)
        except OSError:
            return False


def read_state(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except FileNotFoundError:
        return {}


def save(path, writer, n):
    lock = path + ".lock"
    locked = take_lock(lock)
    try:
        state = read_state(path)
        state["saves"] = state.get("saves", 0) + 1
        state["writer"] = writer * (PAYLOAD // max(len(writer), 1))
        text = json.dumps(state)
        backup = False
        try:
            with open(path, "rb") as src, open(path + ".backup", "wb") as dst:
                dst.write(src.read())
            backup = True
        except OSError:
            pass
        temporary = "%s.tmp.%d.%d" % (path, os.getpid(), n)
        try:
            with open(temporary, "w", encoding="utf-8") as f:
                f.write(text)
            os.rename(temporary, path)
            return locked, True, backup
        except OSError:
            try:
                os.unlink(temporary)
            except OSError:
                pass
        # In place, in pieces, as a write of a large file goes.
        with open(path, "r+" if os.path.exists(path) else "w", encoding="utf-8") as f:
            f.truncate(0)
            for at in range(0, len(text), 4096):
                f.write(text[at:at + 4096])
                f.flush()
        return locked, False, backup
    finally:
        if locked:
            os.rmdir(lock)


def main():
    saves, writer = int(sys.argv[1]), sys.argv[2]
    path = state_file()
    every = [True, True, True]
    for n in range(saves):
        for i, went in enumerate(save(path, writer, n)):
            every[i] = every[i] and went
    words = ["yes" if went else "no" for went in every]
    print("state saves: locked=%s renamed=%s backup=%s" % tuple(words))


if __name__ == "__main__":
    main()
