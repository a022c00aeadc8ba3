#include "screen/window.h"

#include "screen/colours.h"

namespace trasbas {

namespace {

constexpr uint8_t kBlank = 0x20;
constexpr uint8_t kNoShadow = 0;

// The first colour index whose window frame takes the high frame colour.
constexpr uint8_t kFirstHighFrameIndex = 4;

struct FrameCharacters {
  uint8_t topLeft, topRight, bottomLeft, bottomRight, horizontal, vertical;
};

// Box-drawing characters of code page 437.
FrameCharacters frameCharacters(uint8_t style) {
  switch (style) {
    case kSingleFrame:
      return {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};  // ┌ ┐ └ ┘ ─ │
    case kDoubleFrame:
      return {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};  // ╔ ╗ ╚ ╝ ═ ║
    default:
      return {style, style, style, style, style, style};
  }
}

void shadeArea(int top, int left, int bottom, int right, uint8_t attribute, ScreenImage target) {
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) target.setAttribute(r, c, attribute);
  }
}

// One step of an edge of the growing window towards its place on the target.
// For every window of two rows and two columns or more this is one cell
// outward; for a thinner one the start cell lies outside the target and the
// edge comes back to it, so the animation still ends.
int towards(int edge, int target) {
  return edge < target ? edge + 1 : edge > target ? edge - 1 : edge;
}

}  // namespace

void drawShadow(Rectangle window, uint8_t shadowType, ScreenImage target) {
  const auto [top, left, bottom, right] = window;
  const uint8_t attribute = target.colours().entry(kShadowColour);
  if (shadowType == kShadowLowerRight) {
    if (right >= kScreenColumns - 1 || bottom >= kScreenRows - 1) return;
    shadeArea(top + 1, right + 1, bottom + 2, right + 2, attribute, target);
    shadeArea(bottom + 1, left + 1, bottom + 2, right + 2, attribute, target);
  } else if (shadowType == kShadowLowerLeft) {
    if (bottom >= kScreenRows - 1 || left <= 2) return;
    shadeArea(top + 1, left - 2, bottom + 2, left - 1, attribute, target);
    shadeArea(bottom + 1, left, bottom + 2, right - 1, attribute, target);
  }
  screenChanged(target);
}

void drawFrame(Rectangle window, uint8_t frameStyle, uint8_t colour, ScreenImage target) {
  const auto [top, left, bottom, right] = window;
  const FrameCharacters frame = frameCharacters(frameStyle);
  const uint8_t attribute =
      target.colours().entry(colour < kFirstHighFrameIndex ? kLowFrameColour : kHighFrameColour);
  if (top != bottom && left != right) {
    target.setCell(top, left, frame.topLeft, attribute);
    target.setCell(top, right, frame.topRight, attribute);
    target.setCell(bottom, right, frame.bottomRight, attribute);
    target.setCell(bottom, left, frame.bottomLeft, attribute);
  }
  target.setAttribute(top, left, attribute);
  target.setAttribute(top, right, attribute);
  target.setAttribute(bottom, right, attribute);
  target.setAttribute(bottom, left, attribute);
  for (int r = top + 1; r <= bottom - 1; ++r) {
    target.setCell(r, left, frame.vertical, attribute);
    target.setCell(r, right, frame.vertical, attribute);
  }
  for (int c = left + 1; c <= right - 1; ++c) {
    target.setCell(top, c, frame.horizontal, attribute);
    target.setCell(bottom, c, frame.horizontal, attribute);
  }
  screenChanged(target);
}

void drawBox(Rectangle window, uint8_t frameStyle, uint8_t shadowType, uint8_t colour,
             ScreenImage target) {
  drawShadow(window, shadowType, target);
  drawFrame(window, frameStyle, colour, target);
}

void openWindow(Rectangle window, uint8_t frameStyle, uint8_t shadowType, uint8_t colour,
                uint16_t delay, ScreenImage target) {
  if (delay == 0) {
    fillArea(window, colour, kBlank, target);
    drawBox(window, frameStyle, shadowType, colour, target);
    return;
  }
  const auto [top, left, bottom, right] = window;
  // The working rectangle starts as the cell just above and left of the centre.
  int workTop = (top + bottom - 1) / 2;
  int workBottom = workTop;
  int workLeft = (left + right - 1) / 2;
  int workRight = workLeft;
  const auto u8 = [](int v) { return static_cast<uint8_t>(v); };
  while (workTop != top || workBottom != bottom || workLeft != left || workRight != right) {
    workTop = towards(workTop, top);
    workBottom = towards(workBottom, bottom);
    workLeft = towards(workLeft, left);
    workRight = towards(workRight, right);
    const Rectangle step{u8(workTop), u8(workLeft), u8(workBottom), u8(workRight)};
    drawBox(step, frameStyle, kNoShadow, colour, target);
    delayMilliseconds(delay);
    fillArea(step, colour, kBlank, target);
  }
  drawBox(window, frameStyle, shadowType, colour, target);
}

}  // namespace trasbas
