/*
 * Checks a model of the terminal's cursor that is kept up to date from the bytes written. A
 * reported position or a move sets the place, follow() then advances it byte by byte, and the
 * lowest row written in is tracked beside it. Without setSize() the tests count on 25 rows of 80
 * columns.
 */
#include "platform/terminal_cursor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trasbas {
namespace {

TEST(TerminalCursorTest, FollowsTheBytesWrittenAtIt) {
  struct Case {
    std::string name;
    int startRow, startColumn;
    std::string bytes;
    int row, column, lowestRow;
  };
  const std::string line80(80, 'x');
  // Column 81 stands for the pending wrap: row 1 is full, and the cursor goes on only with the
  // next character, so "y" lands at 2,1 and leaves column 2. A lowest row of 0 means that no
  // character took a cell.
  const std::vector<Case> cases = {
      {"characters take a cell each", 3, 1, "abc", 3, 4, 3},
      {"a full row leaves the wrap pending", 1, 1, line80, 1, 81, 1},
      {"the next character wraps", 1, 1, line80 + "y", 2, 2, 2},
      {"a line end after a full row is one line end", 1, 1, line80 + "\n", 2, 1, 1},
      {"a line end goes to the next row", 4, 7, "\n", 5, 1, 0},
      {"carriage return", 4, 7, "\r", 4, 1, 0},
      {"backspace", 4, 7, "\b", 4, 6, 0},
      {"backspace at the left edge stays", 4, 1, "\b", 4, 1, 0},
      {"backspace in the pending wrap", 1, 1, line80 + "\b", 1, 79, 1},
      {"tab to the next stop", 2, 1, "\t", 2, 9, 0},
      {"tab from a stop", 2, 9, "\t", 2, 17, 0},
      {"tab stops at the last column", 2, 75, "\t", 2, 80, 0},
      {"a UTF-8 character takes one cell", 2, 1, "\xe2\x95\x94\xc3\xa9", 2, 3, 2},
      {"other control bytes take none", 2, 1, "\x07\x1b", 2, 1, 0},
      {"lines written then left", 2, 1, "ab\ncd\n\n", 5, 1, 3},
  };
  for (const Case& c : cases) {
    TerminalCursor cursor;
    cursor.positionReported(c.startRow, c.startColumn);
    cursor.follow(c.bytes);
    EXPECT_EQ(cursor.row(), c.row) << c.name;
    EXPECT_EQ(cursor.column(), c.column) << c.name;
    EXPECT_EQ(cursor.lowestRow(), c.lowestRow) << c.name;
  }
}

TEST(TerminalCursorTest, ALineEndOnTheBottomRowScrollsWhatWasWrittenUp) {
  TerminalCursor cursor;
  cursor.positionReported(23, 1);
  cursor.follow("a\nb\nc");
  EXPECT_EQ(cursor.row(), 25);
  EXPECT_EQ(cursor.lowestRow(), 25);
  // Both line ends come on row 25, so the screen scrolls twice and the row with "c" moves from 25
  // to 23.
  cursor.follow("\n\n");
  EXPECT_EQ(cursor.row(), 25);
  EXPECT_EQ(cursor.column(), 1);
  EXPECT_EQ(cursor.lowestRow(), 23);
  // Wrapping on the bottom row scrolls too.
  cursor.follow(std::string(81, 'x'));
  // 80 characters fill row 25; the 81st scrolls and lands in column 1.
  EXPECT_EQ(cursor.row(), 25);
  EXPECT_EQ(cursor.column(), 2);
  EXPECT_EQ(cursor.lowestRow(), 25);
}

TEST(TerminalCursorTest, PositionsStayInsideTheTerminal) {
  TerminalCursor cursor;
  cursor.setSize(10, 40);
  // Setting the size gives no position yet.
  EXPECT_FALSE(cursor.known());
  cursor.positionReported(30, 100);
  EXPECT_TRUE(cursor.known());
  EXPECT_EQ(cursor.row(), 10);
  EXPECT_EQ(cursor.column(), 40);
  cursor.positionReported(0, -3);
  EXPECT_EQ(cursor.row(), 1);
  EXPECT_EQ(cursor.column(), 1);
  cursor.moveTo(12, 80);
  EXPECT_EQ(cursor.row(), 10);
  EXPECT_EQ(cursor.column(), 40);
  cursor.moveTo(3, 5);
  EXPECT_EQ(cursor.row(), 3);
  EXPECT_EQ(cursor.column(), 5);
  // The narrower terminal wraps at its own width.
  cursor.follow(std::string(37, 'x'));
  // From column 5, 36 characters reach column 40 and the 37th goes to 4,1.
  EXPECT_EQ(cursor.row(), 4);
  EXPECT_EQ(cursor.column(), 2);
}

TEST(TerminalCursorTest, ADrawingMarksItsRowsAsWritten) {
  TerminalCursor cursor;
  cursor.positionReported(2, 1);
  cursor.markRowWritten(20);
  cursor.markRowWritten(7);
  EXPECT_EQ(cursor.lowestRow(), 20);
  cursor.follow("x");
  EXPECT_EQ(cursor.lowestRow(), 20);
}

TEST(TerminalCursorTest, TellsWhetherTheOutputEndsALine) {
  TerminalCursor cursor;
  EXPECT_TRUE(cursor.outputEndsLine());
  cursor.follow("OK");
  EXPECT_FALSE(cursor.outputEndsLine());
  cursor.follow("");
  EXPECT_FALSE(cursor.outputEndsLine());
  cursor.follow("\n");
  EXPECT_TRUE(cursor.outputEndsLine());
  // A carriage return goes to column 1 but does not end the line.
  cursor.follow("\r");
  EXPECT_FALSE(cursor.outputEndsLine());
}

}  // namespace
}  // namespace trasbas
