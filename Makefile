# People's entry points. CMake and Ninja do the work.
BUILD_DIR ?= build
RELEASE_DIR ?= build-release
ASAN_DIR ?= build-asan-ubsan
TSAN_DIR ?= build-tsan
JOBS ?= $(shell nproc)
# Sanitizer runs: a finding stops the test that caused it.
SAN_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
          UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
          TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

.PHONY: setup build-configure build programs release-configure release test test-plain test-asan test-tsan demo bench lint format check-format fuzz clean

setup:
	./scripts/setup

build-configure: setup
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DLT_BUILD_BENCH=OFF -DLT_WERROR=ON

build: build-configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Every library and program of the build above as they ship (Release, -O2,
# where g++ finds warnings that -O0 hides), no test binary, and the check
# that each program carries one C++ runtime.
programs: build-configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target programs_and_libraries
	cd $(BUILD_DIR) && ctest -R '^programs_one_cxx_runtime$$' --no-tests=error --output-on-failure

# The Release build of make bench and make demo, with tests (the demo model
# is made of their fake server) and benchmarks; both use one configuration,
# so neither undoes what the other built.
release-configure: setup
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DLT_BUILD_TESTS=ON -DLT_BUILD_BENCH=ON

release: release-configure
	cmake --build $(RELEASE_DIR) -j $(JOBS)

# The programs as they ship, then every test, built once and run under the
# sanitizers: a second build of the tests, plain, would cost as much again.
test: programs test-asan

# Every test in the plain Release build (where the e2e tests drive the
# programs as they ship), for a quicker run while working.
test-plain: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: setup
	cmake --preset asan-ubsan -B $(ASAN_DIR)
	cmake --build $(ASAN_DIR) -j $(JOBS)
	cd $(ASAN_DIR) && $(SAN_ENV) ctest --output-on-failure -j $(JOBS)

test-tsan: setup
	cmake --preset tsan -B $(TSAN_DIR)
	cmake --build $(TSAN_DIR) -j $(JOBS)
	cd $(TSAN_DIR) && $(SAN_ENV) ctest --output-on-failure -j $(JOBS)

# Only the programs scripts/demo runs; tests and benchmarks are left to
# make test and make bench.
DEMO_PROGRAMS = kelvar-server kelvar-demo-model lumora-doctor orvel-cli

demo: release-configure
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target $(DEMO_PROGRAMS)
	./scripts/demo $(RELEASE_DIR)

bench: release
	./bench/run $(RELEASE_DIR)

# clang-tidy over every source of the plain build (its compile database).
lint: build
	./scripts/lint $(BUILD_DIR)

# Every C++ file of the tree, new ones not yet added included
# (scripts/check_format).
format:
	./scripts/check_format --fix

# Fails when any of those files differs from .clang-format, and when there
# is no file to check.
check-format: setup
	./scripts/check_format

# Runs every fuzz target for FUZZ_SECONDS (default 60) with libFuzzer; see
# fuzz/README.md.
fuzz:
	FUZZ_WITH_CLANG=1 ./scripts/setup
	FUZZ_SECONDS=$(or $(FUZZ_SECONDS),60) ./fuzz/run

clean:
	rm -rf $(BUILD_DIR) $(RELEASE_DIR) $(ASAN_DIR) $(TSAN_DIR) build-debug
