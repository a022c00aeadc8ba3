/*
 * Checks how a row and column, both counted from 1, turn into a byte offset in the screen image,
 * and how a whole image is filled, copied and compared. A cell takes two bytes, character first
 * and attribute second, and the rows follow each other without gaps.
 */
#include "platform/screen_cells.h"

#include <gtest/gtest.h>

namespace trasbas {
namespace {

TEST(ScreenCellsTest, EachCellHasItsTwoBytesRowByRow) {
  struct Case {
    int row, column;
    bool onScreen;
    int offset;
  };
  const Case cases[] = {
      {1, 1, true, 0},      {1, 2, true, 2},      {1, 80, true, 158}, {2, 1, true, 160},
      {13, 41, true, 2000}, {25, 80, true, 3998}, {0, 1, false, 0},   {1, 0, false, 0},
      {26, 1, false, 0},    {1, 81, false, 0},    {-1, -1, false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScreenCells::onScreen(c.row, c.column), c.onScreen) << c.row << "," << c.column;
    if (c.onScreen) {
      EXPECT_EQ(ScreenCells::offset(c.row, c.column), c.offset) << c.row << "," << c.column;
    }
  }
  EXPECT_EQ(ScreenCells::offset(kScreenRows, kScreenColumns) + ScreenCells::kCellBytes,
            kScreenBytes);
}

TEST(ScreenCellsTest, FillsEveryCellAndComparesByteWise) {
  ScreenCells cells;
  EXPECT_EQ(cells[0], 0);
  EXPECT_EQ(cells[kScreenBytes - 1], 0);
  cells.fill(' ', 0x07);
  for (int i = 0; i < kScreenBytes; i += 2) {
    ASSERT_EQ(cells[i], ' ') << i;
    ASSERT_EQ(cells[i + 1], 0x07) << i;
  }
  ScreenCells other = cells;
  EXPECT_TRUE(other == cells);
  // Offset 3998 + 1 is the last byte of the image, so a comparison that looked at characters only
  // would miss this change.
  other[ScreenCells::offset(25, 80) + 1] = 0x17;
  EXPECT_FALSE(other == cells);
  EXPECT_EQ(other.data()[kScreenBytes - 1], 0x17);
}

}  // namespace
}  // namespace trasbas
