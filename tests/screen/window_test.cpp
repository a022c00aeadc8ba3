/*
 * Draws frames, shadows and whole windows into a text screen held in memory and compares the
 * result with pictures spelled out row by row. The drawing calls get a ScreenImage over the
 * fixture's byte array, and text() and colours() read rectangles of that array back as strings.
 * Each test starts with dots on a background attribute, so a cell that no call touched shows as a
 * dot in both views. Tests that loop over cases must clear the array themselves between them. The
 * delay hook of the fake platform looks at the array while an animated openWindow is still
 * running.
 */
#include "screen/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "tests/support/numbered_colours.h"
#include "tests/support/screen_rows.h"

namespace trasbas {
namespace {

using support::attributeRows;
using support::changedCells;
using support::textRows;
using Rows = std::vector<std::string>;

using Image = std::array<uint8_t, kScreenBytes>;

constexpr uint8_t kBackground = 0x99;  // no colour table entry holds it

// Letters for the attributes the tests use: colour table entry n holds
// attribute n (see the fixture), so 'w' is the window colour 7 too.
const std::map<uint8_t, char> kLegend = {
    {kBackground, '.'}, {1, 'a'}, {4, 'd'}, {6, 's'}, {7, 'w'}, {10, 'j'}, {17, 'F'},
};

// GoogleTest builds a new fixture for each test, so neither drawn cells nor recorded platform
// events carry over from one test to the next.
class WindowTest : public ::testing::Test {
 protected:
  WindowTest() {
    fake_.install();
    colours_ = support::numberedColours(fake_);
    // Replaces the zero bytes of the initialiser, so that a border drawn with code 0 differs from
    // a cell left alone.
    clear(image_);
  }

  // Every cell a dot on the background attribute.
  static void clear(Image& image) {
    // A cell takes two bytes, the character first and its attribute after it, hence the step of 2.
    for (int i = 0; i < kScreenBytes; i += 2) {
      image[i] = '.';
      image[i + 1] = kBackground;
    }
  }

  ScreenImage target() { return ScreenImage(image_.data(), colours_); }
  Rows text(int top, int left, int bottom, int right) const {
    return textRows(image_.data(), top, left, bottom, right);
  }
  Rows colours(int top, int left, int bottom, int right) const {
    return attributeRows(image_.data(), top, left, bottom, right, kLegend);
  }

