// Whole files as bytes or text, for tests that look at what the program or
// a tool left on disk, and for the fixtures that put files there.

#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trasbas::support {

using Bytes = std::vector<uint8_t>;

// The file's bytes; empty when it is missing or cannot be read, so that a
// test may look for a file that is not there (yet).
Bytes readFileBytes(const std::string& path);
// The same as text.
std::string readFileText(const std::string& path);
// Makes the file hold exactly these bytes; throws when it cannot.
void writeFileBytes(const std::string& path, const Bytes& bytes);

}  // namespace trasbas::support
