// The output record: the fields of one record, with their own directory,
// between the moment they are gathered and the moment the record is
// written. The copy run builds one with addField or copies it whole from the
// record read (whose reader fills the same structure);
// Database::writeRecord lays it out in the master file. It is a value of its
// own, held by the caller.

#pragma once

#include <array>
#include <cstdint>

#include "engine/format.h"
#include "platform/text.h"

namespace trasbas {

// Entry n (1-based) of outDirectory describes field n.
struct OutputEntry {
  int16_t tag = 0;
  uint16_t position = 0;  // 1-based position of the field's first byte in outData
  uint16_t length = 0;
};

// Copying one OutputRecord over another copies a whole record (the copy run's
// whole-record copy). While a record is built with addField its fields lie
// back to back in outData in the order they were added, outNextPos is
// 1 + the total of their lengths and outLength the sum of (6 + length).
struct OutputRecord {
  uint16_t outNextPos = 1;  // 1-based position in outData for the next field's bytes
  int16_t outLength = 0;    // record length without the 18-byte leader
  uint8_t outFieldCount = 0;
  std::array<uint8_t, kMaxDataBytes> outData{};        // position p is outData[p - 1]
  std::array<OutputEntry, kMaxFields> outDirectory{};  // entry n is outDirectory[n - 1]

  // Empties the record: no fields, outNextPos 1, outLength 0. The data bytes
  // are left as they are.
  void clear();

  // Appends one field. Returns true when the field is refused for lack of
  // room: its bytes would take outLength past 8000, or the directory already
  // holds 200 fields. An empty text adds nothing and returns false.
  bool addField(int16_t tag, const Text& text);

  // Orders outDirectory by tag, lowest (signed) first. The sort is stable:
  // occurrences of one tag keep their order, which is data in a record. Only
  // the directory moves; each entry keeps pointing at its own bytes.
  void sortDirectory();
};

// Copies a record over another as far as anything reads it: outNextPos,
// outLength, the field count, the entries of the fields and the data bytes
// up to outNextPos and those the entries cover. What lies past them in `to`
// is left, as clear leaves it; nothing reads it before it is
// written again.
void copyOutputRecord(const OutputRecord& from, OutputRecord& to);

}  // namespace trasbas
