// Condition formats: the small language of the "CND=" option that selects
// the records to copy. A condition is one bracketed format, whose text is the
// result, or two bracketed formats joined by an operator character, whose
// result is a one-character verdict of their comparison. A format is a list
// of items, split at the separator the caller gives:
//   V<tag>   every occurrence of the field, joined by "%"
//   O<tag>   the first occurrence of the field
//   '<text>' a literal, up to the next quote
//   T<n>     no text; asks for a length test against n
// Brackets are found by position and never checked; a malformed condition
// still has a defined result, and nothing is ever reported.
//
// A condition reads the record that the caller holds, read from the database
// the caller passes. It is taken apart into its items once (a Condition, which
// the copy run keeps for its records); only the fields are looked up anew.

#pragma once

#include <cstdint>

#include "engine/database.h"
#include "engine/read.h"
#include "platform/text.h"

namespace trasbas {

// At most this many items of a format are evaluated.
inline constexpr int kMaxFormatItems = 20;

// The verdict of an operator outside "=", "#", "<", ">", ":".
inline constexpr char kNoVerdict = '\0';

struct FormatResult {
  Text text;
  int16_t lengthValue = 0;  // the last "T" number; 0 when there is none
};

// A condition taken apart: the items of its one or two formats and the
// operator between them.
class Condition {
 public:
  // Takes the condition apart, its formats' items split at the separator.
  Condition(const Text& condition, char separator);

  // The result of the condition for the record, which was read from db. A
  // first or second MFN other than 0 that differs from the record's MFN reads
  // that record first (replacing the record).
  Text evaluate(Database& db, Record& record, int32_t firstMfn, int32_t secondMfn) const;

  // One item of a format, taken apart once: what it needs of a record is
  // only its fields.
  struct Item {
    uint8_t kind = 0;    // 'V', 'O', '\'', 'T', or 0: an item that gives nothing
    int16_t number = 0;  // the tag of V and O, the length of T
    Text literal;        // the text of a quoted item
  };
  // The items of a format, at most kMaxFormatItems of them.
  struct Format {
    int count = 0;
    Item items[kMaxFormatItems];
  };

 private:
  bool single_ = false;  // one format, whose text is the result
  char op_ = 0;
  Format first_;
  Format second_;
};

// The result of the condition for the record: the condition taken apart
// and evaluated once.
Text evaluateCondition(Database& db, Record& record, int32_t firstMfn, int32_t secondMfn,
                       const Text& condition, char separator);

// The 1-based directory index of the j-th field with this tag in the
// record, or 0 when the record has fewer such fields.
int occurrenceIndex(const Record& read, int16_t tag, int j);

// How many fields of the record carry this tag.
uint8_t occurrenceCount(const Record& record, int16_t tag);

}  // namespace trasbas
