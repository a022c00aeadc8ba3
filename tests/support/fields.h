// The fields of a record as the tests see them: a tag and its bytes, in a
// record's order. The databases that tests lay out, the records that they
// read back (through the engine, the test reader or the independent reader)
// and the records that they expect all use this one type.

#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/text_printer.h"

namespace trasbas::support {

struct Field {
  Field() = default;
  Field(int fieldTag, std::string fieldData) : tag(fieldTag), data(std::move(fieldData)) {}

  // As the directory holds it; the independent reader gives tags as
  // unsigned 16-bit numbers.
  int tag = 0;
  std::string data;

  bool operator==(const Field& other) const = default;
};

using Fields = std::vector<Field>;

// How an assertion message shows a field.
inline void PrintTo(const Field& field, std::ostream* out) {
  *out << "(" << field.tag << ", ";
  printQuotedBytes(field.data, out);
  *out << ")";
}

}  // namespace trasbas::support
