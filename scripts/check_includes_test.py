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
            # The repository top is on every include path: angle brackets find our headers too.
            ("upward include in angle brackets", {"platform/p.h": "#include <vector>\n#include <kelvar/a.h>\n"},
             1, "platform/p.h: includes kelvar/a.h: platform/ may not depend on kelvar/\n"),
            ("internal header in angle brackets", {"kelvar/a.cpp": "#include <platform/http/internal/x.h>\n"},
             1, "kelvar/a.cpp: includes platform/http/internal/x.h: internal to platform/http/\n"),
            # A quoted name is looked up beside the including file first.
            ("upward include relative to the file",
             {"platform/json/j.cpp": '#include "../../kelvar/a.h"\n', "kelvar/a.h": ""},
             1, "platform/json/j.cpp: includes ../../kelvar/a.h (that is kelvar/a.h): "
                "platform/ may not depend on kelvar/\n"),
            ("internal header relative to a sibling",
             {"platform/json/j.cpp": '#include "../http/internal/x.h"\n', "platform/http/internal/x.h": ""},
             1, "platform/json/j.cpp: includes ../http/internal/x.h (that is platform/http/internal/x.h): "
                "internal to platform/http/\n"),
            ("internal header beside its user",
             {"platform/http/c.cpp": '#include "internal/x.h"\n', "platform/http/internal/x.h": ""}, 0, ""),
            ("relative name that climbs out", {"platform/p.cpp": '#include "../../x.h"\n'},
             1, "platform/p.cpp: includes ../../x.h: outside the repository\n"),
            # A relative name with no file beside it is looked up from the top.
            ("name found from the top", {"kelvar/a.cpp": '#include "platform/p.h"\n'}, 0, ""),
            # A top folder without a row would go unchecked.
            ("folder without a row", {"newlib/n.cpp": '#include "kelvar/a.h"\n', "docs/notes.txt": ""},
             1, "newlib/: holds C++ sources but has no row in CONTRIBUTING.md's tree table\n"),
            ("build trees and hidden folders are not the tree",
             {"build-x/CMakeCache.txt": "", "build-x/CMakeFiles/id.cpp": "", ".cache/c.h": ""}, 0, ""),
            # `cmake ..` run inside a source folder leaves its cache there: the folder stays the tree's.
            ("a stray cache in a source folder",
             {"platform/CMakeLists.txt": "", "platform/CMakeCache.txt": "", "platform/p.cpp": '#include "kelvar/a.h"\n'},
             1, "platform/p.cpp: includes kelvar/a.h: platform/ may not depend on kelvar/\n"),
            # Rows that are not checked still bind the rows that are.
            ("a library includes a benchmark", {"kelvar/a.cpp": '#include "bench/x/b.h"\n'},
             1, "kelvar/a.cpp: includes bench/x/b.h: kelvar/ may not depend on bench/\n"),
            # Includes are read as the preprocessor reads them.
            ("a comment before the name", {"platform/p.cpp": '#include /* why */ "kelvar/a.h"\n'},
             1, "platform/p.cpp: includes kelvar/a.h: platform/ may not depend on kelvar/\n"),
            ("a continued line", {"platform/p.cpp": '#include \\\n  "kelvar/a.h"\n'},
             1, "platform/p.cpp: includes kelvar/a.h: platform/ may not depend on kelvar/\n"),
            ("an include inside a comment", {"platform/p.cpp": '/* #include "kelvar/a.h" */\n// #include "kelvar/a.h"\n'},
             0, ""),
            ("a computed include", {"platform/p.cpp": "#define H <kelvar/a.h>\n#include H\n"},
             1, "platform/p.cpp: #include H: a computed include cannot be checked\n"),
            ("other endings", {"platform/p.cc": "", "platform/p.hpp": "", "platform/p.inc": ""},
             1, "platform/p.cc: a C or C++ file this check does not read (name it .cpp or .h)\n"
                "platform/p.hpp: a C or C++ file this check does not read (name it .cpp or .h)\n"
                "platform/p.inc: a C or C++ file this check does not read (name it .cpp or .h)\n"),
        ]
        for name, files, want_status, want_out in cases:
            with self.subTest(name):
                status, out = self.run_on(files)
                self.assertEqual(status, want_status)
                self.assertEqual(out, want_out)


if __name__ == "__main__":
    unittest.main()
