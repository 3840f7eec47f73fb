#!/usr/bin/env python3
"""Writes a stand-in Node.js release site into a folder, to be served on the loopback host.

Run as `fake_node_release.py FOLDER [--tamper] [--evil dotdot|link|absolute]`. It writes
  index.json                      releases newest first: a current one (lts false), an LTS one
                                  without linux-x64, the LTS v22.11.0, an older LTS v20
  v22.11.0/SHASUMS256.txt         the archive's sum in upper case, after another file's line
  v22.11.0/node-v22.11.0-linux-x64.tar.xz
                                  node-v22.11.0-linux-x64/bin/node prints v22.11.0;
                                  bin/npm appends its arguments, one line per run, to
                                  $FAKE_NPM_RECORD when set
--tamper lists a sum that is not the archive's; --evil adds an entry that leaves the unpack
folder: a "../" name, a link to a folder outside, or an absolute name (FOLDER/escaped-absolute.txt).
"""

import hashlib
import io
import json
import os
import sys
import tarfile

VERSION = "v22.11.0"
TOP = "node-%s-linux-x64" % VERSION
ARCHIVE = TOP + ".tar.xz"

NODE = b"#!/bin/sh\necho " + VERSION.encode() + b"\n"
NPM = b'#!/bin/sh\nif [ -n "$FAKE_NPM_RECORD" ]; then echo "$*" >> "$FAKE_NPM_RECORD"; fi\nexit 0\n'


def add_file(tar, name, data, mode=0o755):
    info = tarfile.TarInfo(name)
    info.size = len(data)
    info.mode = mode
    tar.addfile(info, io.BytesIO(data))


def add_dir(tar, name):
    info = tarfile.TarInfo(name)
    info.type = tarfile.DIRTYPE
    info.mode = 0o755
    tar.addfile(info)


def main():
    folder = sys.argv[1]
    args = sys.argv[2:]
    tamper = "--tamper" in args
    evil = args[args.index("--evil") + 1] if "--evil" in args else None

    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w:xz", format=tarfile.PAX_FORMAT) as tar:
        add_dir(tar, TOP)
        add_dir(tar, TOP + "/bin")
        add_file(tar, TOP + "/bin/node", NODE)
        add_file(tar, TOP + "/bin/npm", NPM)
        add_file(tar, TOP + "/README.md", b"a stand-in release\n", 0o644)
        if evil == "dotdot":
            add_file(tar, TOP + "/../../escaped.txt", b"out\n", 0o644)
        elif evil == "link":
            info = tarfile.TarInfo(TOP + "/lib")
            info.type = tarfile.SYMTYPE
            info.linkname = "../../.."
            tar.addfile(info)
            add_file(tar, TOP + "/lib/escaped.txt", b"out\n", 0o644)
        elif evil == "absolute":
            add_file(tar, os.path.join(os.path.abspath(folder), "escaped-absolute.txt"), b"out\n", 0o644)
    archive = buf.getvalue()

    release = os.path.join(folder, VERSION)
    os.makedirs(release, exist_ok=True)
    with open(os.path.join(release, ARCHIVE), "wb") as f:
        f.write(archive)
    digest = hashlib.sha256(archive).hexdigest().upper()
    if tamper:
        digest = hashlib.sha256(archive + b"x").hexdigest().upper()
    with open(os.path.join(release, "SHASUMS256.txt"), "w") as f:
        f.write("%s  %s\n" % ("0" * 64, "node-%s-win-x64.zip" % VERSION))
        f.write("%s  %s\n" % (digest, ARCHIVE))

    index = [
        {"version": "v23.3.0", "lts": False, "files": ["linux-x64", "win-x64-zip"]},
        {"version": "v22.12.0", "lts": "Jod", "files": ["win-x64-zip", "osx-x64-tar"]},
        {"version": VERSION, "lts": "Jod", "files": ["linux-x64", "win-x64-zip"]},
        {"version": "v20.18.0", "lts": "Iron", "files": ["linux-x64"]},
    ]
    with open(os.path.join(folder, "index.json"), "w") as f:
        json.dump(index, f)


if __name__ == "__main__":
    main()
