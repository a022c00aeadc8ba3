#include "screen/colours.h"

#include <optional>
#include <string_view>

#include "platform/number_syntax.h"
#include "platform/platform.h"

namespace trasbas {

namespace {

// Code 26 is the end-of-file mark of a DOS text file: nothing after it is read.
constexpr char kEndOfFileMark = 26;

bool isSeparator(char c) {
  const auto code = static_cast<uint8_t>(c);
  return code <= 32 && c != kEndOfFileMark;
}

// Reads whitespace-separated numbers from a text: a token runs to the next
// separator, the end of the text or the end-of-file mark.
class NumberReader {
 public:
  explicit NumberReader(std::string_view text)
      : text_(text.substr(0, text.find(kEndOfFileMark))), marked_(text_.size() < text.size()) {}

  // The next token, or nothing when the text has run out.
  std::optional<std::string_view> nextToken() {
    while (at_ < text_.size() && isSeparator(text_[at_])) ++at_;
    if (at_ == text_.size()) return std::nullopt;
    const size_t start = at_;
    while (at_ < text_.size() && !isSeparator(text_[at_])) ++at_;
    return text_.substr(start, at_ - start);
  }
  // Whether the text is read to its end.
  bool atEnd() const { return at_ == text_.size(); }
  // Whether the text ended at an end-of-file mark.
  bool marked() const { return marked_; }

 private:
  std::string_view text_;
  bool marked_ = false;
  size_t at_ = 0;
};

// The value of a token as a 32-bit pattern: an optional sign, then decimal
// digits within the signed 32-bit range or "$" and hexadecimal digits within
// 32 bits (a sign negates the pattern). Nothing when the token is not such a
// number. A token holds no blank, so readNumber's leading blanks never arise.
std::optional<uint32_t> tokenValue(std::string_view token) {
  const NumberConversion number = readNumber(token);
  if (number.failurePosition != 0) return std::nullopt;
  return static_cast<uint32_t>(number.value);
}

}  // namespace

ColourTable loadColourTable() {
  if (canOpenReadWrite(kColourFileName)) return readColourFile(kColourFileName);
  return ColourTable{};
}

ColourTable readColourFile(const std::string& name) {
  const std::optional<std::string> text = readTextFile(name, "readColourFile");
  if (!text) return ColourTable{};
  // A file longer than the bound (a device or FIFO that never ends) is read
  // up to it; the numbers must all lie within it, each ending before it.
  const bool cut = text->size() > kTextFileLimit;
  NumberReader reader(std::string_view(*text).substr(0, kTextFileLimit));
  const auto tooLong = [&] {
    runtimeError(kErrorInvalidNumber, errorPlace("readColourFile", name),
                 fileDetail(name, "no 17 numbers in its first " +
                                      std::to_string(kTextFileLimit / 1024) + " KiB"));
  };
  ColourTable::Entries entries{};
  for (uint8_t& entry : entries) {
    const std::optional<std::string_view> token = reader.nextToken();
    if (cut && !reader.marked() && reader.atEnd()) tooLong();
    if (!token) {
      entry = 0;  // the text ran out: this and every later entry read as 0
      continue;
    }
    const std::optional<uint32_t> value = tokenValue(*token);
    if (!value) runtimeError(kErrorInvalidNumber, errorPlace("readColourFile", name));
    entry = static_cast<uint8_t>(*value & 0xFF);
  }
  return ColourTable(entries);
}

}  // namespace trasbas
