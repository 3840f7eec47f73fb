#!/usr/bin/env python3
"""A stand-in `xdg-open` for tests of what the desktop hands to the person's handler.

Put on PATH under the name xdg-open. It appends its arguments, one JSON list on one line, to the
file $FAKE_XDG_OPEN_RECORD and exits without opening anything.
"""
import json
import os
import sys

with open(os.environ["FAKE_XDG_OPEN_RECORD"], "a") as record:
    record.write(json.dumps(sys.argv[1:]) + "\n")
