# The two set-up commands: `make run` and `make check`.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
DEB_DIR ?= .
FUZZ_SECONDS ?= 20
BENCH_RUNS ?= 30
# No "Entering directory" lines from the makes that cmake --build runs.
MAKEFLAGS += --no-print-directory
# Runs the named stages quietly, each with its log in the build tree, and
# ends with one line counting every test they ran.
CHECK = BUILD='$(BUILD)' JOBS='$(JOBS)' FUZZ_SECONDS='$(FUZZ_SECONDS)' tools/check

.PHONY: all run check deps test sanitize fuzz cross style format bench install uninstall deb clean

# The program as it is installed: static-pie, the C library linked in.
all:
	@command -v cmake >/dev/null 2>&1 && command -v g++ >/dev/null 2>&1 || BUILD='$(BUILD)' tools/install-deps build
	cmake -S . -B $(BUILD)/app -DTALVO_TESTS=OFF -DTALVO_SHARED_LIBC=OFF
	cmake --build $(BUILD)/app -j $(JOBS)

# Builds the program and starts it in a demo folder of the build tree, with
# the example records program beside it as talvo.exe.
run: all
	cd $(BUILD)/app/demo && ../talvocfg

# Everything make run and make check need, as root (or through sudo).
deps:
	@BUILD='$(BUILD)' tools/install-deps

# Installs what the tests need, then builds and runs every test: once
# optimised, once under AddressSanitizer and UndefinedBehaviorSanitizer,
# the fuzz targets briefly when clang is there, clang-format and
# clang-tidy over the sources, and builds for i386, arm64 and s390x run
# there (under qemu-user). Every stage runs even after one failed; the exit
# status says whether any did.
check:
	@$(CHECK) deps test style sanitize fuzz cross

test:
	@$(CHECK) test

sanitize:
	@$(CHECK) sanitize

fuzz:
	@$(CHECK) fuzz

cross:
	@$(CHECK) cross

# clang-format and clang-tidy as the checked-in settings say; `format`
# applies the format.
style:
	@$(CHECK) style

format:
	git ls-files '*.c' '*.h' '*.cpp' '*.hpp' | xargs clang-format -i

# Times the program as `make` builds it against a minimal C program (linked
# both ways) and, when they can be installed, dialog and whiptail, and
# prints one table; a build without the stack and control-flow hardening
# shows what that costs. The figures are printed next to their targets,
# never asserted.
bench: deps
	bench/install-peers
	cmake -S . -B $(BUILD)/bench -DTALVO_SHARED_LIBC=OFF
	cmake --build $(BUILD)/bench -j $(JOBS) --target talvo_bench
	cmake -S . -B $(BUILD)/bench-unhardened -DTALVO_TESTS=OFF -DTALVO_SHARED_LIBC=OFF \
	  -DTALVO_HARDENING=OFF
	cmake --build $(BUILD)/bench-unhardened -j $(JOBS) --target talvocfg
	$(BUILD)/bench/bench/talvo_bench --runs $(BENCH_RUNS) \
	  --unhardened $(BUILD)/bench-unhardened/talvocfg

# The program stripped and its manual page under PREFIX (staged under
# DESTDIR when that is set); uninstall removes exactly those files and the
# folders the install made. What was installed is listed in
# $(BUILD)/installed, which clean keeps until uninstall has used it.
INSTALLED = $(BUILD)/installed

install: all
	tools/install-program install $(BUILD)/app '$(INSTALLED)' '$(abspath $(PREFIX))'

uninstall:
	tools/install-program uninstall $(BUILD)/app '$(INSTALLED)' '$(abspath $(PREFIX))'
	@rmdir '$(BUILD)' 2>/dev/null || true

# talvocfg_<version>_<arch>.deb in DEB_DIR, for `apt install ./...`: the
# program built against the system's C library, as a distribution ships it.
deb:
	@command -v dpkg-shlibdeps >/dev/null 2>&1 && command -v file >/dev/null 2>&1 || BUILD='$(BUILD)' tools/install-deps deb
	cmake -S . -B $(BUILD)/package -DTALVO_TESTS=OFF -DTALVO_SHARED_LIBC=ON
	cmake --build $(BUILD)/package -j $(JOBS)
	rm -f $(BUILD)/deb/*.deb
	cd $(BUILD)/package && cpack -B '$(abspath $(BUILD))/deb'
	mkdir -p '$(DEB_DIR)' && cp $(BUILD)/deb/*.deb '$(DEB_DIR)/'

# Everything built goes; the lists of an install stay for make uninstall.
clean:
	@if [ -d '$(INSTALLED)' ]; then \
	  find '$(BUILD)' -mindepth 1 -maxdepth 1 ! -name installed -exec rm -rf {} +; \
	  echo "clean: kept $(INSTALLED): what make install put in place, for make uninstall"; \
	else \
	  rm -rf '$(BUILD)'; \
	fi
