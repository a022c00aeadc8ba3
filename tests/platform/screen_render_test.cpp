#include "platform/screen_render.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/screen_cells.h"

namespace trasbas {
namespace {

using Image = std::array<uint8_t, kScreenBytes>;

Image blankImage(uint8_t attribute = 0x07) {
  Image image{};
  for (int i = 0; i < kScreenBytes; i += 2) {
    image[i] = ' ';
    image[i + 1] = attribute;
  }
  return image;
}

void put(Image& image, int row, int column, uint8_t character, uint8_t attribute) {
  const int at = ScreenCells::offset(row, column);
  image[at] = character;
  image[at + 1] = attribute;
}

TEST(ScreenRenderTest, AttributeEscapeMapsTheAdapterColoursToAnsi) {
  struct Case {
    uint8_t attribute;
    const char* escape;
  };
  const Case cases[] = {
      {0x07, "\x1b[0;37;40m"},    // light grey on black
      {0x17, "\x1b[0;37;44m"},    // light grey on blue
      {0x62, "\x1b[0;32;43m"},    // green on brown
      {0x3B, "\x1b[0;96;46m"},    // light cyan on cyan
      {0x2F, "\x1b[0;97;42m"},    // white on green
      {0x79, "\x1b[0;94;47m"},    // light blue on light grey
      {0x06, "\x1b[0;33;40m"},    // brown on black
      {0x71, "\x1b[0;34;47m"},    // blue on light grey
      {0x47, "\x1b[0;37;41m"},    // light grey on red
      {0x00, "\x1b[0;30;40m"},    // black on black
      {0x8B, "\x1b[0;96;40;5m"},  // light cyan on black, blinking
      {0x9D, "\x1b[0;95;44;5m"},  // light magenta on blue, blinking
      {0x6E, "\x1b[0;93;43m"},    // yellow on brown
      {0x08, "\x1b[0;90;40m"},    // dark grey
      {0x5C, "\x1b[0;91;45m"},    // light red on magenta
      {0xF0, "\x1b[0;30;47;5m"},  // black on light grey, blinking
  };
  for (const Case& c : cases) {
    EXPECT_EQ(attributeEscape(c.attribute), c.escape) << int{c.attribute};
  }
}

TEST(ScreenRenderTest, RendersOnlyChangedCellsWithSgrWhereTheAttributeChanges) {
  const Image shown = blankImage();
  Image image = shown;
  EXPECT_EQ(renderChanges(shown.data(), image.data()), "");

  put(image, 3, 10, 0xC9, 0x6F);
  put(image, 3, 11, 0xCD, 0x6F);
  put(image, 3, 12, 'A', 0x17);
  put(image, 3, 20, 'B', 0x17);  // a second run on the row, same attribute
  put(image, 25, 80, 0xBC, 0x17);
  EXPECT_EQ(renderChanges(shown.data(), image.data()),
            "\x1b[3;10H\x1b[0;97;43m╔═\x1b[0;37;44mA"
            "\x1b[3;20HB"
            "\x1b[25;80H╝"
            "\x1b[0m");

  // A cell whose attribute alone changed is drawn again.
  Image recoloured = image;
  put(recoloured, 3, 20, 'B', 0x8B);
  EXPECT_EQ(renderChanges(image.data(), recoloured.data()), "\x1b[3;20H\x1b[0;96;40;5mB\x1b[0m");

  // Rows the terminal does not have are left out.
  EXPECT_EQ(renderChanges(shown.data(), image.data(), 24),
            "\x1b[3;10H\x1b[0;97;43m╔═\x1b[0;37;44mA\x1b[3;20HB\x1b[0m");
}

// Without colours (NO_COLOR) the same cells are drawn, with no SGR sequence
// at all, not even the closing reset.
TEST(ScreenRenderTest, WithoutColoursNoAttributeIsWritten) {
  const Image shown = blankImage();
  Image image = shown;
  put(image, 3, 10, 0xC9, 0x6F);
  put(image, 3, 11, 0xCD, 0x6F);
  put(image, 3, 12, 'A', 0x17);
  put(image, 3, 20, 'B', 0x8B);
  put(image, 25, 80, 0xBC, 0x17);
  const ScreenChanges plain =
      screenChanges(shown.data(), image.data(), kScreenRows, nullptr, false);
  EXPECT_EQ(plain.drawing, "\x1b[3;10H╔═A\x1b[3;20HB\x1b[25;80H╝");
  EXPECT_EQ(plain.lowestRow, 25);
  EXPECT_EQ(screenChanges(shown.data(), shown.data(), kScreenRows, nullptr, false).drawing, "");
}

// The lowest row drawn in, which the console keeps its cursor below.
TEST(ScreenRenderTest, ScreenChangesNameTheLowestRowDrawnIn) {
  struct Case {
    std::vector<std::pair<int, int>> changed;  // (row, column)
    int rows;
    int lowestRow;
  };
  const std::vector<Case> cases = {
      {{}, kScreenRows, 0},
      {{{1, 1}}, kScreenRows, 1},
      {{{3, 10}, {12, 80}, {7, 1}}, kScreenRows, 12},
      {{{25, 80}}, kScreenRows, 25},
      {{{4, 4}, {25, 1}}, 24, 4},  // a row the terminal does not have is not drawn
      {{{25, 1}}, 24, 0},
  };
  const Image shown = blankImage();
  for (const Case& c : cases) {
    Image image = shown;
    for (const auto& [row, column] : c.changed) put(image, row, column, 'x', 0x07);
    const ScreenChanges changes = screenChanges(shown.data(), image.data(), c.rows);
    EXPECT_EQ(changes.lowestRow, c.lowestRow) << c.lowestRow;
    EXPECT_EQ(changes.drawing, renderChanges(shown.data(), image.data(), c.rows));
  }
  EXPECT_EQ(screenChanges(nullptr, shown.data()).lowestRow, kScreenRows);
}

TEST(ScreenRenderTest, CursorPositionEscape) {
  EXPECT_EQ(cursorPositionEscape(1, 1), "\x1b[1;1H");
  EXPECT_EQ(cursorPositionEscape(25, 80), "\x1b[25;80H");
  EXPECT_EQ(cursorPositionEscape(40, 132), "\x1b[40;132H");
}

TEST(ScreenRenderTest, WithoutAShownImageEveryCellIsDrawn) {
  Image image = blankImage(0x17);
  put(image, 1, 1, 0x00, 0x17);  // code 0 shows as a blank
  const std::string all = renderChanges(nullptr, image.data());
  std::string expected;
  for (int row = 1; row <= kScreenRows; ++row) {
    expected += "\x1b[" + std::to_string(row) + ";1H";
    if (row == 1) expected += "\x1b[0;37;44m";
    expected += std::string(kScreenColumns, ' ');
  }
  expected += "\x1b[0m";
  EXPECT_EQ(all, expected);
}

TEST(ScreenRenderTest, ScreenAsTextIs25RowsWithoutTrailingBlanks) {
  Image image = blankImage();
  put(image, 1, 1, 0xDA, 0x17);
  put(image, 1, 2, 0xC4, 0x17);
  put(image, 1, 3, 0xBF, 0x17);
  put(image, 2, 80, 'x', 0x07);
  put(image, 3, 5, 0x00, 0x07);  // code 0 is a blank, also at the end of a row
  put(image, 25, 2, 0x82, 0x07);
  std::string expected = "┌─┐\n" + std::string(79, ' ') + "x\n";
  for (int row = 3; row <= 24; ++row) expected += "\n";
  expected += " é\n";
  EXPECT_EQ(screenAsText(image.data()), expected);
}

}  // namespace
}  // namespace trasbas
