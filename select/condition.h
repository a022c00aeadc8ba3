// Condition formats: the small language of the "CND=" option that selects
// the records to copy. A condition is one bracketed format, whose text is the
// result, or two bracketed formats joined by an operator character (one of
// = # < > :), whose result is a one-character verdict of their comparison.
// A format is a list of at most 20 items, split at the separator the caller
// gives:
//   V<tag>   every occurrence of the field, joined by "%"
//   O<tag>   the first occurrence of the field
//   V<tag>^c, O<tag>^c  the same of subfield c (a letter, in either case,
//            or a digit): the bytes after "^c" up to the next "^"
//   '<text>' a literal, which holds no quote
//   T<n>     no text; asks for a length test against n
// The kind may be written in either case; a tag or length is a whole number
// within -32768..32767. A condition that is not of this form cannot be
// read: conditionFault says where and why, and the command line refuses it.
//
// A condition reads the record that the caller holds. It is taken apart into its items once (a
// Condition, which the copy run keeps for its records); only the fields are looked up anew.

#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/read.h"
#include "platform/code_page.h"
#include "platform/text.h"

namespace trasbas {

// The most items a format holds.
inline constexpr int kMaxFormatItems = 20;

// The most bytes of a wanted result.
inline constexpr int kMaxWantedResult = 3;

// The separator of a format's items in "CND=".
inline constexpr char kFormatItemSeparator = ',';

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
  // REQUIRES: the condition is well-formed (conditionFault gives ""); of
  // one that is not, the items before its fault are kept. With a code page,
  // comparisons upper-case its letters; without one, a to z only.
  Condition(const Text& condition, char separator, std::optional<CodePage> codePage = std::nullopt);

  // The result of the condition for the record: both formats read it.
  Text evaluate(const Record& record) const;

  // One item of a format, taken apart once: what it needs of a record is
  // only its fields.
  struct Item {
    uint8_t kind = 0;    // 'V', 'O', '\'', 'T', or 0: an item that gives nothing
    int16_t number = 0;  // the tag of V and O, the length of T
    char subfield = 0;   // of V and O: the subfield's code, upper-cased; 0 the whole field
    Text literal;        // the text of a quoted item
  };
  // The items of a format, at most kMaxFormatItems of them.
  struct Format {
    int count = 0;
    Item items[kMaxFormatItems];
  };

 private:
  friend std::string conditionFault(const Text& condition, const Text& wanted, char separator,
                                    int wantedBytes);
  Condition() = default;
  // Takes the condition apart; says what is wrong with it, "" when nothing is.
  std::string takeApartCondition(const Text& condition, char separator);

  // Upper-cases the texts to compare.
  Text upper(const Text& text) const;

  bool single_ = false;  // one format, whose text is the result
  std::optional<CodePage> codePage_;
  char op_ = 0;
  Format first_;
  Format second_;
};

// What makes the condition and its wanted result unreadable, "" when they
// are well-formed: a line that quotes the condition and says what is wrong
// where ("the condition \"[V24]:[DELTA]\": item \"DELTA\" is not V, O, T or a
// quoted text"). Besides a malformed condition, a wanted result of more
// than three bytes, and one that is neither empty nor one of = # < > :
// after two formats, which give nothing else, cannot be meant.
// `wantedBytes` is the wanted result's length in the database's code page,
// which may differ from the typed one's.
std::string conditionFault(const Text& condition, const Text& wanted, char separator,
                           int wantedBytes);
inline std::string conditionFault(const Text& condition, const Text& wanted, char separator) {
  return conditionFault(condition, wanted, separator, wanted.length());
}

// The 1-based directory index of the j-th field with this tag in the
// record, or 0 when the record has fewer such fields.
int occurrenceIndex(const Record& read, int16_t tag, int j);

}  // namespace trasbas
