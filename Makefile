# Thin wrapper around CMake: `make test` configures, builds and runs every test;
# `make demo` builds the demo database and copies it; `make install` installs
# the program and its manual page under PREFIX (DESTDIR honoured).
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60

# A sanitizer report ends the reporting process with SIGABRT, so that neither
# a test nor a run of the program can pass over it; leaks are reported at exit.
SANITIZER_ENV = ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
                UBSAN_OPTIONS=abort_on_error=1:print_stacktrace=1:halt_on_error=1

DEMO := $(abspath $(BUILD))/demo
TRASBAS := $(abspath $(BUILD))/trasbas
MKDB := $(abspath $(BUILD))/trasbas-mkdb

.PHONY: all build check deps test asan-test fuzz fuzz-build demo demo-select install clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Everything: the packages the tests need (installed when missing), the test
# suite, the suite again under the sanitizers, and a bounded fuzzing run.
check: deps
	$(MAKE) test
	$(MAKE) asan-test
	$(MAKE) fuzz

deps:
	tools/install-test-packages.sh

# The whole suite again, built with AddressSanitizer and
# UndefinedBehaviorSanitizer; any report fails it.
$(ASAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRASBAS_SANITIZE=ON

asan-test: $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	$(SANITIZER_ENV) ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# libFuzzer targets (clang), each run for FUZZ_SECONDS; see fuzz/run.sh.
$(FUZZ_BUILD)/CMakeCache.txt:
	cmake -S fuzz -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang

fuzz-build: $(FUZZ_BUILD)/CMakeCache.txt
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: fuzz-build
	FUZZ_SECONDS=$(FUZZ_SECONDS) fuzz/run.sh $(FUZZ_BUILD)

# The demo database from its text source, then a whole copy of it into a new
# database, with a progress line for every record.
demo: build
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

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
