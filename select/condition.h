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
// Everything reads the current record of the current database (currentSlot).
// A condition is taken apart into its items once, and kept while the same
// one is asked for, record after record; only the fields are looked up anew.

#pragma once

#include <cstdint>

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

// The result of the condition for the current record. A first or second MFN
// other than 0 that differs from the current record's MFN reads that record
// first (replacing the current record).
Text evaluateCondition(int32_t firstMfn, int32_t secondMfn, const Text& condition,
                       char separator);

// The 1-based directory index of the j-th field with this tag in the current
// record, or 0 when the record has fewer such fields.
int occurrenceIndex(int16_t tag, int j);

// How many fields of the current record carry this tag.
uint8_t occurrenceCount(int16_t tag);

}  // namespace trasbas
