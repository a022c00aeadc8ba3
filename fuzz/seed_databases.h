// The databases that seed the fuzzers: the demo database, built from its
// source text, and small crafted ones that reach the reader's corners
// (records across block boundaries, flagged and deleted pointers, damaged
// leaders, a cross-reference file of several blocks).

#pragma once

#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_input.h"

namespace trasbas::fuzz {

// The demo database from the source text at the path (see demo/demo.txt for
// its form); an unreadable file gives a new, empty database.
DatabaseImage demoDatabase(const std::string& sourcePath);

// Named crafted databases.
std::vector<std::pair<std::string, DatabaseImage>> craftedDatabases();

}  // namespace trasbas::fuzz
