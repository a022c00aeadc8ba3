/*
 * Works on views or small buffers of the argument's bytes and builds a new Text from the result,
 * whose constructor does the cutting at 255. Slices turn 1-based positions into 0-based offsets
 * once their range is checked. nthWord relies on wordCount to settle which word numbers exist
 * before it walks the text.
 */
#include "platform/text_ops.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace trasbas {

namespace {

constexpr char kBlank = ' ';

}  // namespace

Text spaces(int n) {
  // A negative n would turn into a huge size_t in the cast below.
  if (n < 0) n = 0;
  return Text(std::string(static_cast<size_t>(n), kBlank));
}

Text numberToText(int64_t value) {
  // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
  // room.
  char digits[24];
  auto* const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return Text(std::string_view(digits, static_cast<size_t>(end - digits)));
}

Text substring(const Text& text, int start, int count) {
  if (start == 0) start = 1;
  if (start < 0 || start > text.length() || count <= 0) return Text();
  // With "ABCDE", start 4 and count 5, 2 bytes are available and the result is "DE".
  const int available = text.length() - start + 1;
  return Text(text.view().substr(static_cast<size_t>(start - 1),
                                 static_cast<size_t>(count < available ? count : available)));
}

Text upperCase(const Text& text) {
  char bytes[Text::kMaxLength];
  const int n = text.length();
  for (int i = 0; i < n; ++i) {
    bytes[i] = static_cast<char>(upperAscii(static_cast<uint8_t>(text[i])));
  }
  return Text(std::string_view(bytes, static_cast<size_t>(n)));
}

Text trimRight(const Text& text) {
  int end = text.length();
  while (end > 0 && text[end - 1] == kBlank) --end;
  return Text(text.view().substr(0, static_cast<size_t>(end)));
}

Text trimLeft(const Text& text) {
  int begin = 0;
  while (begin < text.length() && text[begin] == kBlank) ++begin;
  // For a text of blanks only, begin equals the length, which substr accepts and answers with an
  // empty view.
  return Text(text.view().substr(static_cast<size_t>(begin)));
}

NumberConversion textToNumber(const Text& text) { return readNumber(text.view()); }

int wordCount(const Text& text, char separator) {
  const char s = separator;
  int begin = 0;
  int end = text.length();
  while (begin < end && text[begin] == s) ++begin;
  while (end > begin && text[end - 1] == s) --end;
  if (begin == end) return 0;
  int count = 1;
  for (int i = begin + 1; i < end; ++i) {
    // A run of separators counts once, at its first byte.
    if (text[i] == s && text[i - 1] != s) ++count;
  }
  return count;
}

Text nthWord(const Text& text, int n, char separator) {
  const char s = separator;
  const int count = wordCount(text, s);
  // Done before the range check, so 0 becomes 3 for "a b c".
  if (n == 0) n = count;
  if (count == 0 || n > count || n < 0) return Text();
  // Blanks are trimmed whatever the separator is.
  std::string_view t = text.view();
  while (!t.empty() && t.front() == kBlank) t.remove_prefix(1);
  while (!t.empty() && t.back() == kBlank) t.remove_suffix(1);
  // Each pass drops one word and the whole run of separators after it: for word 2 of "a,,b" at a
  // comma, the rest is ",b" and then "b".
  for (int k = 2; k <= n; ++k) {
    const size_t at = t.find(s);
    t = at == std::string_view::npos ? std::string_view() : t.substr(at + 1);
    while (!t.empty() && t.front() == s) t.remove_prefix(1);
  }
  return Text(t.substr(0, t.find(s)));
}

}  // namespace trasbas
