/*
 * Checks drawing into a screen image, and the cursor's shape and place. Most drawing goes to the
 * private image_, and changes() lists the cells that differ from the all-zero before_, as row,
 * column, character and attribute. With the numbered colours, entry 10 gives attribute 10, so the
 * expected lists show the colour numbers passed in. Cursor calls are checked by the events they
 * leave in the fake platform.
 */
#include "screen/screen.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "tests/support/numbered_colours.h"
#include "tests/support/screen_rows.h"

namespace trasbas {
namespace {

using namespace std::string_literals;
using support::changedCells;
using Cells = std::vector<std::string>;

class ScreenTest : public ::testing::Test {
 protected:
  ScreenTest() {
    fake_.install();
    colours_ = support::numberedColours(fake_);
    image_.fill(0);
  }

  Cells changes() const { return changedCells(before_.data(), image_.data()); }
  ScreenImage target() { return ScreenImage(image_.data(), colours_); }

  FakePlatform fake_;
  ColourTable colours_;
  std::array<uint8_t, kScreenBytes> image_{};
  const std::array<uint8_t, kScreenBytes> before_{};
};

TEST_F(ScreenTest, WriteAtWrapsAtTheRightMarginAndStopsAtCodeZero) {
  struct Case {
    int row, column;
    std::string text;
    int colour;
    Cells cells;
  };
  // In the last case one "w" fits on row 24 and 80 on row 25, so the 82nd is dropped.
  const std::vector<Case> cases = {
      {1, 79, "ABC", 10, {"1,79 A/10", "1,80 B/10", "2,1 C/10"}},
      {5, 10, "AB\0D"s, 12, {"5,10 A/12", "5,11 B/12"}},
      {5, 10, "\0AB"s, 12, {}},
      {7, 7, "", 10, {}},
      {25, 79, "XYZ", 9, {"25,79 X/9", "25,80 Y/9"}},  // no row 26, and nothing scrolls
      {3, 1, "\xC9\xCD\xBB", 17, {"3,1 ╔/17", "3,2 ═/17", "3,3 ╗/17"}},
      {24, 80, std::string(82, 'w'), 1,
       [] {
         Cells cells = {"24,80 w/1"};
         for (int c = 1; c <= 80; ++c) cells.push_back("25," + std::to_string(c) + " w/1");
         return cells;
       }()},
  };
  for (const Case& c : cases) {
    // changes() compares with zeros, so cells left from the case before would be listed again.
    image_.fill(0);
    writeAt(static_cast<uint8_t>(c.row), static_cast<uint8_t>(c.column), Text(c.text),
            static_cast<uint8_t>(c.colour), target());
    EXPECT_EQ(changes(), c.cells) << c.row << "," << c.column << " " << c.text;
  }
}

TEST_F(ScreenTest, FillAreaSkipsCellsOffTheScreen) {
  struct Case {
    int top, left, bottom, right;
    Cells cells;
  };
  // The first area spans 3 rows by 5 columns, of which 2 by 3 are on the screen; columns 81 and 82
  // do not wrap onto the next row.
  const std::vector<Case> cases = {
      {24,
       78,
       26,
       82,
       {"24,78 ░/5", "24,79 ░/5", "24,80 ░/5", "25,78 ░/5", "25,79 ░/5", "25,80 ░/5"}},
      {2, 3, 3, 4, {"2,3 ░/5", "2,4 ░/5", "3,3 ░/5", "3,4 ░/5"}},
      {4, 4, 4, 4, {"4,4 ░/5"}},
      {5, 4, 4, 4, {}},  // top below bottom
      {4, 5, 4, 4, {}},  // left right of right
  };
  for (const Case& c : cases) {
    image_.fill(0);
    fillArea({static_cast<uint8_t>(c.top), static_cast<uint8_t>(c.left),
              static_cast<uint8_t>(c.bottom), static_cast<uint8_t>(c.right)},
             5, 0xB0, target());
    EXPECT_EQ(changes(), c.cells) << c.top << "," << c.left << " to " << c.bottom << "," << c.right;
  }
}

TEST_F(ScreenTest, DrawingOnTheVideoScreenTellsThePlatform) {
  writeAt(1, 1, "A", 10, target());
  fillArea({1, 1, 2, 2}, 10, 'x', target());
  EXPECT_EQ(fake_.videoChanges, 0);  // a private image is nobody's business

  writeAt(1, 1, "A", 10, videoScreen(colours_));
  EXPECT_EQ(fake_.videoChanges, 1);
  EXPECT_EQ(fake_.video[0], 'A');
  EXPECT_EQ(fake_.video[1], 10);
}

TEST_F(ScreenTest, CursorShapeFollowsTheVideoModeAtEachCall) {
  // The mode changes between the calls, so a shape remembered from the first would show as 3085
  // twice. The events are decimal: 3085 is 0x0C0D, 1543 is 0x0607, and 8224 for the cursor
  // switched off is 0x2020.
  fake_.modeByte = 7;
  cursorOn();
  fake_.modeByte = 3;
  cursorOn();
  cursorOff();
  EXPECT_EQ(fake_.events, (std::vector<std::string>{"cursor 3085", "cursor 1543", "cursor 8224"}));
  EXPECT_EQ(cursorShape(7), 0x0C0D);
  EXPECT_EQ(cursorShape(0), 0x0607);
}

TEST_F(ScreenTest, PlaceCursorCarriesColumnsOntoTheFollowingRows) {
  struct Case {
    int row, column;
    std::string move;  // the event, or "" when the cursor stays
  };
  // Column 170 is two rows of 80 and 10 more, so row 5 becomes 7 and the column 10. From 25,81 the
  // carry would lead to row 26, so the cursor stays, as it does for a row or column of 0.
  const std::vector<Case> cases = {
      {5, 170, "move 7 10"}, {1, 80, "move 1 80"}, {1, 81, "move 2 1"}, {24, 1, "move 24 1"},
      {25, 81, ""},          {26, 1, ""},          {0, 5, ""},          {3, 0, ""},
  };
  for (const Case& c : cases) {
    fake_.events.clear();
    placeCursor(static_cast<uint8_t>(c.row), static_cast<uint8_t>(c.column));
    EXPECT_EQ(fake_.events,
              c.move.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.move})
        << c.row << "," << c.column;
  }
}

}  // namespace
}  // namespace trasbas
