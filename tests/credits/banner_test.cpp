#include "credits/banner.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/fake_platform.h"
#include "tests/support/text_printer.h"

namespace trasbas {
namespace {

TEST(BannerTest, UnscrambleAndScrambleExactBytes) {
  struct Case {
    std::string stored;
    uint8_t key;
    std::string plain;
  } cases[] = {
      {"", 9, ""},
      {"\x05", 1, "\x03"},  // one byte: lowered by twice the key
      {"\x05"
       "ABC",
       1, "?@A\x03"},                 // the stored first byte goes last
      {"XABC", 128, "ABCX"},          // twice 128 is 0 modulo 256: a rotation
      {"\x10\x01", 200, "\x71\x80"},  // 0x01 - 144 and 0x10 - 144 wrap round
      {std::string("\xFF\x00", 2), 255, "\x02\x01"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unscrambleText(c.stored, c.key), Text(c.plain)) << c.stored << " " << int{c.key};
    EXPECT_EQ(scrambleText(c.plain, c.key), Text(c.stored)) << c.plain << " " << int{c.key};
  }
}

TEST(BannerTest, StoringAndUnscramblingGiveTheTextBackForEveryKey) {
  std::string everyByte;
  for (int b = 0; b < 255; ++b) everyByte += static_cast<char>(b);
  const Text texts[] = {Text(everyByte), Text("T"), Text("the TRASBAS project")};
  for (int key = 0; key < 256; ++key) {
    for (const Text& text : texts) {
      const Text stored = scrambleText(text, static_cast<uint8_t>(key));
      EXPECT_EQ(stored.length(), text.length());
      EXPECT_EQ(unscrambleText(stored, static_cast<uint8_t>(key)), text) << key;
    }
  }
}

TEST(BannerTest, EachBannerTextIsHeldScrambledUnderItsOwnKey) {
  std::set<int> keys;
  for (int n = 0; n < kBannerTexts; ++n) {
    const StoredText text = bannerText(static_cast<BannerText>(n));
    keys.insert(text.key);
    EXPECT_NE(unscrambleText(text.stored, text.key), text.stored) << n;
  }
  EXPECT_EQ(keys.size(), static_cast<size_t>(kBannerTexts));
  // The credits screen shows the banner's text of the makers on its own.
  const StoredText makers = bannerText(BannerText::kMakers);
  EXPECT_EQ(unscrambleText(makers.stored, makers.key), Text("the TRASBAS project"));
}

TEST(BannerTest, WritesTheTwoLines) {
  FakePlatform fake;
  fake.install();
  showBanner("TRASBAS");
  // Line 2 has ", " before the makers and a blank, a blank, a hyphen and a
  // blank between the makers and the edition.
  EXPECT_EQ(fake.console,
            "          Database copier - TRASBAS\n"
            "    Copies records between master files, the TRASBAS project  - Linux edition\n");

  fake.console.clear();
  showBanner(Text(std::string(300, 'N')));
  const std::string firstLine = fake.console.substr(0, fake.console.find('\n'));
  EXPECT_EQ(firstLine.size(), 255u);  // the name is cut with the line
}

}  // namespace
}  // namespace trasbas
