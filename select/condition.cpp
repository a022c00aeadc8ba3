#include "select/condition.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/number_syntax.h"
#include "platform/text_ops.h"

namespace trasbas {

namespace {

uint8_t upperFirst(const Text& word) {
  if (word.empty()) return 0;
  return upperAscii(word.atPosition(1));
}

using Item = Condition::Item;
using Format = Condition::Format;

// Subfield `code` (an upper-case letter or a digit) of field index: the
// bytes after the first "^" and the code, in either case, up to the next
// "^" or the field's end, at most 255 of them; empty when the field has no
// such subfield or there is no field index.
Text subfieldOf(const Record& read, int index, char code) {
  const OutputRecord& record = read.fields;
  if (index <= 0 || index > record.outFieldCount) return Text();
  const OutputEntry& entry = record.outDirectory[index - 1];
  const int from = std::clamp(static_cast<int>(entry.position) - 1, 0, kMaxDataBytes);
  const int length = std::clamp(static_cast<int>(entry.length), 0, kMaxDataBytes - from);
  const std::string_view field(reinterpret_cast<const char*>(record.outData.data()) + from,
                               static_cast<size_t>(length));
  const auto wanted = static_cast<uint8_t>(code);
  for (size_t at = field.find('^'); at != std::string_view::npos; at = field.find('^', at + 1)) {
    if (at + 1 < field.size() && upperAscii(static_cast<uint8_t>(field[at + 1])) == wanted) {
      const std::string_view rest = field.substr(at + 2);
      return Text(rest.substr(0, std::min(rest.find('^'), size_t{Text::kMaxLength})));
    }
  }
  return Text();
}

// What `piece` gives for every occurrence of the field (by its index in the
// directory), in directory order, joined by "%": at most 255 of them, in one
// pass; once the text is full nothing more can join it.
template <typename Piece>
Text joinedOccurrences(const Record& read, int16_t tag, const Piece& piece) {
  Text joined;
  const OutputRecord& record = read.fields;
  int seen = 0;
  for (int i = 1; i <= record.outFieldCount && seen < 255; ++i) {
    if (record.outDirectory[i - 1].tag != tag) continue;
    if (++seen > 1) joined += '%';
    joined += piece(i);
    if (joined.length() == Text::kMaxLength) break;
  }
  return joined;
}

// The subfield of every occurrence of the field, in directory order, joined
// by "%" (an occurrence without it gives an empty text), as allOccurrences
// joins the fields.
Text allSubfields(const Record& read, int16_t tag, char code) {
  return joinedOccurrences(read, tag, [&](int index) { return subfieldOf(read, index, code); });
}

Text fieldOccurrence(const Record& record, int index) {
  uint8_t slice = 0;
  return record.fieldText(static_cast<uint8_t>(index), slice);
}

// Every occurrence of the field, in directory order, joined by "%".
Text allOccurrences(const Record& read, int16_t tag) {
  return joinedOccurrences(read, tag, [&](int index) { return fieldOccurrence(read, index); });
}

constexpr int kMinItemNumber = -32768;
constexpr int kMaxItemNumber = 32767;

std::string quoted(std::string_view text) {
  std::string q = "\"";
  q += text;
  q += '"';
  return q;
}

bool isOperator(uint8_t c) { return c == '=' || c == '#' || c == '<' || c == '>' || c == ':'; }

// What is wrong with the number of a V, O or T item, "" when nothing is.
std::string numberFault(std::string_view item, std::string_view argument, const char* what,
                        int16_t& number) {
  const NumberConversion value = readNumber(argument);
  if (value.failurePosition != 0 && !numberTooLarge(argument)) {
    return "the " + std::string(what) + " of item " + quoted(item) + " is not a whole number";
  }
  if (value.failurePosition != 0 || value.value < kMinItemNumber || value.value > kMaxItemNumber) {
    return "the " + std::string(what) + " of item " + quoted(item) + " lies outside -32768..32767";
  }
  number = static_cast<int16_t>(value.value);
  return "";
}

// Takes one item apart, or says what is wrong with it. `splitLiteral`: a
// later item of the format ends with a quote, so that a literal without its
// closing quote was split at the separator.
std::string takeItem(std::string_view word, bool splitLiteral, char separator, Item& item,
                     size_t number) {
  if (word.empty()) return "item " + std::to_string(number) + " is empty";
  if (word[0] == ' ') return "item " + quoted(word) + " begins with a blank";
  item.kind = upperFirst(Text(word.substr(0, 1)));
  const std::string_view argument = word.substr(1);
  switch (item.kind) {
    case 'V':
    case 'O': {
      // "V26^c": subfield c of the field.
      const size_t caret = argument.find('^');
      if (caret == std::string_view::npos) return numberFault(word, argument, "tag", item.number);
      const std::string_view letter = argument.substr(caret + 1);
      if (letter.size() != 1 || std::isalnum(static_cast<unsigned char>(letter[0])) == 0) {
        return "the subfield of item " + quoted(word) + " is not one letter or digit";
      }
      item.subfield = static_cast<char>(upperAscii(static_cast<uint8_t>(letter[0])));
      return numberFault(word, argument.substr(0, caret), "tag", item.number);
    }
    case 'T':
      return numberFault(word, argument, "length", item.number);
    case '\'': {
      const size_t close = argument.find('\'');
      if (close == std::string_view::npos) {
        std::string fault = "the literal " + quoted(word) + " has no closing quote";
        if (splitLiteral) {
          fault += "; a literal cannot hold the separator \"";
          fault += separator;
          fault += '"';
        }
        return fault;
      }
      if (close + 1 != argument.size()) {
        return "text follows the closing quote of the literal " + quoted(word);
      }
      item.literal = Text(argument.substr(0, close));
      return "";
    }
    default:
      item.kind = 0;
      return "item " + quoted(word) + " is not V, O, T or a quoted text";
  }
}

// Takes a format's text apart into its items, split at every separator
// once its blanks at either end are trimmed; says what is wrong with it.
std::string takeApart(std::string_view format, char separator, Format& f) {
  f = Format{};
  while (!format.empty() && format.front() == ' ') format.remove_prefix(1);
  while (!format.empty() && format.back() == ' ') format.remove_suffix(1);
  if (format.empty()) return "";
  std::vector<std::string_view> words;
  for (size_t from = 0;;) {
    const size_t at = format.find(separator, from);
    words.push_back(
        format.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) break;
    from = at + 1;
  }
  if (words.size() > static_cast<size_t>(kMaxFormatItems)) {
    return "the format \"[" + std::string(format) + "]\" has " + std::to_string(words.size()) +
           " items, more than " + std::to_string(kMaxFormatItems);
  }
  for (size_t i = 0; i < words.size(); ++i) {
    const bool splitLiteral =
        std::any_of(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end(),
                    [](std::string_view w) { return w.ends_with('\''); });
    std::string fault = takeItem(words[i], splitLiteral, separator, f.items[i], i + 1);
    if (!fault.empty()) return fault;
    f.count = static_cast<int>(i) + 1;
  }
  return "";
}

// The format that begins with "[" at `from` of the condition: its text, up
// to the first "]", and the position after that "]". Says what is wrong when
// there is no "]".
std::string takeFormat(std::string_view condition, size_t from, char separator, Format& f,
                       size_t& after) {
  const size_t close = condition.find(']', from);
  if (close == std::string_view::npos) {
    return "the format " + quoted(condition.substr(from)) + " has no closing \"]\"";
  }
  after = close + 1;
  std::string fault = takeApart(condition.substr(from + 1, close - from - 1), separator, f);
  // A literal cut at a "]" that it meant to hold.
  const std::string_view tail = condition.substr(after);
  const size_t quote = tail.find('\'');
  if (fault.ends_with("has no closing quote") && quote < tail.find('[')) {
    fault += "; a literal cannot hold \"]\"";
  }
  return fault;
}

// The text of the items for the current record; a "T" item sets the
// length value instead.
FormatResult evaluateItems(const Format& f, const Record& record) {
  FormatResult result;
  for (int i = 0; i < f.count; ++i) {
    const Item& item = f.items[i];
    switch (item.kind) {
      case 'V':
        result.text += item.subfield != 0 ? allSubfields(record, item.number, item.subfield)
                                          : allOccurrences(record, item.number);
        break;
      case 'O': {
        const int index = occurrenceIndex(record, item.number, 1);
        result.text += item.subfield != 0 ? subfieldOf(record, index, item.subfield)
                                          : fieldOccurrence(record, index);
        break;
      }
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

// The verdict of the operator on the two texts, upper-cased.
char operatorVerdict(char op, const Text& a, const Text& b) {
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

}  // namespace

int occurrenceIndex(const Record& read, int16_t tag, int j) {
  const OutputRecord& record = read.fields;
  int seen = 0;
  for (int i = 1; i <= record.outFieldCount; ++i) {
    if (record.outDirectory[i - 1].tag == tag && ++seen == j) return i;
  }
  return 0;
}

std::string Condition::takeApartCondition(const Text& condition, char separator) {
  const std::string_view text = condition.view();
  if (text.empty()) return "it is empty";
  if (text[0] != '[') return "it does not begin with \"[\"";
  size_t after = 0;
  std::string fault = takeFormat(text, 0, separator, first_, after);
  if (!fault.empty()) return fault;
  single_ = after == text.size();
  if (single_) return "";
  const std::string_view tail = text.substr(after);
  const size_t open = tail.find('[');
  if (open == std::string_view::npos) return quoted(tail) + " follows the last \"]\"";
  if (open == 0) return "no operator stands between the two formats";
  if (open > 1) return quoted(tail.substr(0, open)) + " stands between the two formats";
  op_ = tail[0];
  if (!isOperator(static_cast<uint8_t>(op_))) {
    return "the operator " + quoted(tail.substr(0, 1)) + " is not one of = # < > :";
  }
  fault = takeFormat(text, after + 1, separator, second_, after);
  if (!fault.empty()) return fault;
  if (after != text.size()) return quoted(text.substr(after)) + " follows the last \"]\"";
  return "";
}

Condition::Condition(const Text& condition, char separator, std::optional<CodePage> codePage)
    : codePage_(std::move(codePage)) {
  static_cast<void>(takeApartCondition(condition, separator));
}

Text Condition::upper(const Text& text) const {
  return codePage_ ? codePage_->upperCase(text) : upperCase(text);
}

std::string conditionFault(const Text& condition, const Text& wanted, char separator,
                           int wantedBytes) {
  Condition taken;
  const std::string fault = taken.takeApartCondition(condition, separator);
  const std::string named = "the condition " + quoted(condition.view());
  if (!fault.empty()) return named + ": " + fault;
  if (wantedBytes > kMaxWantedResult) {
    return "the wanted result " + quoted(wanted.view()) + " of " + named + " is " +
           std::to_string(wantedBytes) + " bytes long, more than " +
           std::to_string(kMaxWantedResult);
  }
  if (!taken.single_ && !wanted.empty() &&
      (wanted.length() != 1 || !isOperator(wanted.atPosition(1)))) {
    return "the wanted result " + quoted(wanted.view()) + " of " + named +
           " is none of = # < > :, the verdicts of a comparison";
  }
  return "";
}

Text Condition::evaluate(const Record& record) const {
  if (single_) return evaluateItems(first_, record).text;

  const FormatResult first = evaluateItems(first_, record);
  const int t1 = first.lengthValue == 0 ? -1 : first.lengthValue;
  const FormatResult second = evaluateItems(second_, record);
  const int t2 = second.lengthValue == 0 ? -1 : second.lengthValue;

  char verdict;
  if (t1 != -1) {
    verdict = lengthVerdict(second.text.length(), t1);
  } else if (t2 != -1) {
    verdict = lengthVerdict(first.text.length(), t2);
  } else {
    verdict = operatorVerdict(op_, upper(first.text), upper(second.text));
  }
  return Text::ofChar(verdict);
}

}  // namespace trasbas
