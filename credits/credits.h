// The credits screen: a boxed window that presents the program and its
// makers, filling itself character by character with tones. It is the
// program's last act: the screen is not restored, and the credits stay on it
// with the cursor at the start of row 24.

#pragma once

#include "screen/screen.h"

namespace trasbas {

// Shows the credits on the screen (the video screen, in the run's colours);
// the program then ends with exit code 0.
void showCredits(ScreenImage screen);

}  // namespace trasbas
