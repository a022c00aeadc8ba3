#include "platform/text_ops.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include "tests/support/text_printer.h"

namespace trasbas {
namespace {

TEST(TextOpsTest, SpacesAndNumberToText) {
  EXPECT_EQ(spaces(0), Text(""));
  EXPECT_EQ(spaces(3), Text("   "));
  EXPECT_EQ(spaces(255).length(), 255);

  struct Case {
    int64_t value;
    const char* expected;
  } cases[] = {
      {127, "127"},
      {-5, "-5"},
      {0, "0"},
      {2147483647, "2147483647"},
      {-2147483648LL, "-2147483648"},
      {429496729600000LL, "429496729600000"},  // wider than a 13-byte field
      {INT64_MIN, "-9223372036854775808"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(numberToText(c.value), Text(c.expected)) << c.value;
  }
}

TEST(TextOpsTest, Substring) {
  struct Case {
    const char* text;
    int start;
    int count;
    const char* expected;
  } cases[] = {
      {"ABCDE", 2, 3, "BCD"}, {"ABCDE", 4, 10, "DE"},       {"ABCDE", 6, 1, ""},
      {"ABCDE", 0, 2, "AB"},  {"ABCDE", 2, -1, ""},         {"ABCDE", 5, 1, "E"},
      {"ABCDE", 1, 0, ""},    {"ABCDE", 1, 32767, "ABCDE"}, {"", 0, 5, ""},
      {"ABCDE", 255, 1, ""},  {"ABCDE", 1, -32768, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(substring(c.text, c.start, c.count), Text(c.expected))
        << c.text << " " << c.start << " " << c.count;
  }
  const Text full(std::string(254, 'a') + "Z");
  EXPECT_EQ(substring(full, 255, 1), Text("Z"));
  EXPECT_EQ(full.length(), 255);
}

TEST(TextOpsTest, UpperCaseAndTrimming) {
  // Only a..z change: the bytes around them ('`', '{', '@', '[') and accented
  // letters (0xE9) stay.
  EXPECT_EQ(upperCase("aBc-\xE9"), Text("ABC-\xE9"));
  EXPECT_EQ(upperCase("`az{@AZ[09"), Text("`AZ{@AZ[09"));

  struct Case {
    const char* text;
    const char* left;
    const char* right;
  } cases[] = {
      {"   ", "", ""},
      {"", "", ""},
      {"  a b  ", "a b  ", "  a b"},
      {"\ta\t", "\ta\t", "\ta\t"},  // only the blank is trimmed
      {"x", "x", "x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trimLeft(c.text), Text(c.left)) << '"' << c.text << '"';
    EXPECT_EQ(trimRight(c.text), Text(c.right)) << '"' << c.text << '"';
  }
}

TEST(TextOpsTest, TextToNumber) {
  struct Case {
    const char* text;
    int32_t value;
    int failurePosition;
  } cases[] = {
      {"123", 123, 0},
      {" 12", 12, 0},
      {"  -12", -12, 0},
      {"+7", 7, 0},
      {"00000000000000000001", 1, 0},  // zeros never reach the digit limit
      {"12 ", 0, 3},                   // a trailing blank is not a digit
      {"", 0, 1},
      {"+", 0, 2},
      {"-", 0, 2},
      {"   ", 0, 4},
      {"- 12", 0, 2},
      {"+-1", 0, 2},
      {"1-", 0, 2},
      {"\t1", 0, 1},
      {"12X4", 0, 3},
      {"0x10", 0, 2},
      // Decimal range: the digit limit is checked before each digit, the
      // signed range after the last one (one past the end).
      {"2147483647", INT32_MAX, 0},
      {"2147483648", 0, 11},
      {"-2147483648", INT32_MIN, 0},
      {"-2147483649", 0, 12},
      {" 2147483648", 0, 12},
      {"268435456", 268435456, 0},
      {"2684354559", 0, 11},  // 268435455 can take a tenth digit, which overflows
      {"2684354560", 0, 10},  // 268435456 is at the limit: fails at the tenth digit
      {"9999999999", 0, 10},
      {"21474836470", 0, 11},
      // Hexadecimal: a 32-bit pattern, negated after a minus.
      {"$1f", 31, 0},
      {"$FFFFFFFF", -1, 0},
      {"$0FFFFFFFF", -1, 0},
      {"$80000000", INT32_MIN, 0},
      {"-$80000000", INT32_MIN, 0},
      {"-$10", -16, 0},
      {"-$FFFFFFFF", 1, 0},
      {" +$7fffffff", INT32_MAX, 0},
      {"$100000000", 0, 10},  // the ninth digit would push the 1 out
      {"$", 0, 2},
      {"-$", 0, 3},
      {"$G", 0, 2},
      {"$-1", 0, 2},
      {"$1 ", 0, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(textToNumber(c.text), (NumberConversion{c.value, c.failurePosition}))
        << '"' << c.text << '"';
  }
}

TEST(TextOpsTest, WordCountAndNthWord) {
  struct Case {
    char separator;
    const char* text;
    int count;
    int n;
    const char* word;
  } cases[] = {
      {' ', "", 0, 1, ""},
      {' ', "   ", 0, 0, ""},
      {' ', "A", 1, 1, "A"},
      {' ', "A", 1, 0, "A"},
      {' ', "  A   B ", 2, 2, "B"},
      {' ', "  A   B ", 2, 1, "A"},
      {' ', "A B C", 3, 2, "B"},
      {' ', "A B C", 3, 0, "C"},
      {' ', "A B C", 3, 4, ""},
      {',', ",,A,,B,,", 2, 2, "A"},  // leading separators make word 1 empty
      {',', ",A,B", 2, 1, ""},
      {',', ",A,B", 2, 2, "A"},
      {',', "V10,O20", 2, 2, "O20"},
      {',', "V10,O20", 2, 0, "O20"},
      {',', "A,,B", 2, 2, "B"},
      {',', "A, B", 2, 2, " B"},  // inner blanks stay
      {',', " A,B ", 2, 2, "B"},  // blanks at the ends are trimmed
      {',', " ", 1, 1, ""},       // a blank is a word, trimmed away
      {',', "A,B,,", 2, 0, "B"},
      {',', "A,, ", 2, 2, ""},  // the trailing blank is word 2
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wordCount(c.text, c.separator), c.count)
        << "'" << c.separator << "' \"" << c.text << '"';
    EXPECT_EQ(nthWord(c.text, c.n, c.separator), Text(c.word))
        << "'" << c.separator << "' \"" << c.text << "\" " << c.n;
    if (c.separator == ' ') {
      // A blank is the separator when none is given.
      EXPECT_EQ(wordCount(c.text), c.count) << '"' << c.text << '"';
      EXPECT_EQ(nthWord(c.text, c.n), Text(c.word)) << '"' << c.text << "\" " << c.n;
    }
  }
}

}  // namespace
}  // namespace trasbas
