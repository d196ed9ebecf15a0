#!/usr/bin/env python3
"""Tests of scripts/check_includes on a small tree of its own."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_includes")

TABLE = """| folder | what it holds | may depend on |
| --- | --- | --- |
| `platform/` | base | Debian libraries only |
| `fennix/fileprovider/` | files | `platform/` |
| `kelvar/` | framework | `platform/`, `fennix/` |
| `bench/` | benchmarks | anything |
"""


class CheckIncludesTest(unittest.TestCase):
    def run_on(self, files):
        with tempfile.TemporaryDirectory() as root:
            with open(os.path.join(root, "CONTRIBUTING.md"), "w") as page:
                page.write("# Contributing\n\n" + TABLE)
            for path, text in files.items():
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "w") as f:
                    f.write(text)
            done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
            return done.returncode, done.stdout

    def test_cases(self):
        cases = [
            ("downward includes", {"kelvar/a.cpp": '#include "fennix/fileprovider/f.h"\n#include "platform/p.h"\n'},
             0, ""),
            ("upward include", {"platform/p.cpp": '#include <vector>\n#include "kelvar/a.h"\n'},
             1, "platform/p.cpp: includes kelvar/a.h: platform/ may not depend on kelvar/\n"),
            ("sideways into a row without a folder", {"fennix/fileprovider/f.cpp": '#include "kelvar/a.h"\n'},
             1, "fennix/fileprovider/f.cpp: includes kelvar/a.h: fennix/ may not depend on kelvar/\n"),
            ("internal header from its own folder", {"platform/http/c.cpp": '#include "platform/http/internal/x.h"\n'},
             0, ""),
            ("internal header from a sibling folder", {"platform/json/j.cpp": '#include "platform/http/internal/x.h"\n'},
             1, "platform/json/j.cpp: includes platform/http/internal/x.h: internal to platform/http/\n"),
            ("unchecked rows", {"bench/b.cpp": '#include "kelvar/a.h"\n'}, 0, ""),
        ]
        for name, files, want_status, want_out in cases:
            with self.subTest(name):
                status, out = self.run_on(files)
                self.assertEqual(status, want_status)
                self.assertEqual(out, want_out)


if __name__ == "__main__":
    unittest.main()
