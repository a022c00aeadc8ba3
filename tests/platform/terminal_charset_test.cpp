#include "platform/terminal_charset.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

namespace trasbas {
namespace {

bool iconvKnows(const char* codeset) {
  const iconv_t convert = ::iconv_open(codeset, "UTF-8");
  if (convert == reinterpret_cast<iconv_t>(-1)) return false;
  ::iconv_close(convert);
  return true;
}

// Each character in the set where the set has it; a line-drawing character
// it lacks as "+", "-" or "|", anything else it lacks as "?".
TEST(TerminalCharsetTest, CharactersInTheTerminalsSet) {
  struct Case {
    const char* codeset;
    uint8_t code;
    std::string bytes;
  };
  const Case cases[] = {
      {"UTF-8", 0xDA, "┌"},
      {"UTF-8", 0xCD, "═"},
      {"UTF-8", 'A', "A"},
      {"ANSI_X3.4-1968", 0xDA, "+"},  // single frame: corners, lines
      {"ANSI_X3.4-1968", 0xD9, "+"},
      {"ANSI_X3.4-1968", 0xC4, "-"},
      {"ANSI_X3.4-1968", 0xB3, "|"},
      {"ANSI_X3.4-1968", 0xC9, "+"},  // double frame
      {"ANSI_X3.4-1968", 0xCD, "-"},
      {"ANSI_X3.4-1968", 0xBA, "|"},
      {"ANSI_X3.4-1968", 0xC5, "+"},  // a crossing
      {"ANSI_X3.4-1968", 0x82, "?"},  // e with acute accent
      {"ANSI_X3.4-1968", 0xB0, "?"},  // a shade block
      {"ANSI_X3.4-1968", 'z', "z"},
      {"ISO-8859-1", 0x82, "\xE9"},
      {"ISO-8859-1", 0xDA, "+"},
      {"ISO-8859-1", 0xBA, "|"},
      {"KOI8-R", 0xDA, "\x82"},
      {"KOI8-R", 0xC4, "\x80"},
      {"IBM437", 0xC9, "\xC9"},
      {"IBM437", 0xB3, "\xB3"},
  };
  for (const Case& c : cases) {
    if (!iconvKnows(c.codeset)) continue;
    EXPECT_EQ(TerminalCharset::named(c.codeset).bytes(c.code), c.bytes)
        << c.codeset << " " << int{c.code};
  }
  EXPECT_TRUE(TerminalCharset::named("UTF-8").isUtf8());
  EXPECT_TRUE(TerminalCharset::named("utf8").isUtf8());
  EXPECT_FALSE(TerminalCharset::named("ANSI_X3.4-1968").isUtf8());
  // A set that iconv does not know: UTF-8.
  EXPECT_EQ(TerminalCharset::named("NO-SUCH-SET").bytes(0xDA), "┌");
}

}  // namespace
}  // namespace trasbas
