#!/usr/bin/env python3
"""A stand-in agent for tests that run it in a tmux pane.

Usage: fake_agent.py <events fifo>

It asks the terminal for bracketed paste, as the real agents do, writes "ready" to the events
FIFO, and then writes every line it reads from its terminal there, with the paste brackets
shown as <paste> and </paste>. The terminal stays in cooked mode, so a control key typed into
the pane acts on it as it would on a real agent (Ctrl-C ends it).
"""
import sys


def main():
    events = open(sys.argv[1], "w", buffering=1)
    sys.stdout.write("\x1b[?2004h")
    sys.stdout.write("fake agent ready\n")
    sys.stdout.flush()
    events.write("ready\n")
    for line in sys.stdin:
        line = line.replace("\x1b[200~", "<paste>").replace("\x1b[201~", "</paste>")
        events.write(line if line.endswith("\n") else line + "\n")


if __name__ == "__main__":
    main()
