# The two set-up commands: `make run` and `make check`.
BUILD ?= build
# make's own -j: `make -j1` builds one job at a time, `make -j8` eight, and
# without a number, or without -j, as many as the machine has processors.
JOBS ?= $(or $(patsubst -j%,%,$(filter -j%,$(MAKEFLAGS))),$(shell nproc 2>/dev/null || echo 2))
DEB_DIR ?= .
DIST_DIR ?= .
FUZZ_SECONDS ?= 20
BENCH_RUNS ?= 30
# The package is built without running the tests (make check runs them);
# DEB_BUILD_OPTIONS= runs them in the package build as well.
DEB_BUILD_OPTIONS ?= nocheck
# No "Entering directory" lines from the makes that cmake --build runs.
MAKEFLAGS += --no-print-directory
# Under make -jN those makes take their jobs from make's own (the lines
# that run them start with +); otherwise they are told JOBS.
BUILD_JOBS = $(if $(filter -j%,$(MAKEFLAGS)),,-j $(JOBS))

# The build: BUILD_TYPE is CMake's. The default, RelWithDebInfo, optimises
# the program for size; with CXXFLAGS of the caller's own it is None, so that
# their flags choose (CXXFLAGS="-O0 -g" builds at -O0). CPPFLAGS, CFLAGS and
# LDFLAGS are taken too, as make's own rules take them, and CMAKE_OPTIONS
# holds further cache settings (CMAKE_OPTIONS=-DTALVO_LTO=OFF).
BUILD_TYPE ?= $(if $(strip $(CXXFLAGS)),None,RelWithDebInfo)
CONFIGURE = cmake -S . -B '$(1)' -DCMAKE_BUILD_TYPE='$(BUILD_TYPE)' \
  -DCMAKE_CXX_FLAGS='$(strip $(CPPFLAGS) $(CXXFLAGS))' \
  -DCMAKE_C_FLAGS='$(strip $(CPPFLAGS) $(CFLAGS))' \
  -DCMAKE_EXE_LINKER_FLAGS='$(LDFLAGS)' -DCMAKE_SHARED_LINKER_FLAGS='$(LDFLAGS)' $(CMAKE_OPTIONS)

# The install, as the GNU coding standards name its folders; PREFIX is the
# same as prefix. DESTDIR stages it.
PREFIX ?= /usr/local
prefix ?= $(PREFIX)
exec_prefix ?= $(prefix)
bindir ?= $(exec_prefix)/bin
datarootdir ?= $(prefix)/share
mandir ?= $(datarootdir)/man

# Runs the named stages quietly, each with its log in the build tree, and
# ends with one line counting every test they ran.
CHECK = BUILD='$(BUILD)' JOBS='$(JOBS)' FUZZ_SECONDS='$(FUZZ_SECONDS)' tools/check

# A checkout that cannot be written (a read-only copy, another user's) needs
# the build tree elsewhere.
WRITABLE_BUILD = @mkdir -p '$(BUILD)' 2>/dev/null && [ -w '$(BUILD)' ] || { \
  echo "make: cannot write the build folder $(BUILD): use make BUILD=/some/writable/folder" >&2; \
  exit 1; }

.PHONY: all run check deps test sanitize fuzz clang cross style format bench install \
  uninstall deb dist distcheck clean

# The program as it is installed: static-pie, the C library linked in.
all:
	$(WRITABLE_BUILD)
	@command -v cmake >/dev/null 2>&1 && command -v g++ >/dev/null 2>&1 || BUILD='$(BUILD)' tools/install-deps build
	$(call CONFIGURE,$(BUILD)/app) -DTALVO_TESTS=OFF -DTALVO_SHARED_LIBC=OFF
	+cmake --build '$(BUILD)/app' $(BUILD_JOBS)

# Builds the program and starts it in a demo folder of the build tree, with
# the example records program beside it as talvo.exe.
run: all
	cd '$(BUILD)/app/demo' && ../talvocfg

# Everything make run and make check need, as root (or through sudo).
# (No check of the build folder: root may run it in another user's
# checkout, and what it writes there is given to that user.)
deps:
	@BUILD='$(BUILD)' tools/install-deps

