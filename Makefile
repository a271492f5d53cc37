# The two set-up commands: `make run` and `make check`.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
FUZZ_SECONDS ?= 20
BENCH_RUNS ?= 30

.PHONY: all run check deps test sanitize fuzz bench install clean

all:
	@command -v cmake >/dev/null 2>&1 && command -v g++ >/dev/null 2>&1 || tools/install-deps build
	cmake -S . -B $(BUILD)/app -DTALVO_TESTS=OFF
	cmake --build $(BUILD)/app -j $(JOBS)

# Builds the program and starts it in a demo folder of the build tree, with
# the example records program beside it as talvo.exe.
run: all
	cd $(BUILD)/app/demo && ../talvocfg

deps:
	tools/install-deps

# Installs what the tests need, then builds and runs every test: once
# optimised, once under AddressSanitizer and UndefinedBehaviorSanitizer,
# and the fuzz targets briefly when clang is there.
check: deps test sanitize fuzz

test:
	cmake -S . -B $(BUILD)/check -DTALVO_WERROR=ON
	cmake --build $(BUILD)/check -j $(JOBS)
	ctest --test-dir $(BUILD)/check --output-on-failure -j $(JOBS)

sanitize:
	cmake -S . -B $(BUILD)/sanitize -DTALVO_WERROR=ON -DTALVO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(BUILD)/sanitize -j $(JOBS)
	ctest --test-dir $(BUILD)/sanitize --output-on-failure -j $(JOBS)

fuzz:
	@if command -v clang++ >/dev/null 2>&1; then \
	  CC=clang CXX=clang++ cmake -S . -B $(BUILD)/fuzz -DTALVO_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo && \
	  cmake --build $(BUILD)/fuzz -j $(JOBS) --target fuzz_input && \
	  mkdir -p $(BUILD)/fuzz/corpus && \
	  $(BUILD)/fuzz/tests/fuzz/fuzz_input -max_total_time=$(FUZZ_SECONDS) $(BUILD)/fuzz/corpus tests/fuzz/corpus; \
	else \
	  echo "fuzz: clang++ not found, fuzz targets skipped"; \
	fi

# Times the optimised program against a minimal C program and, when they
# can be installed, dialog and whiptail, and prints one table. The figures
# are printed next to their targets, never asserted.
bench: deps
	bench/install-peers
	cmake -S . -B $(BUILD)/bench -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)/bench -j $(JOBS) --target talvo_bench
	$(BUILD)/bench/bench/talvo_bench --runs $(BENCH_RUNS)

install: all
	cmake --install $(BUILD)/app --prefix $(PREFIX)

clean:
	rm -rf $(BUILD)
