// What another run would meet when it asks for a lock on a file.

#pragma once

#include <filesystem>

namespace trasbas::support {

// The lock that another open file description of the file would meet:
// F_WRLCK, F_RDLCK, or F_UNLCK for none; -1 when the file cannot be opened
// or asked.
int lockMetOn(const std::filesystem::path& path);

}  // namespace trasbas::support