# Installs what the tests need, then builds and runs every test: once
# optimised, once under AddressSanitizer and UndefinedBehaviorSanitizer,
# the unit tests once built with clang, the fuzz targets briefly, and
# clang-format and clang-tidy over the sources (the clang stages when clang
# is there), and builds for i386, arm64 and s390x run there (under
# qemu-user). Every stage runs even after one failed; the exit status says
# whether any did.
check:
	$(WRITABLE_BUILD)
	@$(CHECK) deps test style sanitize clang fuzz cross

test sanitize fuzz clang cross style:
	$(WRITABLE_BUILD)
	@$(CHECK) $@

format:
	git ls-files '*.c' '*.h' '*.cpp' '*.hpp' | xargs clang-format -i

# Times the program as `make` builds it against a minimal C program (linked
# both ways) and, when they can be installed, dialog and whiptail, and
# prints one table; a build without the stack and control-flow hardening
# shows what that costs. The figures are printed next to their targets,
# never asserted.
bench: deps
	bench/install-peers
	$(call CONFIGURE,$(BUILD)/bench) -DTALVO_SHARED_LIBC=OFF
	+cmake --build '$(BUILD)/bench' $(BUILD_JOBS) --target talvo_bench
	$(call CONFIGURE,$(BUILD)/bench-unhardened) -DTALVO_TESTS=OFF -DTALVO_SHARED_LIBC=OFF \
	  -DTALVO_HARDENING=OFF
	+cmake --build '$(BUILD)/bench-unhardened' $(BUILD_JOBS) --target talvocfg
	'$(BUILD)/bench/bench/talvo_bench' --runs $(BENCH_RUNS) \
	  --unhardened '$(BUILD)/bench-unhardened/talvocfg'

# The program stripped and its manual page in bindir and mandir (staged
# under DESTDIR when that is set); uninstall removes exactly those files and
# the folders the install made. What was installed is listed in
# $(BUILD)/installed, which clean keeps until uninstall has used it.
INSTALLED = $(BUILD)/installed
INSTALL_PROGRAM = tools/install-program $(1) '$(BUILD)/app' '$(INSTALLED)' '$(prefix)' \
  '$(bindir)' '$(mandir)'

install: all
	$(call INSTALL_PROGRAM,install)

uninstall:
	$(call INSTALL_PROGRAM,uninstall)
	@rmdir '$(BUILD)' 2>/dev/null || true

# talvocfg_<version>_<arch>.deb in DEB_DIR, for `apt install ./...`: the
# files of debian/ built with dpkg-buildpackage in a copy of the checkout
# under $(BUILD)/deb, so the checkout stays as it is.
deb:
	$(WRITABLE_BUILD)
	@command -v dpkg-buildpackage >/dev/null 2>&1 && command -v dh >/dev/null 2>&1 && command -v file >/dev/null 2>&1 || BUILD='$(BUILD)' tools/install-deps deb
	DEB_BUILD_OPTIONS='$(DEB_BUILD_OPTIONS) parallel=$(JOBS)' tools/make-deb '$(BUILD)/deb' '$(DEB_DIR)'

# talvocfg-<version>.tar.gz in DIST_DIR: the committed tree (git archive),
# the same bytes from any clone at the same commit. distcheck unpacks it in
# a fresh folder, read-only, builds and tests it with its build tree beside
# it, installs it into a stage and uninstalls it again.
dist:
	$(WRITABLE_BUILD)
	tools/make-dist '$(DIST_DIR)'

distcheck:
	$(WRITABLE_BUILD)
	JOBS='$(JOBS)' tools/make-dist --check '$(BUILD)/distcheck'

# Everything built goes; the lists of an install stay for make uninstall.
clean:
	@if [ -d '$(INSTALLED)' ]; then \
	  find '$(BUILD)' -mindepth 1 -maxdepth 1 ! -name installed -exec rm -rf {} +; \
	  echo "clean: kept $(INSTALLED): what make install put in place, for make uninstall"; \
	else \
	  rm -rf '$(BUILD)' || { echo "clean: $(BUILD) holds files of another user's: have them remove it" >&2; exit 1; }; \
	fi
