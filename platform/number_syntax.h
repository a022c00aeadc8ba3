// The one way the program reads a number written as bytes: leading blanks,
// an optional "+" or "-", then decimal digits or "$" and hexadecimal digits
// (either case), which must reach the end of the bytes. Option values,
// condition items and the colour file's numbers all read this way.

#pragma once

#include <cstdint>
#include <string_view>

namespace trasbas {

// The outcome of reading a number: the value, and 0 for success or the
// 1-based position at which the reading stopped (the value is then 0).
struct NumberConversion {
  int32_t value = 0;
  int failurePosition = 0;
  friend bool operator==(const NumberConversion&, const NumberConversion&) = default;
};

// The value of the bytes as a signed 32-bit number. A hexadecimal value is a
// 32-bit pattern ($FFFFFFFF is -1) and a sign negates it. Fails at the first
// byte that does not belong, at a digit that would overflow, or one past the
// end when the bytes end too early or the decimal value lies outside the
// 32-bit range.
NumberConversion readNumber(std::string_view bytes);

// The length of the number that the bytes begin with, whether or not its
// value fits: the leading blanks, the sign, "$" and the digits that follow
// (all the bytes when they are blanks only). readNumber reads these bytes
// and fails at the byte after them, unless a digit overflows first.
size_t numberLength(std::string_view bytes);

// Whether the bytes are a number in form (leading blanks, a sign, "$", then
// digits to the end) whose value alone does not fit in 32 bits, so that
// readNumber fails on them.
bool numberTooLarge(std::string_view bytes);

}  // namespace trasbas
