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

// The text of one item; a "T" item sets the length value instead.
Text evaluateItem(const Text& word, int16_t& lengthValue) {
  const Text argument = substring(word, 2, Text::kMaxLength);
  switch (upperFirst(word)) {
    case 'V': {
      const auto tag = static_cast<int16_t>(textToNumber(argument).value);
      // The occurrences in directory order, at most 255 of them, in one pass;
      // once the text is full nothing more can join it.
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
    case 'O': {
      const auto tag = static_cast<int16_t>(textToNumber(argument).value);
      return fieldOccurrence(occurrenceIndex(tag, 1));
    }
    case '\'': {
      for (int i = 1; i <= argument.length(); ++i) {
        if (argument.at(i) == '\'') return characters(argument, 1, i - 1);
      }
      return Text();  // no closing quote
    }
    case 'T':
      lengthValue = static_cast<int16_t>(textToNumber(argument).value);
      return Text();
    default:
      return Text();
  }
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

FormatResult evaluateFormat(const Text& format, char separator) {
  wordSeparator = separator;
  FormatResult result;
  const int n = wordCount(format);
  const int items = n < kMaxFormatItems ? n : kMaxFormatItems;
  for (int i = 1; i <= items; ++i) {
    const Text word = nthWord(format, i);
    result.text += evaluateItem(word, result.lengthValue);
  }
  wordSeparator = ' ';
  return result;
}

Text evaluateCondition(int32_t firstMfn, int32_t secondMfn, const Text& condition,
                       char separator) {
  readIfOther(firstMfn);

  const int q = firstClosingBracket(condition);
  const Text firstFormat = characters(condition, 2, q - 1);
  if (condition.length() <= firstFormat.length() + 2) {
    return evaluateFormat(firstFormat, separator).text;
  }

  const char op = static_cast<char>(condition.at(q + 1));
  const Text rest = substring(condition, q + 2, Text::kMaxLength);
  const int q2 = firstClosingBracket(rest);
  const Text secondFormat = characters(rest, 2, q2 - 1);

  const FormatResult first = evaluateFormat(firstFormat, separator);
  const int t1 = first.lengthValue == 0 ? -1 : first.lengthValue;
  readIfOther(secondMfn);
  const FormatResult second = evaluateFormat(secondFormat, separator);
  const int t2 = second.lengthValue == 0 ? -1 : second.lengthValue;

  char verdict;
  if (t1 != -1) {
    verdict = lengthVerdict(second.text.length(), t1);
  } else if (t2 != -1) {
    verdict = lengthVerdict(first.text.length(), t2);
  } else {
    verdict = operatorVerdict(op, first.text, second.text);
  }
  return Text::ofChar(verdict);
}

}  // namespace trasbas
