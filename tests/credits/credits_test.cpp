#include "credits/credits.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "screen/colours.h"
#include "screen/screen.h"
#include "tests/support/numbered_colours.h"
#include "tests/support/screen_rows.h"

namespace trasbas {
namespace {

using support::attributeRows;
using support::textRows;
using Rows = std::vector<std::string>;
using Events = std::vector<std::string>;

constexpr uint8_t kBackground = 0x99;  // no colour table entry holds it

// Colour table entry n holds attribute n, so each cell shows the colour
// index it was drawn with: w window (7), F frame (17), s shadow (6), j text
// (10), i row 9 (9), l the label of row 11 (12), k row 20 (11).
const std::map<uint8_t, char> kLegend = {{kBackground, '.'}, {6, 's'},  {7, 'w'},  {9, 'i'},
                                         {10, 'j'},          {11, 'k'}, {12, 'l'}, {17, 'F'}};

class CreditsTest : public ::testing::Test {
 protected:
  CreditsTest() {
    fake_.install();
    colours_ = support::numberedColours(fake_);
    for (int i = 0; i < kScreenBytes; i += 2) {
      fake_.video[i] = '.';
      fake_.video[i + 1] = kBackground;
    }
  }

  // Runs the credits screen to its end, and the program's end after it, as
  // the run that shows it ends; returns the exit code.
  int run() {
    return exitCodeOf([&] {
      showCredits(videoScreen(colours_));
      return RunEnd::finished(kExitSuccess);
    });
  }

