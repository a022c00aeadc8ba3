#include "select/condition.h"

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

using Item = Condition::Item;
using Format = Condition::Format;

Text fieldOccurrence(const Record& record, int index) {
  uint8_t slice = 0;
  return record.fieldText(static_cast<uint8_t>(index), slice);
}

// Every occurrence of the field, in directory order, joined by "%": at most
// 255 of them, in one pass; once the text is full nothing more can join it.
Text allOccurrences(const Record& read, int16_t tag) {
  Text joined;
  const OutputRecord& record = read.outputRecord;
  int seen = 0;
  for (int i = 1; i <= record.outFieldCount && seen < 255; ++i) {
    if (record.outDirectory[i - 1].tag != tag) continue;
    if (++seen > 1) joined += '%';
    joined += fieldOccurrence(read, i);
    if (joined.length() == Text::kMaxLength) break;
  }
  return joined;
}

Format takeApart(const Text& format, char separator) {
  Format f;
  const int n = wordCount(format, separator);
  f.count = n < kMaxFormatItems ? n : kMaxFormatItems;
  for (int i = 1; i <= f.count; ++i) {
    const Text word = nthWord(format, i, separator);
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
  return f;
}

// The text of the items for the current record; a "T" item sets the
// length value instead.
FormatResult evaluateItems(const Format& f, const Record& record) {
  FormatResult result;
  for (int i = 0; i < f.count; ++i) {
    const Item& item = f.items[i];
    switch (item.kind) {
      case 'V':
        result.text += allOccurrences(record, item.number);
        break;
      case 'O':
        result.text += fieldOccurrence(record, occurrenceIndex(record, item.number, 1));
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

void readIfOther(Database& db, Record& record, int32_t mfn) {
  if (mfn != 0 && record.currentMfn() != mfn) db.readRecord(mfn, record);
}

}  // namespace

int occurrenceIndex(const Record& read, int16_t tag, int j) {
  const OutputRecord& record = read.outputRecord;
  int seen = 0;
  for (int i = 1; i <= record.outFieldCount; ++i) {
    if (record.outDirectory[i - 1].tag == tag && ++seen == j) return i;
  }
  return 0;
}

uint8_t occurrenceCount(const Record& record, int16_t tag) {
  int count = 0;
  while (count < 255 && occurrenceIndex(record, tag, count + 1) != 0) ++count;
  return static_cast<uint8_t>(count);
}

Condition::Condition(const Text& condition, char separator) {
  const int q = firstClosingBracket(condition);
  const Text firstFormat = characters(condition, 2, q - 1);
  first_ = takeApart(firstFormat, separator);
  single_ = condition.length() <= firstFormat.length() + 2;
  if (single_) return;
  op_ = static_cast<char>(condition.at(q + 1));
  const Text rest = substring(condition, q + 2, Text::kMaxLength);
  const int q2 = firstClosingBracket(rest);
  second_ = takeApart(characters(rest, 2, q2 - 1), separator);
}

Text evaluateCondition(Database& db, Record& record, int32_t firstMfn, int32_t secondMfn,
                       const Text& condition, char separator) {
  return Condition(condition, separator).evaluate(db, record, firstMfn, secondMfn);
}

Text Condition::evaluate(Database& db, Record& record, int32_t firstMfn, int32_t secondMfn) const {
  readIfOther(db, record, firstMfn);
  if (single_) return evaluateItems(first_, record).text;

  const FormatResult first = evaluateItems(first_, record);
  const int t1 = first.lengthValue == 0 ? -1 : first.lengthValue;
  readIfOther(db, record, secondMfn);
  const FormatResult second = evaluateItems(second_, record);
  const int t2 = second.lengthValue == 0 ? -1 : second.lengthValue;

  char verdict;
  if (t1 != -1) {
    verdict = lengthVerdict(second.text.length(), t1);
  } else if (t2 != -1) {
    verdict = lengthVerdict(first.text.length(), t2);
  } else {
    verdict = operatorVerdict(op_, first.text, second.text);
  }
  return Text::ofChar(verdict);
}

}  // namespace trasbas
