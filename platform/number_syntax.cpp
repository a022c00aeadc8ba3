#include "platform/number_syntax.h"

namespace trasbas {

namespace {

constexpr uint8_t kBlank = ' ';

// A decimal value at or above this cannot take another digit.
constexpr int64_t kDecimalDigitLimit = int64_t{1} << 28;

int hexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

NumberConversion failedAt(int position) { return NumberConversion{0, position}; }

// Where a number's digits begin, after the leading blanks, the sign and "$".
struct NumberStart {
  size_t digits = 0;  // 0-based
  bool negative = false;
  bool hexadecimal = false;
};

NumberStart numberStart(std::string_view bytes) {
  NumberStart start;
  size_t& at = start.digits;
  while (at < bytes.size() && static_cast<uint8_t>(bytes[at]) == kBlank) ++at;
  if (at < bytes.size() && (bytes[at] == '+' || bytes[at] == '-')) {
    start.negative = bytes[at] == '-';
    ++at;
  }
  if (at < bytes.size() && bytes[at] == '$') {
    start.hexadecimal = true;
    ++at;
  }
  return start;
}

bool isDigit(char c, bool hexadecimal) {
  const auto byte = static_cast<uint8_t>(c);
  return hexadecimal ? hexDigit(byte) >= 0 : byte >= '0' && byte <= '9';
}

// The byte at a 1-based position.
uint8_t byteAt(std::string_view bytes, int position) {
  return static_cast<uint8_t>(bytes[position - 1]);
}

// The hexadecimal digits from the 1-based position i, just after the '$', to
// the end.
NumberConversion readHexadecimal(std::string_view bytes, int i, bool negative) {
  const int length = static_cast<int>(bytes.size());
  if (i > length) return failedAt(i);
  uint32_t pattern = 0;
  for (; i <= length; ++i) {
    const int digit = hexDigit(byteAt(bytes, i));
    if (digit < 0) return failedAt(i);
    // Shifting would push a set bit out of the 32 bits.
    if ((pattern >> 28) != 0) return failedAt(i);
    pattern = (pattern << 4) | static_cast<uint32_t>(digit);
  }
  if (negative) pattern = 0u - pattern;
  return NumberConversion{static_cast<int32_t>(pattern), 0};
}

// The decimal digits from the 1-based position i to the end.
NumberConversion readDecimal(std::string_view bytes, int i, bool negative) {
  const int length = static_cast<int>(bytes.size());
  if (i > length) return failedAt(i);
  int64_t magnitude = 0;
  for (; i <= length; ++i) {
    const uint8_t c = byteAt(bytes, i);
    if (c < '0' || c > '9') return failedAt(i);
    if (magnitude >= kDecimalDigitLimit) return failedAt(i);
    magnitude = magnitude * 10 + (c - '0');
  }
  const int64_t value = negative ? -magnitude : magnitude;
  if (value < INT32_MIN || value > INT32_MAX) return failedAt(length + 1);
  return NumberConversion{static_cast<int32_t>(value), 0};
}

}  // namespace

NumberConversion readNumber(std::string_view bytes) {
  const NumberStart start = numberStart(bytes);
  const int first = static_cast<int>(start.digits) + 1;  // 1-based
  return start.hexadecimal ? readHexadecimal(bytes, first, start.negative)
                           : readDecimal(bytes, first, start.negative);
}

size_t numberLength(std::string_view bytes) {
  const NumberStart start = numberStart(bytes);
  size_t at = start.digits;
  while (at < bytes.size() && isDigit(bytes[at], start.hexadecimal)) ++at;
  return at;
}

bool numberTooLarge(std::string_view bytes) {
  const NumberStart start = numberStart(bytes);
  return start.digits < bytes.size() && numberLength(bytes) == bytes.size() &&
         readNumber(bytes).failurePosition != 0;
}

}  // namespace trasbas
