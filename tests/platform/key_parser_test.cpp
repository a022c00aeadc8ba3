#include "platform/key_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trasbas {
namespace {

using Keys = std::vector<int>;

// The keys of the bytes, with a pause (flush) after all of them.
Keys keysOf(const std::string& bytes, KeyParser& parser) {
  for (char c : bytes) parser.feed(static_cast<uint8_t>(c));
  parser.flush();
  Keys keys;
  while (parser.hasKey()) keys.push_back(parser.takeKey());
  return keys;
}

TEST(KeyParserTest, EscapeSequencesBecomeCodeZeroAndTheScanCode) {
  struct Case {
    std::string bytes;
    Keys keys;
  };
  const std::vector<Case> cases = {
      {"s", {'s'}},
      {"\r", {13}},
      {"\x7f", {8}},  // the terminal's Backspace
      {"\x03", {3}},
      {"\x1b[A", {0, 72}},
      {"\x1b[B", {0, 80}},
      {"\x1b[C", {0, 77}},
      {"\x1b[D", {0, 75}},
      {"\x1bOA", {0, 72}},
      {"\x1bOB", {0, 80}},
      {"\x1bOC", {0, 77}},
      {"\x1bOD", {0, 75}},
      {"\x1b[1;5A", {0, 72}},  // with a modifier
      {"\x1b[H", {0, 71}},
      {"\x1b[F", {0, 79}},
      {"\x1bOH", {0, 71}},
      {"\x1bOF", {0, 79}},
      {"\x1b[1~", {0, 71}},
      {"\x1b[7~", {0, 71}},
      {"\x1b[4~", {0, 79}},
      {"\x1b[8~", {0, 79}},
      {"\x1b[5~", {0, 73}},
      {"\x1b[6~", {0, 81}},
      {"\x1b[2~", {0, 82}},
      {"\x1b[3~", {0, 83}},
      {"\x1bOP", {0, 59}},
      {"\x1bOQ", {0, 60}},
      {"\x1bOR", {0, 61}},
      {"\x1bOS", {0, 62}},
      {"\x1b[11~", {0, 59}},
      {"\x1b[15~", {0, 63}},
      {"\x1b[17~", {0, 64}},
      {"\x1b[21~", {0, 68}},
      {"\x1b[[A", {0, 59}},
      {"\x1b[[E", {0, 63}},  // F1 and F5 of the Linux console
      {"a\x1b[Bb", {'a', 0, 80, 'b'}},
      {"\x1b", {27}},  // a lone ESC is the Escape key
      {"\x1bx", {27, 'x'}},
      {"\x1b\x1b[A", {27, 0, 72}},
      {"\x1b[", {27, '['}},  // cut short: its bytes are keys
      {"\x1b[99~", {}},      // unknown sequences are no keys
      {"\x1b[?1h", {}},
      {"\x1b[Z", {}},
      {"\x1b[1\r", {13}},   // broken off by a control byte
      {"\x1b[12;40R", {}},  // a cursor position report
  };
  for (const Case& c : cases) {
    KeyParser parser;
    EXPECT_EQ(keysOf(c.bytes, parser), c.keys) << "bytes: " << c.bytes.substr(1);
  }
}

TEST(KeyParserTest, AnUnfinishedSequenceWaitsForItsRest) {
  KeyParser parser;
  parser.feed(0x1b);
  parser.feed('[');
  EXPECT_TRUE(parser.pending());
  EXPECT_FALSE(parser.hasKey());
  parser.feed('A');
  EXPECT_FALSE(parser.pending());
  ASSERT_TRUE(parser.hasKey());
  EXPECT_EQ(parser.takeKey(), 0);
  EXPECT_EQ(parser.takeKey(), 72);
  EXPECT_FALSE(parser.hasKey());
}

TEST(KeyParserTest, PicksOutTheCursorPositionReport) {
  KeyParser parser;
  EXPECT_EQ(keysOf("x\x1b[12;40Ry", parser), (Keys{'x', 'y'}));
  EXPECT_EQ(parser.positionReport(), (CursorPosition{12, 40}));
}

}  // namespace
}  // namespace trasbas
