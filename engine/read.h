// Reading a record by its MFN (Database::readRecord, database.h): its
// pointer in the cross-reference file, its status, its leader and
// directory, and its fields, which are laid out in the record's own
// `fields` (an OutputRecord). The record read is a value of its own, a Record, that the
// caller holds; small accessors give its MFN, status, field count, a
// field's tag and a field's text.
//
// A record that cannot be read safely (its pointer leads outside the master
// file or into other data, its leader or directory is malformed, it exceeds
// the limits of a Record, or its bytes run past the end of the file) reads
// as status 1 with no fields, and a one-line warning names the MFN and the
// reason; recordLeftOut then tells the caller so. Malformed means a leader
// of another MFN, a STATUS other than 0 or 1, a negative NVF, a BASE other
// than 18 + 6 * NVF, a negative LEN, or fields that do not lie back to back
// (the first POS 0, each next POS the previous POS + LEN). MFRL is not
// checked.

#pragma once

#include <array>
#include <cstdint>

#include "engine/format.h"
#include "engine/output_record.h"
#include "platform/text.h"

namespace trasbas {

// A record as read: where its pointer placed it, its status, its leader and
// directory, and its fields laid out as an output record (so that a whole
// record is copied to the output by copying `fields`).
struct Record {
  int32_t recBlock = 0;
  int16_t recPos = 0;
  uint8_t recStatus = 0;
  Leader leader;
  std::array<DirectoryEntry, kMaxFields> recDirectory{};  // entry i is recDirectory[i - 1]
  // The sum of the directory's LENs, when the leader was read.
  int32_t recDataBytes = 0;
  // Whether the directory's tags, as read, never go down.
  bool recTagsInOrder = false;
  // Whether the leader and directory were read from the file; false when the
  // leader was made up for a record of status 2 or 3 or one left out.
  bool leaderRead = false;
  // Whether the record last read failed a check and was left out with a
  // warning (it then reads as status 1 without fields).
  bool recLeftOut = false;
  OutputRecord fields;

  int32_t currentMfn() const { return leader.MFN; }
  uint8_t recordStatus() const { return recStatus; }
  // Whether the last readRecord into this record left it out with a warning.
  bool recordLeftOut() const { return recLeftOut; }
  uint8_t fieldCount() const { return fields.outFieldCount; }
  // The record's length with its leader, as read: 18 + its fields'
  // outLength; 0 when no leader was read.
  int32_t recordLength() const { return leaderRead ? kLeaderSize + fields.outLength : 0; }

  // TAG of entry index (1..NVF) of the record directory, else 0.
  int16_t fieldTag(int16_t index) const;

  // Up to 255 bytes of field index of the fields: bytes 255 * slice +
  // 1 onwards. slice becomes 0 when nothing remains from that slice on, and
  // is otherwise unchanged. Index 0, or one above the field count, gives the
  // empty text and leaves slice alone.
  Text fieldText(uint8_t index, uint8_t& slice) const;
};

// Splits a cross-reference pointer into the record's recBlock, recPos and
// recStatus. A pointer that fits none of the rules (block part 0 with an
// offset, or a block part below -1) gives status 1 and no place (recBlock is
// the block part, below 1), so that the record is left out. An offset that
// carries both flags is read with both removed.
void decodeXrfPointer(int32_t value, Record& record);

}  // namespace trasbas
