#include "platform/terminal_charset.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

namespace trasbas {
namespace {

bool iconvKnows(const char* codeset) {
  const iconv_t convert = ::iconv_open(codeset, "UTF-8");
  // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's own failure value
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
      {"UTF-8", 0xDA, "┌"},          {"UTF-8", 0xCD, "═"},
      {"UTF-8", 'A', "A"},           {"ANSI_X3.4-1968", 0xDA, "+"},  // single frame: corners, lines
      {"ANSI_X3.4-1968", 0xD9, "+"}, {"ANSI_X3.4-1968", 0xC4, "-"},
      {"ANSI_X3.4-1968", 0xB3, "|"}, {"ANSI_X3.4-1968", 0xC9, "+"},  // double frame
      {"ANSI_X3.4-1968", 0xCD, "-"}, {"ANSI_X3.4-1968", 0xBA, "|"},
      {"ANSI_X3.4-1968", 0xC5, "+"},  // a crossing
      {"ANSI_X3.4-1968", 0x82, "?"},  // e with acute accent
      {"ANSI_X3.4-1968", 0xB0, "?"},  // a shade block
      {"ANSI_X3.4-1968", 'z', "z"},  {"ISO-8859-1", 0x82, "\xE9"},
      {"ISO-8859-1", 0xDA, "+"},     {"ISO-8859-1", 0xBA, "|"},
      {"KOI8-R", 0xDA, "\x82"},      {"KOI8-R", 0xC4, "\x80"},
      {"IBM437", 0xC9, "\xC9"},      {"IBM437", 0xB3, "\xB3"},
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

// The variables that choose the character set, first LC_ALL, then LC_CTYPE,
// then LANG; an empty one counts as unset. "xx_XX" is installed nowhere, so
// its name decides: UTF-8 when it says so, else ASCII; "C" is always there
// and is ASCII.
TEST(TerminalCharsetTest, TheLocaleVariablesChooseInTheirOrder) {
  struct Case {
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    bool utf8;
  };
  const Case cases[] = {
      {"xx_XX.UTF-8", nullptr, "C", true}, {"C", nullptr, "xx_XX.UTF-8", false},
      {"xx_XX.UTF-8", "C", "C", true},     {"C", "xx_XX.UTF-8", "xx_XX.UTF-8", false},
      {nullptr, "xx_XX.utf8", "C", true},  {nullptr, "C", "xx_XX.UTF-8", false},
      {"", "xx_XX.UTF-8", "C", true},      {"", "", "xx_XX.UTF-8", true},
      {"", "C", "xx_XX.UTF-8", false},     {nullptr, nullptr, "xx_XX.UTF-8", true},
      {nullptr, nullptr, "xx_XX", false},  {"xx_XX.ISO-8859-1", nullptr, "xx_XX.UTF-8", false},
      {nullptr, nullptr, nullptr, false},  {"", "", "", false},
  };
  const auto shown = [](const char* value) {
    // Piece by piece: g++ 12 warns wrongly about a one-byte literal added to
    // a temporary string in an optimised build.
    if (value == nullptr) return std::string("unset");
    std::string quoted = "\"";
    quoted += value;
    quoted += '"';
    return quoted;
  };
  for (const Case& c : cases) {
    const TerminalCharset charset = TerminalCharset::ofLocale({c.lcAll, c.lcCtype, c.lang});
    const std::string what =
        "LC_ALL " + shown(c.lcAll) + ", LC_CTYPE " + shown(c.lcCtype) + ", LANG " + shown(c.lang);
    EXPECT_EQ(charset.isUtf8(), c.utf8) << what;
    EXPECT_EQ(charset.bytes(0xDA), c.utf8 ? "┌" : "+") << what;
  }
}

}  // namespace
}  // namespace trasbas
