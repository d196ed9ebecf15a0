# People's entry points. CMake and Ninja do the work.
BUILD_DIR ?= build
RELEASE_DIR ?= build-release
JOBS ?= $(shell nproc)

.PHONY: setup build release test demo bench clean fuzz

setup:
	./scripts/setup

build: setup
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DLT_BUILD_BENCH=OFF
	cmake --build $(BUILD_DIR) -j $(JOBS)

release: setup
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DLT_BUILD_TESTS=ON -DLT_BUILD_BENCH=ON
	cmake --build $(RELEASE_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

demo: release
	./scripts/demo $(RELEASE_DIR)

bench: release
	./bench/run $(RELEASE_DIR)

# Runs every fuzz target for FUZZ_SECONDS (default 60) with libFuzzer; see
# fuzz/README.md.
fuzz:
	FUZZ_WITH_CLANG=1 ./scripts/setup
	FUZZ_SECONDS=$(or $(FUZZ_SECONDS),60) ./fuzz/run

clean:
	rm -rf $(BUILD_DIR) $(RELEASE_DIR)
