# Thin wrapper around CMake: `make test` configures, builds and runs every test;
# `make demo` builds the program and the demo database and copies it;
# `make install` installs the program, its manual page, its bash completion and
# its documents under PREFIX (DESTDIR honoured); `make deb` builds the Debian
# package.
#
# Compiler warnings stop the build under `make check` (and so in CI), not in
# an everyday build. The two settings build in folders of their own (build/
# and build-werror/, build-asan/ and build-asan-werror/), so that going from
# one to the other rebuilds nothing that did not change.
WERROR ?= OFF
WERROR_SUFFIX := $(if $(filter ON On on 1 TRUE True true YES Yes yes Y y,$(WERROR)),-werror)
BUILD ?= build$(WERROR_SUFFIX)
ASAN_BUILD ?= build-asan$(WERROR_SUFFIX)
# The demo's own build: the program and the database tool only, without the
# tests, so that it needs no GoogleTest.
DEMO_BUILD ?= build-demo
FUZZ_BUILD ?= build-fuzz
DEB_BUILD ?= build-deb
RELEASE_BUILD ?= build-release
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60

# A sanitizer report ends the reporting process with SIGABRT, so that neither
# a test nor a run of the program can pass over it; leaks are reported at exit.
SANITIZER_ENV = ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
                UBSAN_OPTIONS=abort_on_error=1:print_stacktrace=1:halt_on_error=1

DEMO := $(abspath $(DEMO_BUILD))/demo
TRASBAS := $(abspath $(DEMO_BUILD))/trasbas
MKDB := $(abspath $(DEMO_BUILD))/trasbas-mkdb

.PHONY: all build configure check deps test asan-test release-builds deb fuzz fuzz-build demo \
        demo-select install format format-check tidy clean

all: build

configure:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRASBAS_WERROR=$(WERROR)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Everything, with warnings as errors: the packages the build and the tests
# need (installed when missing), the formatting and clang-tidy checks, the
# test suite, the suite again under the sanitizers, Release builds with g++
# and with clang, the Debian package, and a bounded fuzzing run.
check: deps
	$(MAKE) format-check
	$(MAKE) tidy WERROR=ON
	$(MAKE) test WERROR=ON
	$(MAKE) asan-test WERROR=ON
	$(MAKE) release-builds
	$(MAKE) deb
	$(MAKE) fuzz

deps:
	tools/install-test-packages.sh

# The whole suite again, built with AddressSanitizer and
# UndefinedBehaviorSanitizer; any report fails it.
asan-test:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRASBAS_SANITIZE=ON \
	  -DTRASBAS_WERROR=$(WERROR)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	$(SANITIZER_ENV) ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The optimised build as a distribution makes it, with g++ and with clang,
# warnings as errors; the unit tests run on each.
release-builds:
	for compiler in gcc:g++ clang:clang++; do \
	  dir=$(RELEASE_BUILD)-$${compiler%:*}; \
	  cmake -S . -B $$dir -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=$${compiler#*:} \
	    -DTRASBAS_WERROR=ON && \
	  cmake --build $$dir -j $(JOBS) && \
	  $$dir/tests/trasbas_tests --gtest_brief=1 || exit 1; \
	done

# The Debian package trasbas_<version>_<arch>.deb in DEB_BUILD, built with
# Debian's compiler and linker flags (hardening included), then checked by
# lintian when it is installed: any error fails.
DEB_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
deb:
	cmake -S . -B $(DEB_BUILD) -DCMAKE_BUILD_TYPE=Release -DTRASBAS_BUILD_TESTS=OFF \
	  -DCMAKE_CXX_FLAGS="$$($(DEB_FLAGS) CXXFLAGS) $$($(DEB_FLAGS) CPPFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(DEB_FLAGS) LDFLAGS)"
	cmake --build $(DEB_BUILD) -j $(JOBS)
	rm -f $(DEB_BUILD)/trasbas_*.deb
	cd $(DEB_BUILD) && cpack -G DEB
	@if command -v lintian >/dev/null; then \
	  echo "lintian $(DEB_BUILD)/trasbas_*.deb"; lintian --fail-on error $(DEB_BUILD)/trasbas_*.deb; \
	else \
	  echo "lintian is not installed: the package is not checked"; \
	fi

# libFuzzer targets (clang), each run for FUZZ_SECONDS; see fuzz/run.sh.
$(FUZZ_BUILD)/CMakeCache.txt:
	cmake -S fuzz -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang

fuzz-build: $(FUZZ_BUILD)/CMakeCache.txt
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: fuzz-build
	FUZZ_SECONDS=$(FUZZ_SECONDS) fuzz/run.sh $(FUZZ_BUILD)

# The program and the database tool, then the demo database from its text
# source, then a whole copy of it into a new database, with a progress line
# for every record.
demo:
	cmake -S . -B $(DEMO_BUILD) -DCMAKE_BUILD_TYPE=Release -DTRASBAS_BUILD_TESTS=OFF
	cmake --build $(DEMO_BUILD) -j $(JOBS)
	$(MKDB) demo/demo.txt $(DEMO)/DEMO
	cd $(DEMO) && $(TRASBAS) DEMO COPY CRIA
	@echo

# The same data copied with a tag list (authors and titles only), then with a
# condition (only the records with the subject INDEXING).
demo-select: demo
	@echo
	cd $(DEMO) && $(TRASBAS) DEMO TAGS CRIA TAG=10,24
	@echo
	cd $(DEMO) && $(TRASBAS) DEMO INDEXING CRIA "CND=[V69]:['INDEXING']@:"
	@echo

# Formatting (.clang-format) of every C and C++ source of the project:
# `make format` applies it, `make format-check` fails when a file would change.
FORMAT_FILES = $(shell find app bench credits engine fuzz platform screen select tests tools \
                 -name '*.cpp' -o -name '*.h' -o -name '*.c' | LC_ALL=C sort)
format:
	@echo "clang-format -i ($(words $(FORMAT_FILES)) files)"
	@clang-format -i $(FORMAT_FILES)

format-check:
	@echo "clang-format --dry-run -Werror ($(words $(FORMAT_FILES)) files)"
	@clang-format --dry-run -Werror $(FORMAT_FILES)

# clang-tidy (.clang-tidy) over the sources of the build's
# compile_commands.json (the configure step writes it) whose path matches
# TIDY_FILTER, a regular expression: by default the program's own code and
# its tests; `make tidy TIDY_FILTER=/tests/` for the tests only,
# `TIDY_FILTER=.` for every source. Any warning fails.
TIDY_FILTER ?= ^$(CURDIR)/(app|credits|engine|platform|screen|select|tools|tests)/
tidy: configure
	run-clang-tidy -p $(BUILD) -j $(JOBS) -quiet '$(TIDY_FILTER)'

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

clean:
	rm -rf build build-werror build-asan build-asan-werror $(BUILD) $(ASAN_BUILD) $(DEMO_BUILD) \
	  $(FUZZ_BUILD) $(DEB_BUILD) $(RELEASE_BUILD)-gcc $(RELEASE_BUILD)-clang
