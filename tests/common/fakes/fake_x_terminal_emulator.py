#!/usr/bin/env python3
"""A stand-in terminal emulator for tests of opening a session in a window of its own.

It writes its arguments, one JSON list on one line, to the file $FAKE_TERMINAL_RECORD (a FIFO
the test reads, or a plain file) and exits without running anything.
"""
import json
import os
import sys

with open(os.environ["FAKE_TERMINAL_RECORD"], "w") as record:
    record.write(json.dumps(sys.argv[1:]) + "\n")
