// Opening and closing a database (Database::openDatabase,
// Database::openDatabaseForAppending and Database::closeDatabase,
// database.h): binding a database object to an existing pair of files (base
// name + ".MST" and base name + ".XRF") and releasing them again, and the
// names of the two files.

#pragma once

#include <string>

#include "platform/text.h"

namespace trasbas {

// The names of a database's two files: directory + base name + ".MST" and
// + ".XRF", each formed as a text (so at most 255 bytes), case as given.
std::string masterFileName(const Text& directory, const Text& baseName);
std::string crossReferenceFileName(const Text& directory, const Text& baseName);

}  // namespace trasbas
