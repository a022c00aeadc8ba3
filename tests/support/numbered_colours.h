// The colour table of the screen, window and credits tests: entry n holds
// attribute n, so that each cell of a drawn screen shows the colour index it
// was drawn with.

#pragma once

namespace trasbas {
class FakePlatform;
}

namespace trasbas::support {

// Reads such a table from a colour file that it puts into the fake's files.
void useNumberedColours(FakePlatform& fake);

}  // namespace trasbas::support
