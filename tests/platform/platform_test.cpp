#include "platform/platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake_platform.h"

namespace trasbas {
namespace {

TEST(PlatformTest, ShownTextEscapesEveryControlCharacter) {
  struct Case {
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"data/CDS.MST", "data/CDS.MST"},
      {"data\\CDS", "data\\CDS"},  // the directory separator stays as it is
      {"x\x1b[31mRED", "x\\x1b[31mRED"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\t\n\r\x7f", "\\x09\\x0a\\x0d\\x7f"},
      {"\x1f ~", "\\x1f ~"},
      // UTF-8 letters stay; the C1 controls in UTF-8 are escaped.
      {"Bibliotec\xc3\xa1rio \xe2\x82\xac \xf0\x9f\x93\x9a",
       "Bibliotec\xc3\xa1rio \xe2\x82\xac \xf0\x9f\x93\x9a"},
      {"\xc2\x9b"
       "2J",
       "\\xc2\\x9b2J"},
      {"\xc2\x80\xc2\x9f\xc2\xa0", "\\xc2\\x80\\xc2\\x9f\xc2\xa0"},
      // A byte outside a sequence stays, unless an eight-bit terminal would
      // take it as a C1 control.
      {"\x9b"
       "2J",
       "\\x9b2J"},
      {"caf\xe9", "caf\xe9"},
      {"\xc3", "\xc3"},
      {"\xc3(", "\xc3("},
      {"\xe2\x82", "\xe2\\x82"},  // a sequence cut short
      {"\xc2\x1b", "\xc2\\x1b"},
  };
  for (const Case& c : cases) EXPECT_EQ(shownText(c.bytes), c.shown) << c.shown;
}

// Run-time error reports, their second lines, warnings and every other line
// for the error stream show a name's control characters escaped.
TEST(PlatformTest, EveryErrorLineShowsControlCharactersEscaped) {
  FakePlatform fake;
  fake.install();
  EXPECT_EQ(exitCodeOf([] {
              runtimeError(kErrorFileNotFound, "openDatabase x\x1b[31mRED.MST",
                           "x\x1b[31mRED.MST: No such file or directory");
            }),
            kErrorFileNotFound);
  warning(
      "MFN 3 left out in \x07"
      "BELL.MST");
  errorLine("trasbas: OUT\x1b]0;title\x07.MST: another run is using this file");
  EXPECT_EQ(fake.errors, (std::vector<std::string>{
                             "Runtime error 2 at openDatabase x\\x1b[31mRED.MST.",
                             "trasbas: x\\x1b[31mRED.MST: No such file or directory",
                             "trasbas: MFN 3 left out in \\x07BELL.MST",
                             "trasbas: OUT\\x1b]0;title\\x07.MST: another run is using this file",
                         }));
}

}  // namespace
}  // namespace trasbas
