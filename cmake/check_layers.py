#!/usr/bin/env python3
"""Fails when a file includes code its library may not use.

Usage:
  check_layers.py service <service/src> [stamp]
  check_layers.py links <root> <library> <allowed> <test-allowed> [stamp]

service: the layers of the service, from the bottom: utils < services < integrations, mcp <
workers < daemon < cli. A file may include its own layer and any layer below; integrations and
mcp stand side by side and do not include each other. The shared test helpers (testing/) stand
on utils and are for tests only: a library source (a .cpp that is not a *_test.cpp) must not
include them.

links: every file below <root> may include "<folder>/..." only for a folder in <allowed> (comma
separated: what the library and the libraries it links offer, as CMake computes it); test code
(a *_test.cpp, a file in a testing/ folder, a header named for tests such as test_support.h) may
also include the folders in <test-allowed>, which its test dependencies offer.

Prints every offending line as <file>:<line>: <reason> and exits 1; writes the stamp file when
all is well.
"""
import os
import re
import sys

LAYERS = {"utils": 0, "services": 1, "integrations": 2, "mcp": 2, "workers": 3, "daemon": 4, "cli": 5}
ORDER = "utils < services < integrations, mcp < workers < daemon < cli"
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/')
TEST_HEADER = re.compile(r"(^|_)tests?(_|\.h$)")


def sources(src):
    for root, dirs, files in os.walk(src):
        dirs.sort()
        for name in sorted(files):
            if name.endswith((".h", ".cpp")):
                yield os.path.join(root, name)


def includes(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                yield number, m.group(1), line.strip()


def service_allowed(own, target, path):
    if target == "testing":
        return own == "testing" or not (path.endswith(".cpp") and not path.endswith("_test.cpp"))
    if target not in LAYERS:
        return True  # core, platform, decisions and the other libraries below every layer
    if own == "testing":
        return target == "utils"
    return target == own or LAYERS[target] < LAYERS[own]


def check_service(src):
    problems = []
    for path in sources(src):
        rel = os.path.relpath(path, src)
        own = rel.split(os.sep)[0]
        if own not in LAYERS and own != "testing":
            continue
        for number, target, line in includes(path):
            if not service_allowed(own, target, rel):
                what = ("test helpers in library code" if target == "testing"
                        else f"{own} includes {target}, a layer that is not below it")
                problems.append(f"{path}:{number}: {what}: {line}")
    return problems, f"Layer order: {ORDER}"


def is_test_code(rel):
    parts = rel.split(os.sep)
    name = parts[-1]
    return name.endswith("_test.cpp") or "testing" in parts[:-1] or (
        name.endswith(".h") and TEST_HEADER.search(name) is not None)


def check_links(src, library, allowed, test_allowed):
    problems = []
    for path in sources(src):
        rel = os.path.relpath(path, src)
        test = is_test_code(rel)
        for number, target, line in includes(path):
            if target in allowed or (test and target in test_allowed):
                continue
            what = (f"{library}'s tests do not link what offers {target}/" if test
                    else f"{library} does not link what offers {target}/"
                    + (" (only its tests do)" if target in test_allowed else ""))
            problems.append(f"{path}:{number}: {what}: {line}")
    offered = ", ".join(sorted(allowed))
    return problems, f"{library} may include: {offered}"


def split(text):
    return {p for p in text.split(",") if p}


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "service":
        problems, note = check_service(sys.argv[2])
        stamp = sys.argv[3] if len(sys.argv) > 3 else None
    elif len(sys.argv) >= 6 and sys.argv[1] == "links":
        problems, note = check_links(sys.argv[2], sys.argv[3], split(sys.argv[4]), split(sys.argv[5]))
        stamp = sys.argv[6] if len(sys.argv) > 6 else None
    else:
        print(__doc__, file=sys.stderr)
        return 2
    if problems:
        print("\n".join(problems), file=sys.stderr)
        print(note, file=sys.stderr)
        return 1
    if stamp:
        with open(stamp, "w") as f:
            f.write("ok\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
