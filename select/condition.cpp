#include "select/condition.h"

#include "engine/blocks.h"
#include "engine/read.h"
#include "select/text_ops.h"

namespace trasbas {

namespace {

// Characters from..to (1-based, inclusive) of the text; empty when to < from.
Text characters(const Text& text, int from, int to) {
  if (to < from) return Text();
  return substring(text, from, to - from + 1);
}

int firstClosingBracket(const Text& text) {
  for (int i = 1; i <= text.length(); ++i) {
    if (text.at(i) == ']') return i;
  }
  return 0;
}

uint8_t upperFirst(const Text& word) {
  if (word.empty()) return 0;
  const uint8_t c = word.at(1);
  return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

Text fieldOccurrence(int index) {
  uint8_t slice = 0;
  return fieldText(static_cast<uint8_t>(index), slice);
}

// Every occurrence of the field, in directory order, joined by "%": at most
// 255 of them, in one pass; once the text is full nothing more can join it.
Text allOccurrences(int16_t tag) {
  Text joined;
  const DatabaseSlot* slot = slotAt(currentSlot);
  if (slot == nullptr) return joined;
  const OutputRecord& record = slot->outputRecord;
  int seen = 0;
  for (int i = 1; i <= record.outFieldCount && seen < 255; ++i) {
    if (record.outDirectory[i - 1].tag != tag) continue;
    if (++seen > 1) joined += '%';
    joined += fieldOccurrence(i);
    if (joined.length() == Text::kMaxLength) break;
  }
  return joined;
}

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

Format takeApart(const Text& format, char separator) {
  wordSeparator = separator;
  Format f;
  const int n = wordCount(format);
  f.count = n < kMaxFormatItems ? n : kMaxFormatItems;
  for (int i = 1; i <= f.count; ++i) {
    const Text word = nthWord(format, i);
    const Text argument = substring(word, 2, Text::kMaxLength);
    Item& item = f.items[i - 1];
    item.kind = upperFirst(word);
    switch (item.kind) {
      case 'V':
      case 'O':
      case 'T':
        item.number = static_cast<int16_t>(textToNumber(argument).value);
        break;
      case '\'': {
        for (int j = 1; j <= argument.length(); ++j) {
          if (argument.at(j) == '\'') {
            item.literal = characters(argument, 1, j - 1);
            break;
          }
        }
        break;  // no closing quote: no text
      }
      default:
        item.kind = 0;
    }
  }
  wordSeparator = ' ';
  return f;
}

// The text of the items for the current record; a "T" item sets the
// length value instead.
FormatResult evaluateItems(const Format& f) {
  FormatResult result;
  for (int i = 0; i < f.count; ++i) {
    const Item& item = f.items[i];
    switch (item.kind) {
      case 'V':
        result.text += allOccurrences(item.number);
        break;
      case 'O':
        result.text += fieldOccurrence(occurrenceIndex(item.number, 1));
        break;
      case '\'':
        result.text += item.literal;
        break;
      case 'T':
        result.lengthValue = item.number;
        break;
      default:
        break;
    }
  }
  return result;
}

// A condition taken apart: the copy run evaluates the same one for every
// record, so the last one is kept.
struct Condition {
  bool valid = false;
  Text text;
  char separator = ' ';
  bool single = false;  // one format, whose text is the result
  char op = 0;
  Format first;
  Format second;
};

const Condition& takenApart(const Text& condition, char separator) {
  static Condition c;
  if (c.valid && c.separator == separator && c.text == condition) return c;
  c.valid = true;
  c.text = condition;
  c.separator = separator;
  const int q = firstClosingBracket(condition);
  const Text firstFormat = characters(condition, 2, q - 1);
  c.first = takeApart(firstFormat, separator);
  c.single = condition.length() <= firstFormat.length() + 2;
  if (c.single) {
    c.op = 0;
    c.second = Format();
    return c;
  }
  c.op = static_cast<char>(condition.at(q + 1));
  const Text rest = substring(condition, q + 2, Text::kMaxLength);
  const int q2 = firstClosingBracket(rest);
  c.second = takeApart(characters(rest, 2, q2 - 1), separator);
  return c;
}

bool contains(const Text& haystack, const Text& needle) {
  if (needle.empty()) return false;
  return haystack.view().find(needle.view()) != std::string_view::npos;
}

char lengthVerdict(int length, int number) {
  if (length == number) return '=';
  return length > number ? '>' : '<';
}

char operatorVerdict(char op, const Text& first, const Text& second) {
  const Text a = upperCase(first);
  const Text b = upperCase(second);
  switch (op) {
    case '=':
    case '#':
      return a == b ? '=' : '#';
    case '<':
    case '>':
      return a > b ? '>' : '<';
    case ':':
      return contains(a, b) ? ':' : '#';
    default:
      return kNoVerdict;
  }
}

void readIfOther(int32_t mfn) {
  if (mfn != 0 && currentMfn(currentSlot) != mfn) readRecord(currentSlot, mfn);
}

}  // namespace

int occurrenceIndex(int16_t tag, int j) {
  const DatabaseSlot* slot = slotAt(currentSlot);
  if (slot == nullptr) return 0;
  const OutputRecord& record = slot->outputRecord;
  int seen = 0;
  for (int i = 1; i <= record.outFieldCount; ++i) {
    if (record.outDirectory[i - 1].tag == tag && ++seen == j) return i;
  }
  return 0;
}

uint8_t occurrenceCount(int16_t tag) {
  int count = 0;
  while (count < 255 && occurrenceIndex(tag, count + 1) != 0) ++count;
  return static_cast<uint8_t>(count);
}

Text evaluateCondition(int32_t firstMfn, int32_t secondMfn, const Text& condition,
                       char separator) {
  readIfOther(firstMfn);
  const Condition& c = takenApart(condition, separator);
  wordSeparator = ' ';
  if (c.single) return evaluateItems(c.first).text;

  const FormatResult first = evaluateItems(c.first);
  const int t1 = first.lengthValue == 0 ? -1 : first.lengthValue;
  readIfOther(secondMfn);
  const FormatResult second = evaluateItems(c.second);
  const int t2 = second.lengthValue == 0 ? -1 : second.lengthValue;

  char verdict;
  if (t1 != -1) {
    verdict = lengthVerdict(second.text.length(), t1);
  } else if (t2 != -1) {
    verdict = lengthVerdict(first.text.length(), t2);
  } else {
    verdict = operatorVerdict(c.op, first.text, second.text);
  }
  return Text::ofChar(verdict);
}

}  // namespace trasbas
