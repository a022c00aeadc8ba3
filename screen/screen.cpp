#include "screen/screen.h"

#include "screen/colours.h"

namespace trasbas {

namespace {

// The video screen chosen at start; null until initScreen runs. Drawn on
// by every window and the credits screen.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
uint8_t* videoBytes = nullptr;

constexpr uint16_t kMonochromeCursor = 0x0C0D;  // scan lines 12 to 13 of 14
constexpr uint16_t kColourCursor = 0x0607;      // scan lines 6 to 7 of 8

}  // namespace

void initScreen() {
  // The platform has one video image whatever the adapter; the mode byte
  // matters only to the cursor shape, which cursorOn asks at each call.
  videoBytes = videoMemory();
}

ScreenImage videoScreen() {
  if (videoBytes == nullptr) videoBytes = videoMemory();
  return ScreenImage(videoBytes);
}

void screenChanged(ScreenImage target) {
  if (videoBytes != nullptr && target.bytes() == videoBytes) videoChanged();
}

void writeAt(uint8_t row, uint8_t column, const Text& text, uint8_t colour, ScreenImage target) {
  const uint8_t attribute = colourEntry(colour);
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
  const uint8_t attribute = colourEntry(colour);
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
