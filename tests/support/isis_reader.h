// Runs an independent reader of the database format (the Perl module
// Biblio::Isis, through tests/support/isis_dump.pl) on a database and gives
// its view: for every MFN the fields, grouped by tag in ascending order with
// the occurrences of a tag in record order. That reader leaves out
// zero-length fields and gives nothing for a record without fields.

#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/fields.h"

namespace trasbas::support {

struct IsisView {
  int32_t count = 0;                  // last MFN
  std::map<int32_t, Fields> records;  // by MFN
  std::string errors;                 // what the reader wrote on its error stream
};

// Whether perl and the module are installed.
bool isisReaderAvailable();

// The reader's view of directory/baseName (directory ends with '/'), or
// nothing when the reader failed.
std::optional<IsisView> readWithIsisReader(const std::string& directory,
                                           const std::string& baseName);

// Puts fields into the reader's order and drops the zero-length ones, so an
// engine record can be compared with the reader's view of it.
Fields asIsisReaderSees(const Fields& fields);

}  // namespace trasbas::support
