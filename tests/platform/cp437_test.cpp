/*
 * Checks code page 437's mapping to Unicode by samples and by counting distinct results, then the
 * UTF-8 encoding of single characters and of a whole string.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace trasbas {
namespace {

TEST(Cp437Test, ShowsEveryCodeAsTheAdapterDoes) {
  struct Case {
    uint8_t code;
    const char* utf8;
  };
  const Case cases[] = {
      {0x00, " "}, {0x01, "☺"}, {0x0A, "◙"}, {0x1B, "←"}, {0x20, " "}, {0x41, "A"},
      {0x7E, "~"}, {0x7F, "⌂"}, {0x80, "Ç"}, {0x82, "é"}, {0x87, "ç"}, {0xA7, "º"},
      {0xB0, "░"}, {0xB3, "│"}, {0xBA, "║"}, {0xBB, "╗"}, {0xBC, "╝"}, {0xBF, "┐"},
      {0xC0, "└"}, {0xC4, "─"}, {0xC8, "╚"}, {0xC9, "╔"}, {0xCD, "═"}, {0xD9, "┘"},
      {0xDA, "┌"}, {0xDB, "█"}, {0xE1, "ß"}, {0xE3, "π"}, {0xFE, "■"}, {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) {
    std::string out;
    appendUtf8(out, cp437ToUnicode(c.code));
    EXPECT_EQ(out, c.utf8) << "code " << int{c.code};
  }
  // Apart from code 0, which shows as a blank, no two codes look alike.
  std::set<char32_t> seen;
  // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
  for (int code = 1; code < 256; ++code) seen.insert(cp437ToUnicode(static_cast<uint8_t>(code)));
  EXPECT_EQ(seen.size(), 255u);
}

TEST(Cp437Test, EncodesUtf8OfEveryLength) {
  std::string out;
  // One character of each UTF-8 length goes into the same string, giving 1 + 2 + 3 + 4 = 10 bytes.
  for (char32_t c : {U'A', U'\u00E9', U'\u2554', U'\U0001F600'}) appendUtf8(out, c);
  EXPECT_EQ(out, "A\xC3\xA9\xE2\x95\x94\xF0\x9F\x98\x80");
  EXPECT_EQ(cp437ToUtf8("\xC9\xCD\xBB ok"), "╔═╗ ok");
}

}  // namespace
}  // namespace trasbas
