// The database files of end-to-end tests, seen without the engine: reading
// and writing whole files, decoding the records that the cross-reference
// pointers locate, and the exact bytes that a copy run must leave in its
// output database, laid out here from the format's rules alone.

#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/database_check.h"
#include "tests/support/db_builder.h"
#include "tests/support/whole_file.h"

namespace trasbas::support {

// A record as its pointer and leader give it.
struct StoredRecord {
  int32_t pointer = 0;
  bool active = false;    // pointer positive or negative, leader MFN right, STATUS 0
  bool readable = false;  // the pointer leads to a leader of this MFN inside the file
  int16_t mfrl = 0;
  Fields fields;  // directory order
};

// Every MFN from 1 to NXTMFN - 1 of the files.
std::map<int32_t, StoredRecord> decodeRecords(const Bytes& mst, const Bytes& xrf);

// The fields of a record as the tag-list copy keeps them: the listed tags,
// each cut to 255 bytes, empty ones left out, in the record's order.
Fields keepTags(const Fields& fields, const std::vector<int>& tags);

// The output database of a copy run, built record by record as the run
// writes it: each record at the next free place (which never begins at
// position 500 or later, and lies MFRL bytes after the record before it, so
// at an even offset), leader, directory sorted by tag (occurrences of a
// tag in their order) and data; after its data one byte, the low byte of
// MFN + 1; then the control record and a pointer with the 1024 flag. After
// every record the run begins the next one, which may open a new
// cross-reference block.
class ExpectedOutput {
 public:
  // The new database that "CRIA" makes.
  ExpectedOutput();
  // An existing database that "ANX" appends to.
  ExpectedOutput(Bytes mst, Bytes xrf);

  // Appends a record with the fields in the input's order. A whole-record
  // copy counts the input's pad byte in the length (copiedPad), so the next
  // record begins after it.
  void append(const Fields& input, bool copiedPad = false);
  // A whole-record copy of an input record: its pad byte counts when its
  // data length is odd.
  void appendWhole(const Fields& fields);

  const Bytes& mst() const { return mst_; }
  const Bytes& xrf() const { return xrf_; }
  // The progress line of the record appended last.
  std::string lastProgressLine() const;

 private:
  void beginRecord();

  Bytes mst_;
  Bytes xrf_;
  int32_t lastMfn_ = 0;
  int lastLength_ = 0;
};

// Expects the two files of directory/base to hold exactly these bytes, and
// their records and free place at even offsets (oddOffsets).
void expectFiles(const std::string& base, const Bytes& mst, const Bytes& xrf,
                 const std::string& what);

}  // namespace trasbas::support
