// The characters of the PC's code page 437 as Unicode, for showing a text
// screen image on a terminal or in a text file: the box-drawing characters,
// the symbols of codes 1 to 31 and 127 that the display adapter shows, and the
// accented letters above 127. Code 0 shows as a blank, as on the adapter.

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace trasbas {

// The Unicode code point shown for a character code.
char32_t cp437ToUnicode(uint8_t code);

// Appends the UTF-8 encoding of a code point.
void appendUtf8(std::string& out, char32_t codePoint);

// The UTF-8 text of a string of code page 437 characters.
std::string cp437ToUtf8(std::string_view codes);

}  // namespace trasbas
