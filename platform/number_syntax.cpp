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
  const int length = static_cast<int>(bytes.size());
  int i = 1;  // 1-based position of the byte being looked at
  while (i <= length && byteAt(bytes, i) == kBlank) ++i;
  bool negative = false;
  if (i <= length && (byteAt(bytes, i) == '+' || byteAt(bytes, i) == '-')) {
    negative = byteAt(bytes, i) == '-';
    ++i;
  }
  if (i <= length && byteAt(bytes, i) == '$') return readHexadecimal(bytes, i + 1, negative);
  return readDecimal(bytes, i, negative);
}

}  // namespace trasbas
