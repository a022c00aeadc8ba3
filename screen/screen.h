// The 80 x 25 text screen as the program draws on it: a screen image of
// cells, each a character code (code page 437) and an attribute byte, the
// video screen that the display shows, the wrap margins, writing a text at a
// position, filling a rectangle, and the hardware and console cursors.
// Drawing stores the two bytes of each cell straight into the image; cells
// outside rows 1 to 25 and columns 1 to 80 are never written. Windows, frames
// and shadows are in screen/window.h.

#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "platform/screen_cells.h"
#include "platform/text.h"
#include "screen/colours.h"

namespace trasbas {

// A screen image to draw on, laid out as ScreenCells (platform/screen_cells.h)
// describes, and the colour table that its drawing takes attributes from.
// Does not own the bytes, which must outlive it. The video screen is one
// that the display shows (videoScreen); any other is an image of its own.
class ScreenImage {
 public:
  ScreenImage(uint8_t* bytes, const ColourTable& colours, bool shown = false)
      : bytes_(bytes), colours_(colours), shown_(shown) {}

  uint8_t* bytes() const { return bytes_; }
  const ColourTable& colours() const { return colours_; }
  // Whether the display shows the image: drawing on it tells the platform.
  bool shown() const { return shown_; }

  static bool onScreen(int row, int column) { return ScreenCells::onScreen(row, column); }
  // REQUIRES: onScreen(row, column).
  static int offset(int row, int column) { return ScreenCells::offset(row, column); }

  // Both store nothing for a cell off the screen.
  void setCell(int row, int column, uint8_t character, uint8_t attribute) const {
    if (!onScreen(row, column)) return;
    bytes_[offset(row, column)] = character;
    bytes_[offset(row, column) + 1] = attribute;
  }
  void setAttribute(int row, int column, uint8_t attribute) const {
    if (onScreen(row, column)) bytes_[offset(row, column) + 1] = attribute;
  }

 private:
  uint8_t* bytes_;
  ColourTable colours_;
  bool shown_;
};

// A rectangle of cells, its corners included: rows top to bottom, columns
// left to right, 1-based.
struct Rectangle {
  uint8_t top = 0;
  uint8_t left = 0;
  uint8_t bottom = 0;
  uint8_t right = 0;
};

// The wrap margins of text writing and cursor placement.
inline constexpr int kLeftMargin = 1;
inline constexpr int kRightMargin = kScreenColumns;

// The video screen: the platform's video image, drawn in the colours.
// Drawing on it tells the platform that the display must follow.
ScreenImage videoScreen(const ColourTable& colours);

// Writes the text from (row, column) on in the target's colour table entry
// for the colour index: one cell per character until the end of the text or the
// first code 0, which is not written. Past the right margin the column goes
// back to the left margin on the next row; nothing scrolls.
void writeAt(uint8_t row, uint8_t column, const Text& text, uint8_t colour, ScreenImage target);

// Gives every cell of the area the character and the colour; an empty
// rectangle (top below bottom, or left right of right) fills nothing.
void fillArea(Rectangle area, uint8_t colour, uint8_t character, ScreenImage target);

// The cursor shapes, start scan line in the high byte and end line in the low
// byte: an underline in the character cell of the video mode (a monochrome
// adapter, mode 7, has 14 scan lines, a colour one 8), and a start line with
// bit 5 set, which hides the cursor.
inline constexpr uint8_t kMonochromeMode = 7;
uint16_t cursorShape(uint8_t modeByte);
inline constexpr uint16_t kHiddenCursorShape = 0x2020;

// Shows the hardware cursor in the shape of the current video mode.
void cursorOn();
// Hides the hardware cursor.
void cursorOff();

// Moves the console cursor to (row, column), carrying a column beyond the
// right margin onto the following rows; a position off the screen leaves the
// cursor where it was.
void placeCursor(uint8_t row, uint8_t column);

// Tells the platform that the image changed when it is shown.
void screenChanged(ScreenImage target);

}  // namespace trasbas