  FakePlatform fake_;
  ColourTable colours_;
  Image image_{};
};

TEST_F(WindowTest, FrameCharactersAndAttributeFollowStyleAndColour) {
  struct Case {
    int style, colour;
    Rows text;
    char attribute;
  };
  // The colour is not the attribute itself: colours 1 and 3 give a frame in attribute 7 ('w'), 4
  // and 7 one in attribute 17 ('F'). A style such as '*' serves as the border character itself.
  // The dots inside show that a frame leaves its interior alone.
  const std::vector<Case> cases = {
      {1, 1, {"┌──┐", "│..│", "└──┘"}, 'w'},
      {2, 4, {"╔══╗", "║..║", "╚══╝"}, 'F'},
      {'*', 3, {"****", "*..*", "****"}, 'w'},
      {0, 7, {"    ", " .. ", "    "}, 'F'},  // code 0 in every border cell
  };
  for (const Case& c : cases) {
    // Without this the border of the previous case would remain. The check after the loop
    // therefore sees the last case alone, whose border reads as blanks.
    clear(image_);
    // Rectangles are top, left, bottom, right, counted from 1 with both ends included: this one is
    // 3 rows by 4 columns.
    drawFrame({2, 3, 4, 6}, static_cast<uint8_t>(c.style), static_cast<uint8_t>(c.colour),
              target());
    EXPECT_EQ(text(2, 3, 4, 6), c.text) << "style " << c.style;
    const std::string border(4, c.attribute);
    const std::string side = std::string(1, c.attribute) + ".." + std::string(1, c.attribute);
    EXPECT_EQ(colours(2, 3, 4, 6), (Rows{border, side, border})) << "style " << c.style;
    // The text view shows a zero byte as a blank, so only the raw byte tells code 0 from a space.
    if (c.style == 0) {
      EXPECT_EQ(image_[ScreenImage::offset(2, 3)], 0);
    }
  }
  // Nothing outside the rectangle changed.
  EXPECT_EQ(text(1, 2, 5, 7), (Rows{"......", ".    .", ". .. .", ".    .", "......"}));
}

TEST_F(WindowTest, ThinFramesHaveNoCorners) {
  // One row: the end cells keep their characters but take the frame
  // attribute, the cells between take the horizontal line.
  drawFrame({2, 3, 2, 7}, 2, 1, target());
  // The dots in columns 3 and 7 are the old characters of the end cells; their attribute in the
  // next check tells them from the untouched cells 2 and 8.
  EXPECT_EQ(text(2, 2, 2, 8), Rows{"..═══.."});
  EXPECT_EQ(colours(2, 2, 2, 8), Rows{".wwwww."});
  // One column: the vertical line between the end cells.
  drawFrame({4, 3, 7, 3}, 1, 4, target());
  EXPECT_EQ(text(4, 3, 7, 3), (Rows{".", "│", "│", "."}));
  EXPECT_EQ(colours(4, 3, 7, 3), (Rows{"F", "F", "F", "F"}));
  // One cell.
  drawFrame({9, 9, 9, 9}, 1, 1, target());
  EXPECT_EQ(text(9, 9, 9, 9), Rows{"."});
  EXPECT_EQ(colours(9, 8, 9, 10), Rows{".w."});
}

TEST_F(WindowTest, ShadowsShadeOnlyAttributes) {
  // The first shadow falls on columns 4 to 8 of this row, so "defgh" must keep its letters while
  // its attribute goes from 10 to 6.
  writeAt(5, 1, "abcdefghij", 10, target());
  drawShadow({2, 3, 4, 6}, kShadowLowerRight, target());
  drawShadow({2, 13, 4, 16}, kShadowLowerLeft, target());
  EXPECT_EQ(text(5, 1, 5, 10), Rows{"abcdefghij"});
  // Lower right: columns 7 and 8 of rows 3 to 6, rows 5 and 6 from column 4.
  // Lower left: columns 11 and 12 of rows 3 to 6, rows 5 and 6 from column
  // 13 to 15.
  EXPECT_EQ(colours(1, 1, 7, 18), (Rows{
                                      "..................",
                                      "..................",
                                      "......ss..ss......",
                                      "......ss..ss......",
                                      "jjjsssssjjsssss...",
                                      "...sssss..sssss...",
                                      "..................",
                                  }));
}

TEST_F(WindowTest, AShadowThatDoesNotFitIsLeftOutWhole) {
  struct Case {
    int top, left, bottom, right, type;
    bool drawn;
  };
  // A shadow reaches two rows below and two columns beside its rectangle: bottom 23 needs row 25,
  // right 78 needs column 80 and left 3 needs column 1. One step further and nothing is drawn.
  // Types 0 and 3 draw no shadow at all.
  const std::vector<Case> cases = {
      {20, 10, 23, 20, kShadowLowerRight, true},
      {20, 10, 24, 20, kShadowLowerRight, false},
      {20, 10, 25, 20, kShadowLowerRight, false},
      {5, 60, 10, 78, kShadowLowerRight, true},
      {5, 60, 10, 79, kShadowLowerRight, false},
      {5, 60, 10, 80, kShadowLowerRight, false},
      {20, 10, 23, 20, kShadowLowerLeft, true},
      {20, 10, 24, 20, kShadowLowerLeft, false},
      {5, 3, 10, 20, kShadowLowerLeft, true},
      {5, 2, 10, 20, kShadowLowerLeft, false},
      {5, 1, 10, 20, kShadowLowerLeft, false},
      {5, 10, 10, 20, 0, false},
      {5, 10, 10, 20, 3, false},
  };
  for (const Case& c : cases) {
    clear(image_);
    const Image before = image_;
    drawShadow({static_cast<uint8_t>(c.top), static_cast<uint8_t>(c.left),
                static_cast<uint8_t>(c.bottom), static_cast<uint8_t>(c.right)},
               static_cast<uint8_t>(c.type), target());
    const auto changed = changedCells(before.data(), image_.data());
    // For the first case the height is 4 and the width 11, which gives 2 * (4 + 11) = 30 shaded
    // cells.
    const int height = c.bottom - c.top + 1;
    const int width = c.right - c.left + 1;
    // Two columns beside, from the second row to two rows below, and two rows
    // below, one column less than wide: 2 * (height + 1) + 2 * (width - 1).
    const size_t shaded = 2 * static_cast<size_t>(height + width);
    EXPECT_EQ(changed.size(), c.drawn ? shaded : 0u)
        << c.top << "," << c.left << " to " << c.bottom << "," << c.right << " type " << c.type;
  }
}

TEST_F(WindowTest, OpenWindowBlanksAndBoxes) {
  openWindow({2, 3, 5, 8}, kDoubleFrame, kShadowLowerRight, 7, 0, target());
  EXPECT_EQ(text(1, 2, 8, 11), (Rows{
                                   "..........",
                                   ".╔════╗...",
                                   ".║    ║...",
                                   ".║    ║...",
                                   ".╚════╝...",
                                   "..........",
                                   "..........",
                                   "..........",
                               }));
  EXPECT_EQ(colours(1, 2, 8, 11), (Rows{
                                      "..........",
                                      ".FFFFFF...",
                                      ".FwwwwFss.",
                                      ".FwwwwFss.",
                                      ".FFFFFFss.",
                                      "..sssssss.",
                                      "..sssssss.",
                                      "..........",
                                  }));
  // The delay argument 0 draws the window at once, without a single call of the platform's delay.
  EXPECT_TRUE(fake_.events.empty());
}

TEST_F(WindowTest, TheAnimationGrowsFromTheCentreAndEndsLikeTheStillWindow) {
  struct Case {
    int top, left, bottom, right;
    int steps;
  };
  // The step counts fit a start cell at top + height / 2 - 1 and left + width / 2 - 1, and one
  // step per cell to the farthest edge. Columns 2 to 61 start at 2 + 30 - 1 = 31, and 61 - 31
  // makes 30 steps.
  const std::vector<Case> cases = {
      {3, 2, 19, 61, 30},   {10, 5, 20, 60, 28},
      {18, 24, 22, 54, 16}, {5, 10, 6, 11, 1},  // the start cell is the top left corner already
      {5, 10, 5, 20, 6},                        // one row high: the start cell lies above it
      {5, 10, 12, 10, 4},                       // one column wide: the start cell lies left of it
  };
  for (const Case& c : cases) {
    const auto t = static_cast<uint8_t>(c.top);
    const auto l = static_cast<uint8_t>(c.left);
    const auto b = static_cast<uint8_t>(c.bottom);
    const auto r = static_cast<uint8_t>(c.right);
    clear(image_);
    openWindow({t, l, b, r}, kSingleFrame, kShadowLowerRight, 7, 0, target());
    // A copy of the window drawn without delay, the reference for the animated one, which has to
    // start again from a cleared image.
    const Image still = image_;

    clear(image_);
    fake_.events.clear();
    bool outside = false;
    fake_.onDelay = [&](unsigned) {
      // Each step draws within the target rectangle only.
      for (int row = 1; row <= kScreenRows; ++row) {
        for (int column = 1; column <= kScreenColumns; ++column) {
          const bool inside =
              row >= c.top && row <= c.bottom && column >= c.left && column <= c.right;
          // Only characters are compared; a shadow changes attributes alone and would not count
          // here.
          if (!inside && image_[ScreenImage::offset(row, column)] != '.') outside = true;
        }
      }
    };
    openWindow({t, l, b, r}, kSingleFrame, kShadowLowerRight, 7, 10, target());
    // The hook refers to locals of this loop pass, so it must go before they do.
    fake_.onDelay = nullptr;
    // Comparing the whole list checks the number of steps, the length of each delay and that no
    // other event was recorded.
    EXPECT_EQ(fake_.events, std::vector<std::string>(static_cast<size_t>(c.steps), "delay 10"))
        << c.top << "," << c.left << " to " << c.bottom << "," << c.right;
    EXPECT_FALSE(outside);
    EXPECT_TRUE(image_ == still) << c.top << "," << c.left << " to " << c.bottom << "," << c.right;
  }
}

TEST_F(WindowTest, TheCreditsWindowFirstDrawsRowsNineToElevenColumnsThirtyToThirtyTwo) {
  std::vector<Rows> frames;
  fake_.onDelay = [&](unsigned) {
    // The hook runs at every delay, but only the first picture is kept, with a margin of one cell
    // around the expected frame.
    if (frames.empty()) frames.push_back(text(8, 29, 12, 33));
  };
  openWindow({3, 2, 19, 61}, kSingleFrame, kShadowLowerRight, 7, 10, target());
  // Stops the test if no delay came, since frames[0] would then not exist.
  ASSERT_EQ(frames.size(), 1u);
  // The dot in the middle shows that the first step draws a border without blanking the cell
  // inside it.
  EXPECT_EQ(frames[0], (Rows{
                           ".....",
                           ".┌─┐.",
                           ".│.│.",
                           ".└─┘.",
                           ".....",
                       }));
}

}  // namespace
}  // namespace trasbas
