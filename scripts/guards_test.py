#!/usr/bin/env python3
"""Tests of the tree's guards: each one is run on a scratch copy with a fault
planted in it (never on the real tree) and must fail with a message that
names the fault, and pass on the same copy without it.

  scripts/guards_test.py [TestClass...]

FuzzReplayTest needs LT_FUZZ_REPLAY (a built <target>_fuzz_replay that
accepts "{}" as an input) and BenchListTest CMAKE_COMMAND; CTest sets both.
"""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CLEAN = "int Answer() { return 42; }\n"
MESSY = "int   Answer( ) {return 42;}\n"


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def write(root, relative, text):
    path = os.path.join(root, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return path


def required_env(name):
    value = os.environ.get(name, "")
    if not value:
        raise AssertionError(f"{name} is not set (run this test through CTest)")
    return value


class CheckFormatTest(unittest.TestCase):
    """scripts/check_format: every C++ file, tracked or not, and never nothing."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        shutil.copy(os.path.join(ROOT, ".clang-format"), self.root)
        write(self.root, "lib/clean.cpp", CLEAN)

    def tearDown(self):
        self.dir.cleanup()

    def check(self):
        return run([os.path.join(ROOT, "scripts", "check_format"), self.root])

    def git(self, *args):
        done = run(["git", "-C", self.root, *args])
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_outside_a_git_checkout(self):
        self.assertEqual(self.check().returncode, 0)
        write(self.root, "lib/messy.h", MESSY)
        # A build tree's own sources are not ours to check.
        write(self.root, "build-x/CMakeCache.txt", "")
        write(self.root, "build-x/CMakeFiles/id.cpp", MESSY)
        done = self.check()
        self.assertEqual(done.returncode, 1)
        self.assertIn("lib/messy.h", done.stderr)
        self.assertNotIn("build-x", done.stderr)
        self.assertIn("check_format: the files above differ from .clang-format", done.stderr)

    def test_a_new_file_not_yet_added(self):
        self.git("init", "-q")
        self.git("add", "lib/clean.cpp")
        write(self.root, ".gitignore", "/ignored/\n")
        write(self.root, "ignored/messy.cpp", MESSY)
        # A build tree git does not ignore is still CMake's, not ours.
        write(self.root, "out/CMakeCache.txt", "")
        write(self.root, "out/CMakeFiles/id.cpp", MESSY)
        self.assertEqual(self.check().returncode, 0)
        write(self.root, "lib/new.cpp", MESSY)
        done = self.check()
        self.assertEqual(done.returncode, 1)
        self.assertIn("lib/new.cpp", done.stderr)
        self.assertNotIn("ignored/messy.cpp", done.stderr)

    def test_a_stray_cache_hides_no_source_folder(self):
        # What `cd lib && cmake ..` leaves: the folder is still ours, tracked or not.
        write(self.root, "lib/CMakeLists.txt", "")
        write(self.root, "lib/CMakeCache.txt", "")
        write(self.root, "lib/CMakeFiles/id.cpp", MESSY)
        write(self.root, "lib/messy.cpp", MESSY)
        for in_git in (False, True):
            with self.subTest(in_git=in_git):
                if in_git:
                    self.git("init", "-q")
                    self.git("add", "lib/clean.cpp", "lib/messy.cpp")
                done = self.check()
                self.assertEqual(done.returncode, 1)
                self.assertIn("lib/messy.cpp", done.stderr)
                self.assertNotIn("CMakeFiles", done.stderr)

    def test_every_ending_of_c_and_cpp_files(self):
        for ending in ("cc", "hpp", "cxx", "inc", "c"):
            with self.subTest(ending=ending):
                path = write(self.root, f"lib/messy.{ending}", MESSY)
                done = self.check()
                self.assertEqual(done.returncode, 1)
                self.assertIn(f"lib/messy.{ending}", done.stderr)
                os.remove(path)

    def test_nothing_to_check(self):
        os.remove(os.path.join(self.root, "lib/clean.cpp"))
        for in_git in (False, True):
            with self.subTest(in_git=in_git):
                if in_git:
                    self.git("init", "-q")
                done = self.check()
                self.assertEqual(done.returncode, 1)
                self.assertIn("check_format: no C++ file found under", done.stderr)


class CheckCxxRuntimeTest(unittest.TestCase):
    """scripts/check_cxx_runtime: a program it could not read is not clean."""

    def run_with_ldd(self, ldd_body, programs=("/bin/true",), readelf="exit 0\n"):
        with tempfile.TemporaryDirectory() as bin_dir:
            for tool, body in (("ldd", ldd_body), ("readelf", readelf)):
                write(bin_dir, tool, "#!/bin/sh\n" + body)
                os.chmod(os.path.join(bin_dir, tool), 0o755)
            env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""))
            return run([os.path.join(ROOT, "scripts", "check_cxx_runtime"), *programs], env=env)

    def test_cases(self):
        clean = "echo '\tlibc.so.6 => /lib/libc.so.6 (0x1)'\n"
        cases = [
            ("clean", clean, 0, ""),
            ("loads libstdc++", clean + "echo '\tlibstdc++.so.6 => /lib/libstdc++.so.6 (0x2)'\n", 1,
             "check_cxx_runtime: /bin/true loads the shared libstdc++:"),
            ("ldd fails", "echo 'ldd: /bin/true: not a dynamic executable' >&2; exit 1\n", 1,
             "check_cxx_runtime: ldd cannot read /bin/true:\nldd: /bin/true: not a dynamic executable"),
            ("a library not found", clean + "echo '\tlibgone.so.1 => not found'\n", 1,
             "check_cxx_runtime: /bin/true needs a library ldd cannot find"),
        ]
        for name, ldd_body, want_status, want_message in cases:
            with self.subTest(name):
                done = self.run_with_ldd(ldd_body)
                self.assertEqual(done.returncode, want_status, done.stderr)
                self.assertIn(want_message, done.stderr)

    def test_programs_built_for_the_shared_runtime(self):
        loads = "echo '\tlibstdc++.so.6 => /lib/libstdc++.so.6 (0x2)'\n"
        own_copy = "echo '   10: 0000000000401000    42 FUNC    GLOBAL DEFAULT   14 __cxa_throw'\n"
        borrowed = "echo '    3: 0000000000000000     0 FUNC    GLOBAL DEFAULT  UND __cxa_throw@CXXABI_1.3 (2)'\n"
        cases = [
            ("uses the shared one", borrowed, 0, ""),
            ("carries a copy too", own_copy, 1,
             "check_cxx_runtime: /bin/true uses the shared libstdc++ but carries a copy of its own"),
            ("readelf fails", "echo 'readelf: Error: not an ELF file' >&2; exit 1\n", 1,
             "check_cxx_runtime: readelf cannot read /bin/true:"),
        ]
        for name, readelf_body, want_status, want_message in cases:
            with self.subTest(name):
                done = self.run_with_ldd(loads, programs=("--shared-runtime", "/bin/true"), readelf=readelf_body)
                self.assertEqual(done.returncode, want_status, done.stderr)
                self.assertIn(want_message, done.stderr)

    def test_no_program(self):
        for programs in ((), ("--shared-runtime",)):
            with self.subTest(programs=programs):
                done = self.run_with_ldd("exit 0\n", programs=programs)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn("check_cxx_runtime: no program to check", done.stderr)


class FuzzReplayTest(unittest.TestCase):
    """fuzz/replay_main.cpp: an emptied corpus must not replay nothing and pass."""

    def test_cases(self):
        replay = required_env("LT_FUZZ_REPLAY")
        with tempfile.TemporaryDirectory() as root:
            empty = os.path.join(root, "corpus")
            os.mkdir(empty)
            write(root, "regressions/one", "{}")
            os.mkdir(os.path.join(root, "regressions", "nested"))  # not an input
            regressions = os.path.join(root, "regressions")
            cases = [
                ("an empty folder", [regressions, empty], 2, f"replay: no input in {empty}"),
                ("no argument", [], 2, "replay: no input named"),
                ("a missing folder", [os.path.join(root, "gone")], 2, "replay: no such input: "),
            ]
            for name, args, want_status, want_message in cases:
                with self.subTest(name):
                    done = run([replay, *args])
                    self.assertEqual(done.returncode, want_status, done.stderr)
                    self.assertIn(want_message, done.stderr)
            done = run([replay, regressions])
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(done.stdout, "replayed 1 inputs\n")


class BenchListTest(unittest.TestCase):
    """bench/CMakeLists.txt: a benchmark folder never drops out of the build unseen."""

    def configure(self, mutate):
        cmake = required_env("CMAKE_COMMAND")
        with tempfile.TemporaryDirectory() as root:
            shutil.copytree(os.path.join(ROOT, "bench"), os.path.join(root, "bench"))
            write(root, "CMakeLists.txt",
                  "cmake_minimum_required(VERSION 3.25)\nproject(bench_list NONE)\n"
                  "function(lt_bench)\nendfunction()\nfunction(lt_unbuilt_sources)\nendfunction()\n"
                  "add_subdirectory(bench)\n")
            mutate(os.path.join(root, "bench"))
            return run([cmake, "-S", root, "-B", os.path.join(root, "build")])

    def test_cases(self):
        def lose_a_list(bench):
            os.remove(os.path.join(bench, "json", "CMakeLists.txt"))

        def add_an_unlisted_topic(bench):
            write(bench, "fresh/CMakeLists.txt", "lt_bench(NAME fresh_bench SOURCES fresh_bench.cpp)\n")

        def give_a_script_topic_a_list(bench):
            write(bench, "startup/CMakeLists.txt", "lt_bench(NAME startup_bench SOURCES startup_bench.cpp)\n")

        cases = [
            ("as it is", lambda bench: None, 0, []),
            ("a folder lost its CMakeLists.txt", lose_a_list, 1,
             ["/bench/json\n", "does not contain a CMakeLists.txt file"]),
            ("a new folder in neither list", add_an_unlisted_topic, 1,
             ["bench/fresh/ is in neither list of bench/CMakeLists.txt"]),
            ("a script topic with a CMakeLists.txt", give_a_script_topic_a_list, 1,
             ["bench/startup/ has a CMakeLists.txt: list it with the built topics"]),
        ]
        for name, mutate, want_status, want_messages in cases:
            with self.subTest(name):
                done = self.configure(mutate)
                self.assertEqual(done.returncode, want_status, done.stdout + done.stderr)
                for message in want_messages:
                    self.assertIn(message, done.stderr)


class CheckSourcesBuiltTest(unittest.TestCase):
    """scripts/check_sources_built: no C++ source drops out of the build unseen."""

    def check(self, mutate):
        with tempfile.TemporaryDirectory() as root:
            build = os.path.join(root, "build")
            write(root, "lib/a.cpp", CLEAN)
            write(root, "lib/a_test.cpp", CLEAN)
            write(root, "bench/b.cpp", CLEAN)
            # The test is compiled through a unity file, as lt_test builds it.
            unity = write(build, "lib/CMakeFiles/t.dir/Unity/unity_0_cxx.cxx",
                          f'#include "{os.path.join(root, "lib/a_test.cpp")}"\n')
            write(build, "CMakeCache.txt", "")
            write(build, "compile_commands.json", json.dumps([
                {"directory": os.path.join(build, "lib"), "file": "../../lib/a.cpp", "command": "c++"},
                {"directory": build, "file": unity, "command": "c++"},
            ]))
            write(build, "unbuilt_sources.txt", os.path.join(root, "bench/b.cpp") + "\n")
            mutate(root)
            return run([os.path.join(ROOT, "scripts", "check_sources_built"), build, root])

    def test_cases(self):
        def nothing(root):
            pass

        def new_folder_not_listed(root):
            write(root, "lib/foo_tool/foo_test.cpp", CLEAN)

        def stray_cache_beside_its_list(root):
            write(root, "lib/CMakeLists.txt", "")
            write(root, "lib/CMakeCache.txt", "")
            write(root, "lib/lost.cpp", CLEAN)

        def other_ending(root):
            write(root, "lib/c.cc", CLEAN)

        def benchmark_not_declared(root):
            write(os.path.join(root, "build"), "unbuilt_sources.txt", "")

        cases = [
            ("as it is", nothing, 0, ""),
            ("a new folder left out of its parent's list", new_folder_not_listed, 1,
             "lib/foo_tool/foo_test.cpp: compiled by no target of the build"),
            ("a stray cache beside a list", stray_cache_beside_its_list, 1,
             "lib/lost.cpp: compiled by no target of the build"),
            ("a source named .cc", other_ending, 1, "lib/c.cc: a C or C++ source the tree's guards do not read"),
            ("a benchmark neither built nor declared", benchmark_not_declared, 1,
             "bench/b.cpp: compiled by no target of the build"),
        ]
        for name, mutate, want_status, want_message in cases:
            with self.subTest(name):
                done = self.check(mutate)
                self.assertEqual(done.returncode, want_status, done.stdout + done.stderr)
                self.assertIn(want_message, done.stdout)


if __name__ == "__main__":
    unittest.main()
