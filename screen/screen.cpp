#include "screen/screen.h"

#include "screen/colours.h"

namespace trasbas {

namespace {

constexpr uint16_t kMonochromeCursor = 0x0C0D;  // scan lines 12 to 13 of 14
constexpr uint16_t kColourCursor = 0x0607;      // scan lines 6 to 7 of 8

}  // namespace

ScreenImage videoScreen(const ColourTable& colours) {
  // The platform has one video image whatever the adapter; the mode byte
  // matters only to the cursor shape, which cursorOn asks at each call.
  return ScreenImage(videoMemory(), colours, true);
}

void screenChanged(ScreenImage target) {
  if (target.shown()) videoChanged();
}

void writeAt(uint8_t row, uint8_t column, const Text& text, uint8_t colour, ScreenImage target) {
  const uint8_t attribute = target.colours().entry(colour);
  int r = row;
  int c = column;
  for (int i = 0; i < text.length() && text[i] != 0; ++i) {
    target.setCell(r, c, static_cast<uint8_t>(text[i]), attribute);
    if (++c > kRightMargin) {
      c = kLeftMargin;
      ++r;
    }
  }
  screenChanged(target);
}

void fillArea(Rectangle area, uint8_t colour, uint8_t character, ScreenImage target) {
  const uint8_t attribute = target.colours().entry(colour);
  for (int r = area.top; r <= area.bottom; ++r) {
    for (int c = area.left; c <= area.right; ++c) target.setCell(r, c, character, attribute);
  }
  screenChanged(target);
}

uint16_t cursorShape(uint8_t modeByte) {
  return modeByte == kMonochromeMode ? kMonochromeCursor : kColourCursor;
}

void cursorOn() { setCursorShape(cursorShape(videoModeByte())); }

void cursorOff() { setCursorShape(kHiddenCursorShape); }

void placeCursor(uint8_t row, uint8_t column) {
  int r = row;
  int c = column;
  const int width = kRightMargin - kLeftMargin + 1;
  while (c > kRightMargin) {
    ++r;
    c -= width;
  }
  moveCursor(r, c);
}

}  // namespace trasbas
