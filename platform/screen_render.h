// Showing the 80 x 25 text screen image outside a PC: as the escape sequences
// that bring an ANSI terminal from one image to the next, and as plain UTF-8
// text. Both are pure functions of the images; characters are code page 437
// (platform/cp437.h).

#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "platform/terminal_charset.h"

namespace trasbas {

// The terminal's SGR sequence for an attribute byte: the foreground colour
// of the low nibble (8 to 15 in the bright colours), the background of bits
// 4 to 6, blinking for bit 7; it starts from a reset, so nothing of the
// previous attribute remains.
std::string attributeEscape(uint8_t attribute);

// The output that turns a terminal showing `shown` into one showing `image`,
// the image's row 1, column 1 being the terminal's top left cell: each run
// of changed cells of a row starts with a cursor position, an SGR sequence
// comes only where the attribute changes, and a reset ends the output. With
// `shown` null every cell is drawn. Only the first `rows` rows are drawn, for
// a terminal that has fewer than 25. Nothing changed gives an empty string.
// The cursor is left after the last cell drawn.
// REQUIRES: both images hold kScreenBytes bytes.
std::string renderChanges(const uint8_t* shown, const uint8_t* image, int rows = kScreenRows);

// renderChanges' output, and the lowest row it draws in (1-based, 0 when it
// draws nothing).
struct ScreenChanges {
  std::string drawing;
  int lowestRow = 0;
};
// Each character is written as `charset` has it (UTF-8 by default). Without
// `colours` no SGR sequence is written at all: every cell shows in the
// terminal's own colours.
ScreenChanges screenChanges(const uint8_t* shown, const uint8_t* image, int rows = kScreenRows,
                            const TerminalCharset* charset = nullptr, bool colours = true);

// The terminal's sequence that puts the cursor on the cell, 1-based.
std::string cursorPositionEscape(int row, int column);

// The image as 25 lines of text, each ended by "\n" and without its trailing
// blanks, in `charset` (UTF-8 by default).
std::string screenAsText(const uint8_t* image, const TerminalCharset* charset = nullptr);

}  // namespace trasbas
