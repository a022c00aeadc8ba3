/*
 * Stores the numbers 1 to 17 as NUMBERED.CFG in the fake's files, then has readColourFile build
 * the table from that name.
 */
#include "tests/support/numbered_colours.h"

#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "screen/colours.h"

namespace trasbas::support {

ColourTable numberedColours(FakePlatform& fake) {
  const std::string numbers = "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17";
  fake.files["NUMBERED.CFG"] = std::vector<uint8_t>(numbers.begin(), numbers.end());
  return readColourFile("NUMBERED.CFG");
}

}  // namespace trasbas::support
