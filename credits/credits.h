// The credits screen: a boxed window that presents the program and its
// makers, filling itself character by character with tones, and then the end
// of the program. It is the program's last act: the screen is not restored,
// and the credits stay on it with the cursor at the start of row 24.

#pragma once

namespace trasbas {

// Shows the credits on the video screen and ends the program with exit
// code 0. REQUIRES: the colour table is loaded and initScreen has run.
[[noreturn]] void showCredits();

}  // namespace trasbas
