# Thin wrapper around CMake: `make test` configures, builds and runs every test;
# `make demo` builds the demo database and copies it; `make install` installs
# the program and its manual page under PREFIX (DESTDIR honoured).
BUILD ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)

DEMO := $(abspath $(BUILD))/demo
TRASBAS := $(abspath $(BUILD))/trasbas
MKDB := $(abspath $(BUILD))/trasbas-mkdb

.PHONY: all build test demo demo-select install clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The demo database from its text source, then a whole copy of it into a new
# database, with a progress line for every record.
demo: build
	$(MKDB) demo/demo.txt $(DEMO)/DEMO
	cd $(DEMO) && $(TRASBAS) DEMO COPY CRIA

# The same data copied with a tag list (authors and titles only), then with a
# condition (only the records with the subject INDEXING).
demo-select: demo
	@echo
	cd $(DEMO) && $(TRASBAS) DEMO TAGS CRIA TAG=10,24
	@echo
	cd $(DEMO) && $(TRASBAS) DEMO INDEXING CRIA "CND=[V69]:['INDEXING']@:"

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

clean:
	rm -rf $(BUILD)
