/*
 * Checks the string type's limit of 255 bytes, its byte order, and that a zero byte is ordinary
 * content. What goes past the limit is dropped without an error, whether it comes from
 * construction, appending or joining.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>

namespace trasbas {
namespace {

TEST(TextTest, NoOperationGrowsPastTheLimit) {
  const std::string long300(300, 'x');
  EXPECT_EQ(Text(long300).length(), 255);

  Text t(std::string(250, 'a'));
  // Five bytes fit after the 250, so "01234" stays and "56789" is cut off.
  t += "0123456789";
  EXPECT_EQ(t.length(), 255);
  EXPECT_EQ(t.view().substr(250), "01234");
  t += 'z';
  EXPECT_EQ(t.length(), 255);

  const Text joined = Text(std::string(200, 'b')) + Text(std::string(200, 'c'));
  EXPECT_EQ(joined.length(), 255);
  EXPECT_EQ(joined.atPosition(255), 'c');
}

TEST(TextTest, ComparesUnsignedBytesWithPrefixSmaller) {
  EXPECT_LT(Text("AB"), Text("ABC"));
  EXPECT_LT(Text("A"), Text("\xE9"));  // 0xE9 is above 'A' as an unsigned byte
  EXPECT_GT(Text("B"), Text("ABC"));
  EXPECT_EQ(Text("abc"), Text("abc"));
  EXPECT_NE(Text("abc"), Text("abd"));
  EXPECT_EQ(Text("").length(), 0);
}

TEST(TextTest, KeepsZeroBytes) {
  const Text t(std::string_view("a\0b", 3));
  EXPECT_EQ(t.length(), 3);
  EXPECT_EQ(t.atPosition(2), 0);
}

}  // namespace
}  // namespace trasbas
