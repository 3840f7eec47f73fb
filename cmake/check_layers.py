#!/usr/bin/env python3
"""Fails when a file of the service's code includes a layer above its own.

Usage: check_layers.py <core-lib/src> [stamp]

Layers, from the bottom: utils < services < integrations, mcp < workers < daemon < cli.
A file may include its own layer and any layer below; integrations and mcp stand side by side
and do not include each other. The shared test helpers (testing/) stand on utils and are for
tests only: a library source (a .cpp that is not a *_test.cpp) must not include them.
Prints every offending line as <file>:<line>: <reason> and exits 1; writes the stamp file when
all is well.
"""
import os
import re
import sys

LAYERS = {"utils": 0, "services": 1, "integrations": 2, "mcp": 2, "workers": 3, "daemon": 4, "cli": 5}
ORDER = "utils < services < integrations, mcp < workers < daemon < cli"
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/')


def allowed(own, target, path):
    if target == "testing":
        return own == "testing" or not (path.endswith(".cpp") and not path.endswith("_test.cpp"))
    if target not in LAYERS:
        return True  # core, platform, decisions and the other libraries below every layer
    if own == "testing":
        return target == "utils"
    return target == own or LAYERS[target] < LAYERS[own]


def main():
    src = sys.argv[1]
    problems = []
    for root, dirs, files in os.walk(src):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src)
            own = rel.split(os.sep)[0]
            if own not in LAYERS and own != "testing":
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if m and not allowed(own, m.group(1), rel):
                        what = ("test helpers in library code" if m.group(1) == "testing"
                                else f"{own} includes {m.group(1)}, a layer that is not below it")
                        problems.append(f"{path}:{number}: {what}: {line.strip()}")
    if problems:
        print("\n".join(problems), file=sys.stderr)
        print(f"Layer order: {ORDER}", file=sys.stderr)
        return 1
    if len(sys.argv) > 2:
        with open(sys.argv[2], "w") as f:
            f.write("ok\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
