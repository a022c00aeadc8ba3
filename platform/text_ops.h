// The text operations the whole program shares: blank texts, number to text,
// slices, trimming, upper-casing, the numeric conversion of option values and
// condition items, and splitting a text into words at a one-byte separator.
// Every operation returns a new Text (so no result can exceed 255 bytes) and
// leaves its arguments unchanged. Positions are 1-based.

#pragma once

#include <cstdint>

#include "platform/number_syntax.h"
#include "platform/text.h"

namespace trasbas {

// A text of n blanks. REQUIRES: 0 <= n <= 255.
Text spaces(int n);

// The decimal digits of a whole number (an MFN, a count, a length), with a
// leading minus for a negative value and no blanks: 127, -5, 0.
Text numberToText(int64_t value);

// The count bytes from position start on, or fewer when the text ends first.
// A start of 0 counts as 1; a start beyond the end gives an empty text; a
// negative count counts as 0.
Text substring(const Text& text, int start, int count);

// The capital of a..z; every other byte, accented letters included, as it
// is. The one ASCII upper-casing of the program.
constexpr uint8_t upperAscii(uint8_t c) {
  return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

// Replaces a..z by A..Z (upperAscii); every other byte stays.
Text upperCase(const Text& text);

// Without the trailing (trimRight) or leading (trimLeft) blanks. Only the
// byte 32 counts as a blank.
Text trimRight(const Text& text);
Text trimLeft(const Text& text);

// Converts a whole text to a signed 32-bit number as readNumber reads it
// (platform/number_syntax.h): leading blanks, an optional "+" or "-", then
// decimal digits or "$" and hexadecimal digits, which must reach the end of
// the text.
NumberConversion textToNumber(const Text& text);

// The number of words of the text separated by runs of the separator;
// separators at either end do not count.
int wordCount(const Text& text, char separator = ' ');

// Word n of the text (n = 0 is the last word), or an empty text when there is
// no such word. Blanks, not separators, are trimmed from the ends first, so
// with a separator other than a blank a leading separator makes word 1 empty.
Text nthWord(const Text& text, int n, char separator = ' ');

}  // namespace trasbas
