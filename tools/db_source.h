// Databases of the project's own making, for the demo and for benchmarks:
// records read from a text source (one record per block of lines, a blank
// line between records, each field line a tag, one blank and the field's
// text; a first line "*deleted" marks a logically deleted record; lines
// beginning with "#" are comments), or generated at random from a seed, and
// written into a new database through the engine.

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/database.h"
#include "engine/output_record.h"

namespace trasbas {

struct SourceField {
  int16_t tag = 0;
  std::string text;  // 1 to 8000 bytes
  friend bool operator==(const SourceField&, const SourceField&) = default;
};

struct SourceRecord {
  bool deleted = false;
  std::vector<SourceField> fields;  // in the order given
  friend bool operator==(const SourceRecord&, const SourceRecord&) = default;
};

struct SourceError {
  int line = 0;  // 1-based line of the source
  std::string message;
};

// The records of a text source, or the first error in it: a field line
// without a tag from 1 to 32767 and a blank, a field without text, a
// "*deleted" that does not begin its record, a record without fields, or a
// record beyond what a database record can hold (200 fields, 8000 data
// bytes). A line end may be CR LF.
struct ParsedSource {
  std::vector<SourceRecord> records;
  std::optional<SourceError> error;
};
ParsedSource parseSource(std::string_view text);

// Random bibliographic records, the same ones for the same seed: 5 to 15
// fields of 10 to 600 bytes each, repeated tags among them, in no particular
// tag order; about one record in 30 near 4,000 bytes long; about 2% marked
// deleted.
class RecordGenerator {
 public:
  explicit RecordGenerator(uint64_t seed) : state_(seed) {}
  SourceRecord next();

 private:
  uint64_t random();
  // A number from low to high, both included.
  int between(int low, int high);
  std::string words(int length, bool upper);

  uint64_t state_;
};

// Writing a new database, one record after another, through the engine:
// the constructor creates (or empties and re-creates) baseName.MST and
// baseName.XRF; addRecord writes a record under the next MFN, a deleted one
// then marked deleted (markWrittenRecordDeleted); endDatabase closes the
// files. File errors end the program with the run-time error report.
class NewDatabase {
 public:
  explicit NewDatabase(const std::string& baseName);
  void addRecord(const SourceRecord& record);
  void endDatabase();

 private:
  std::unique_ptr<Database> db_;
  OutputRecord built_;
};

}  // namespace trasbas
