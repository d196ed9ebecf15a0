# People's entry points. CMake and Ninja do the work.
BUILD_DIR ?= build
RELEASE_DIR ?= build-release
JOBS ?= $(shell nproc)

.PHONY: setup build release test demo bench clean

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

clean:
	rm -rf $(BUILD_DIR) $(RELEASE_DIR)
