#include "platform/number_syntax.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace trasbas {
namespace {

// How far a number reaches, and whether it fails for its size alone. The
// reading of numbers itself is TextOpsTest.TextToNumber's table.
TEST(NumberSyntaxTest, TheExtentOfANumberAndOneTooLarge) {
  struct Case {
    const char* text;
    size_t length;
    bool tooLarge;
  } cases[] = {
      {"12,20", 2, false},
      {"  -12 ", 5, false},
      {"12AB", 2, false},  // decimal digits only
      {"$12ABz", 5, false},
      {"1O", 1, false},
      {"", 0, false},
      {"   ", 3, false},
      {"+", 1, false},
      {"-$", 2, false},
      {"2147483647", 10, false},
      {"2147483648", 10, true},
      {"-2147483649", 11, true},
      {"99999999999", 11, true},
      {"99999999999,5", 11, false},  // too large, but not a number to the end
      {"$FFFFFFFF", 9, false},
      {"$100000000", 10, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(numberLength(c.text), c.length) << '"' << c.text << '"';
    EXPECT_EQ(numberTooLarge(c.text), c.tooLarge) << '"' << c.text << '"';
    // The reading fails within the number or at the byte after it.
    const int failure = readNumber(c.text).failurePosition;
    EXPECT_LE(failure, static_cast<int>(c.length) + 1) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace trasbas
