// Boxed windows on a screen image: frames in single or double lines of the
// PC character set, shadows beside and below a rectangle, and windows that
// open with an animation growing from their centre. What lay under a window
// is not kept. Colours are colour-table indexes (screen/colours.h).

#pragma once

#include <cstdint>

#include "screen/screen.h"

namespace trasbas {

// Frame styles; any other value v draws the whole frame with character v.
inline constexpr uint8_t kSingleFrame = 1;
inline constexpr uint8_t kDoubleFrame = 2;

// Shadow types; any other value, 0 included, draws no shadow.
inline constexpr uint8_t kShadowLowerLeft = 1;
inline constexpr uint8_t kShadowLowerRight = 2;

// Shades, in colour table entry 6, the two columns beside the window (to the
// right for the lower-right type, to the left for the lower-left one) and the
// two rows below it; only attributes change. A shadow that would not fit on
// the screen is left out whole.
void drawShadow(Rectangle window, uint8_t shadowType, ScreenImage target);

// Draws the frame on the border cells of the window, in colour table entry 7
// for a colour index below 4 and entry 17 otherwise; the interior is not
// touched. A window one row high or one column wide gets no corner
// characters, though its corner cells take the frame attribute.
void drawFrame(Rectangle window, uint8_t frameStyle, uint8_t colour, ScreenImage target);

// drawShadow, then drawFrame.
void drawBox(Rectangle window, uint8_t frameStyle, uint8_t shadowType, uint8_t colour,
             ScreenImage target);

// Blanks the window in the colour and boxes it. With a delay other than 0 it
// first grows from its centre, one cell outward on every side per step, each
// step shown for the delay in milliseconds.
void openWindow(Rectangle window, uint8_t frameStyle, uint8_t shadowType, uint8_t colour,
                uint16_t delay, ScreenImage target);

}  // namespace trasbas
