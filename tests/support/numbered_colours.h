// The colour table of the screen, window and credits tests: entry n holds
// attribute n, so that each cell of a drawn screen shows the colour index it
// was drawn with.

#pragma once

#include "screen/colours.h"

namespace trasbas {
class FakePlatform;
}

namespace trasbas::support {

// Reads such a table from a colour file that it puts into the fake's files.
ColourTable numberedColours(FakePlatform& fake);

}  // namespace trasbas::support
