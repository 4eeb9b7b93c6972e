# The two set-up commands: `make run` and `make test`.
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

export ASAN_OPTIONS ?= detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS ?= print_stacktrace=1:halt_on_error=1

.PHONY: deps configure build run test unit-tests integration-tests asan-tests screenshots install format

deps:
	scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/zorvan

test: unit-tests integration-tests asan-tests

unit-tests: build
	ctest --test-dir $(BUILD_DIR) -L unit --output-on-failure -j $(JOBS)

integration-tests: build
	scripts/with-test-stack.sh ctest --test-dir $(BUILD_DIR) -L 'integration|e2e' --output-on-failure
	scripts/with-wayland-stack.sh sway ctest --test-dir $(BUILD_DIR) -L wayland --output-on-failure
	scripts/with-wayland-stack.sh mutter ctest --test-dir $(BUILD_DIR) -L gnome --output-on-failure
	scripts/with-wayland-stack.sh gnome-shell ctest --test-dir $(BUILD_DIR) -L gnome --output-on-failure
	scripts/with-wayland-stack.sh kwin ctest --test-dir $(BUILD_DIR) -L kde --output-on-failure

asan-tests: deps
	cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZORVAN_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN_DIR) -j $(JOBS)
	ctest --test-dir $(ASAN_DIR) -L unit --output-on-failure -j $(JOBS)
	scripts/with-test-stack.sh ctest --test-dir $(ASAN_DIR) -L 'integration|e2e' --output-on-failure
	scripts/with-wayland-stack.sh sway ctest --test-dir $(ASAN_DIR) -L wayland --output-on-failure
	scripts/with-wayland-stack.sh mutter ctest --test-dir $(ASAN_DIR) -L gnome --output-on-failure
	scripts/with-wayland-stack.sh kwin ctest --test-dir $(ASAN_DIR) -L kde --output-on-failure

screenshots: build
	cmake --build $(BUILD_DIR) --target screenshots

install: build
	cmake --install $(BUILD_DIR)

format:
	find src tests -name '*.cpp' -o -name '*.h' | xargs clang-format -i