  FakePlatform fake_;
  ColourTable colours_;
};

TEST_F(CreditsTest, TheFinalScreen) {
  EXPECT_EQ(run(), 0);
  const uint8_t* video = fake_.video.data();
  EXPECT_EQ(textRows(video, 2, 1, 22, 64),
            (Rows{
                "................................................................",
                ".┌──────────────────────────────────────────────────────────┐...",
                ".│                                                          │...",
                ".│  Program: TRASBAS - database copier                      │...",
                ".│                                                          │...",
                ".│  Written and kept up by   the TRASBAS project            │...",
                ".│                                                          │...",
                ".│  Copies records from one database into another           │...",
                ".│                                                          │...",
                ".│   Credits    Design:   the TRASBAS project               │...",
                ".│              Code:     the TRASBAS project               │...",
                ".│              Testing:  the TRASBAS project               │...",
                ".│                                                          │...",
                ".│   Thank you for using TRASBAS.                           │...",
                ".│  Questions and reports go to the TRASBAS project.        │...",
                ".│                                                          │...",
                ".│                                                          │...",
                ".└──────────────────────────────────────────────────────────┘...",
                ".............................Made by the TRASBAS project........",
                "................................................................",
                "................................................................",
            }));
  EXPECT_EQ(attributeRows(video, 2, 1, 22, 64, kLegend),
            (Rows{
                "................................................................",
                ".FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF...",
                ".FwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwFss.",
                ".FwwjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjwwwwwwwwwwwwwwwwwwwwwwFss.",
                ".FwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwFss.",
                ".FwwjjjjjjjjjjjjjjjjjjjjjjwwwjjjjjjjjjjjjjjjjjjjwwwwwwwwwwwwFss.",
                ".FwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwFss.",
                ".FwwiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiwwwwwwwwwwwFss.",
                ".FwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwFss.",
                ".FwwlllllllllllljjjjjjjjjjjjjjjjjjjjjjjjjjjjjwwwwwwwwwwwwwwwFss.",
                ".FwwwwwwwwwwwwwwjjjjjjjjjjjjjjjjjjjjjjjjjjjjjwwwwwwwwwwwwwwwFss.",
                ".FwwwwwwwwwwwwwwjjjjjjjjjjjjjjjjjjjjjjjjjjjjjwwwwwwwwwwwwwwwFss.",
                ".FwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwFss.",
                ".FwwjjjjjjjjjjjjjjjjjjjjjjjjjjjjjwwwwwwwwwwwwwwwwwwwwwwwwwwwFss.",
                ".FwwjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjwwwwwwwwFss.",
                ".FwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwFss.",
                ".FwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwFss.",
                ".FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFss.",
                "..ssssssssssssssssssssssssssskkkkkkkkkkkkkkkkkkkkkkkkkkksssssss.",
                "..sssssssssssssssssssssssssssssssssssssssssssssssssssssssssssss.",
                "................................................................",
            }));
  // Nothing else on the screen changed.
  for (const std::string& row : attributeRows(video, 1, 1, 1, 80, kLegend)) {
    EXPECT_EQ(row, std::string(80, '.'));
  }
  for (const std::string& row : attributeRows(video, 1, 65, 25, 80, kLegend)) {
    EXPECT_EQ(row, std::string(16, '.'));
  }
  for (const std::string& row : attributeRows(video, 23, 1, 25, 80, kLegend)) {
    EXPECT_EQ(row, std::string(80, '.'));
  }
}

// A pause, and a tone: the speaker on at the frequency, a pause, off.
void pause(Events& events, int milliseconds) {
  events.push_back("delay " + std::to_string(milliseconds));
}
void tone(Events& events, int hertz, int milliseconds) {
  events.push_back("tone " + std::to_string(hertz));
  pause(events, milliseconds);
  events.push_back("toneOff");
}

TEST_F(CreditsTest, PausesTonesAndCursorInOrder) {
  EXPECT_EQ(run(), 0);
  Events expected = {"cursor 8224"};                          // the cursor hidden
  for (int step = 0; step < 30; ++step) pause(expected, 10);  // the window grows
  for (char c : std::string("TRASBAS - database copier")) {
    if (c != ' ') tone(expected, 500, 10);  // no tone after a blank
    pause(expected, 100);
  }
  pause(expected, 200);
  for (int i = 0; i < 19; ++i) pause(expected, 150);  // "the TRASBAS project"
  tone(expected, 1000, 50);
  for (int i = 0; i < 12; ++i) pause(expected, 180);  // " Credits    "
  pause(expected, 1200);
  tone(expected, 4000, 80);
  pause(expected, 1000);
  tone(expected, 4000, 80);
  pause(expected, 1000);
  tone(expected, 4000, 80);
  pause(expected, 1000);
  tone(expected, 5000, 80);
  tone(expected, 5000, 80);
  expected.push_back("move 24 1");
  expected.push_back("cursor 1543");  // the cursor shown again
  EXPECT_EQ(fake_.events, expected);
}

TEST_F(CreditsTest, RevealsOneCharacterAtATime) {
  // At each pause of the first reveal, row 5 from column 14 shows one more
  // character of the text.
  std::vector<std::string> shown;
  fake_.onDelay = [&](unsigned milliseconds) {
    if (milliseconds == 100) shown.push_back(textRows(fake_.video.data(), 5, 14, 5, 17)[0]);
  };
  run();
  ASSERT_GE(shown.size(), 4u);
  EXPECT_EQ((std::vector<std::string>(shown.begin(), shown.begin() + 4)),
            (std::vector<std::string>{"T   ", "TR  ", "TRA ", "TRAS"}));
}

TEST_F(CreditsTest, UsesTheColourTableOfTheRun) {
  // With the defaults the window is light grey on blue, its frame white on
  // brown, and the texts white on black.
  colours_ = ColourTable{};
  run();
  const uint8_t* video = fake_.video.data();
  const int window = ScreenImage::offset(4, 3);
  const int frame = ScreenImage::offset(3, 2);
  const int text = ScreenImage::offset(5, 5);
  EXPECT_EQ(video[window + 1], 0x17);
  EXPECT_EQ(video[frame], 0xDA);
  EXPECT_EQ(video[frame + 1], 0x6F);
  EXPECT_EQ(video[text], 'P');
  EXPECT_EQ(video[text + 1], 0x0F);
}

}  // namespace
}  // namespace trasbas
