// Reads a database's two files byte by byte, independently of the engine, and
// checks an output database against the form in which the program writes
// one: a control record that agrees with the cross-reference file (which
// holds the block of NXTMFN's pointer, at every moment of a run), a pointer
// with the "added" flag for every MFN below NXTMFN that was written, each
// record complete at its place with an exact leader and directory, records
// laid out one after another (each MFRL bytes after the one before it, so at
// even offsets), and nothing assigned at or past NXTMFN.
//
// MFNs below NXTMFN without a pointer are listed as holes, and the caller
// says which holes it accepts (a program that writes the control record
// before the pointer leaves one when it is cut off between the two).

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/db_builder.h"
#include "tests/support/isis_reader.h"

namespace trasbas::support {

struct FieldView {
  int16_t tag = 0;
  int16_t pos = 0;
  int16_t len = 0;
  size_t at = 0;  // where the field's bytes begin in RecordView::bytes
};

struct RecordView {
  int32_t mfn = 0;  // the MFN whose pointer locates the record
  int32_t pointer = 0;
  Place place;
  // The leader as stored.
  int32_t leaderMfn = 0;
  int16_t mfrl = 0;
  int32_t mfbwb = 0;
  int16_t mfbwp = 0;
  int16_t base = 0;
  int16_t nvf = 0;
  int16_t status = 0;
  std::vector<FieldView> fields;
  // The record's bytes as stored: leader, directory and data.
  std::string bytes;

  // 18 + 6 * NVF + the data bytes, before MFRL rounds it up.
  int length() const { return static_cast<int>(bytes.size()); }
  std::string_view data(const FieldView& field) const {
    return std::string_view(bytes).substr(field.at, static_cast<size_t>(field.len));
  }
  // Everything but the MFN is equal: leader, directory and data.
  bool sameContent(const RecordView& other) const;
  // (tag, data) pairs in directory order.
  Fields fieldList() const;
};

struct DatabaseView {
  int32_t ctlmfn = 0;
  int32_t nxtmfn = 0;
  int32_t nxtmfb = 0;
  int16_t nxtmfp = 0;
  int16_t mftype = 0;
  int32_t xrfBlocks = 0;
  // Every MFN 1..NXTMFN-1 whose pointer locates a record, in MFN order.
  std::vector<RecordView> records;
  // MFNs 1..NXTMFN-1 whose pointer is 0.
  std::vector<int32_t> holes;
  // MFNs at or past NXTMFN whose pointers belong to an uncommitted tail (only
  // checkCommittedDatabase fills it).
  std::vector<int32_t> tail;
  // Each way in which the files depart from what the program writes (only
  // checkWrittenDatabase fills it), or, for readDatabase, what could not be read.
  std::vector<std::string> problems;

  // The records whose leader says active, in MFN order.
  std::vector<const RecordView*> activeRecords() const;
  const RecordView* record(int32_t mfn) const;
};

// Reads any database: the control record, the pointers and every record they
// locate (a negative pointer locates a logically deleted one).
DatabaseView readDatabase(const std::vector<uint8_t>& mst, const std::vector<uint8_t>& xrf);

// Reads a database that the program wrote and lists in `problems` every
// departure from the written form.
DatabaseView checkWrittenDatabase(const std::vector<uint8_t>& mst, const std::vector<uint8_t>& xrf);

// The same for what a run cut off or stopped by a power cut leaves: the
// database its control record names, written in full, and past it an
// uncommitted tail (records at or after the free place, their pointers at or
// past NXTMFN, cross-reference blocks past NXTMFN's, which carry negative
// numbers or, renumbered for a commit that did not come, positive ones).
DatabaseView checkCommittedDatabase(const std::vector<uint8_t>& mst,
                                    const std::vector<uint8_t>& xrf);

// Other writers keep every record at an even offset and check for it before
// they append: one line for each record that a pointer locates at an odd
// offset, and for a free place (NXTMFB, NXTMFP) at an odd offset. Part of
// checkWrittenDatabase.
std::vector<std::string> oddOffsets(const std::vector<uint8_t>& mst,
                                    const std::vector<uint8_t>& xrf);

// directory ends with '/'; the files are baseName + ".MST" and ".XRF".
DatabaseView readDatabaseFiles(const std::string& directory, const std::string& baseName);
DatabaseView checkWrittenDatabaseFiles(const std::string& directory, const std::string& baseName);

// The problems as one text, a line each, for assertion messages.
std::string describeProblems(const DatabaseView& view);

}  // namespace trasbas::support
