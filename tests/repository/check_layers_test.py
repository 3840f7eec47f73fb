#!/usr/bin/env python3
"""The include check of the libraries outside the service's layers (cmake/check_layers.py links):
a fixture tree of library code, test code and test helpers, each including what it may and may not.

Usage: check_layers_test.py CHECK_LAYERS_PY
"""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "cmake",
                                                                   "check_layers.py")


def write(root, rel, text):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def run(root, stamp=None):
    args = [sys.executable, CHECK, "links", root, "quobel_app", "app,base,utils", "testing"]
    if stamp:
        args.append(stamp)
    return subprocess.run(args, capture_output=True, text=True)


class LinksCheck(unittest.TestCase):
    def test_what_is_linked_passes_and_writes_the_stamp(self):
        with tempfile.TemporaryDirectory() as root:
            write(root, "app/a.cpp", '#include "app/a.h"\n#include "base/error.h"\n#include <vector>\n')
            write(root, "app/a_test.cpp", '#include "testing/scoped_env.h"\n')
            write(root, "app/test_support.h", '#include "testing/temp_dir.h"\n')
            write(root, "app/engine_test_vault.h", '  #  include "testing/files.h"\n')
            write(root, "app/testing/helpers.h", '#include "testing/files.h"\n')
            write(root, "app/build.cpp", '#include "build_info.h"\n')
            stamp = os.path.join(root, "ok")
            done = run(root, stamp)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertTrue(os.path.exists(stamp))

    def test_each_include_of_what_is_not_linked_is_named(self):
        with tempfile.TemporaryDirectory() as root:
            write(root, "app/leave.cpp", '#include "app/leave.h"\n\n#include "services/demo/identity.h"\n')
            write(root, "app/view.h", '#include "daemon/state.h"\n')
            write(root, "app/latest.h", '#include "testing/files.h"\n')
            write(root, "app/tool.cpp", '#include "testing/files.h"\n')
            write(root, "app/x_test.cpp", '#include "mcp/tools.h"\n')
            stamp = os.path.join(root, "ok")
            done = run(root, stamp)
            self.assertEqual(done.returncode, 1)
            self.assertFalse(os.path.exists(stamp))
            lines = done.stderr.splitlines()
            self.assertIn(f"{root}/app/leave.cpp:3: quobel_app does not link what offers services/: "
                          '#include "services/demo/identity.h"', lines)
            self.assertIn(f'{root}/app/view.h:1: quobel_app does not link what offers daemon/: #include "daemon/state.h"',
                          lines)
            # A library file is no test code for being named like a word that ends in "test".
            self.assertIn(f"{root}/app/latest.h:1: quobel_app does not link what offers testing/ (only its tests do): "
                          '#include "testing/files.h"', lines)
            self.assertIn(f"{root}/app/tool.cpp:1: quobel_app does not link what offers testing/ (only its tests do): "
                          '#include "testing/files.h"', lines)
            self.assertIn(f"{root}/app/x_test.cpp:1: quobel_app's tests do not link what offers mcp/: "
                          '#include "mcp/tools.h"', lines)
            self.assertEqual(lines[-1], "quobel_app may include: app, base, utils")


if __name__ == "__main__":
    unittest.main()
