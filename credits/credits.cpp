#include "credits/credits.h"

#include <array>
#include <string_view>

#include "credits/banner.h"
#include "platform/platform.h"
#include "platform/text_ops.h"
#include "screen/screen.h"
#include "screen/window.h"

namespace trasbas {

namespace {

using namespace std::string_view_literals;

// The scrambled credits texts as stored (scrambleText of the readable text
// with the key beside it), in their order on the screen. The makers' name
// after "Made by " is the banner's.
enum CreditsText {
  kProgramLabel,
  kProgramTitle,
  kCreditsHeading,
  kDesignLine,
  kCodeLine,
  kTestingLine,
  kThanks,
  kQuestions,
  kMadeBy,
};
constexpr std::array<StoredText, 9> kStoredCredits = {{
    // kProgramLabel: "Program:"
    {"\x8C\xA2\xC4\xC1\xB9\xC4\xB3\xBF"sv, 41},
    // kProgramTitle: "TRASBAS - database copier"
    {"\x98\x7A\x78\x67\x79\x68\x67\x79\x46\x53\x46\x8A\x87\x9A\x87\x88\x87\x99\x8B\x46\x89\x95\x96"
     "\x8F\x8B"sv,
     19},
    // kCreditsHeading: " Credits    "
    {"\xB2\xB2\xD5\x04\xF7\xF6\xFB\x06\x05\xB2\xB2\xB2"sv, 73},
    // kDesignLine: "Design:   the TRASBAS project"
    {"\xAE\x7E\x9F\xAD\xA3\xA1\xA8\x74\x5A\x5A\x5A\xAE\xA2\x9F\x5A\x8E\x8C\x7B\x8D\x7C\x7B\x8D\x5A"
     "\xAA\xAC\xA9\xA4\x9F\x9D"sv,
     29},
    // kCodeLine: "Code:     the TRASBAS project"
    {"\x24\xF3\x1F\x14\x15\xEA\xD0\xD0\xD0\xD0\xD0\x24\x18\x15\xD0\x04\x02\xF1\x03\xF2\xF1\x03\xD0"
     "\x20\x22\x1F\x1A\x15\x13"sv,
     88},
    // kTestingLine: "Testing:  the TRASBAS project"
    {"\xDC\xBC\xCD\xDB\xDC\xD1\xD6\xCF\xA2\x88\x88\xDC\xD0\xCD\x88\xBC\xBA\xA9\xBB\xAA\xA9\xBB\x88"
     "\xD8\xDA\xD7\xD2\xCD\xCB"sv,
     52},
    // kThanks: "Thank you for using TRASBAS."
    {"\x04\x2A\x3E\x37\x44\x41\xF6\x4F\x45\x4B\xF6\x3C\x45\x48\xF6\x4B\x49\x3F\x44\x3D\xF6\x2A\x28"
     "\x17\x29\x18\x17\x29"sv,
     107},
    // kQuestions: "Questions and reports go to the TRASBAS project."
    {"\x4A\x6D\x91\x81\x8F\x90\x85\x8B\x8A\x8F\x3C\x7D\x8A\x80\x3C\x8E\x81\x8C\x8B\x8E\x90\x8F\x3C"
     "\x83\x8B\x3C\x90\x8B\x3C\x90\x84\x81\x3C\x70\x6E\x5D\x6F\x5E\x5D\x6F\x3C\x8C\x8E\x8B\x86\x81"
     "\x7F\x90"sv,
     14},
    // kMadeBy: "Made by "
    {"\xA4\xD1\xE5\xE8\xE9\xA4\xE6\xFD"sv, 66},
}};

// The credits texts held plain.
constexpr std::string_view kKeptUpBy = "Written and kept up by";
constexpr std::string_view kKeepers = "the TRASBAS project";
constexpr std::string_view kWhatItDoes = "Copies records from one database into another";

// The window and the colour indexes of its texts.
constexpr Rectangle kWindow{3, 2, 19, 61};
constexpr uint16_t kWindowStepMilliseconds = 10;
constexpr uint8_t kWindowColour = 7;
constexpr uint8_t kTextColour = 10;
constexpr uint8_t kQuietColour = 9;    // row 9
constexpr uint8_t kRevealColour = 12;  // the label revealed in row 11
constexpr uint8_t kMakersColour = 11;  // row 20, over the shadow

// The readable form of a credits text.
Text credit(CreditsText text) { return readable(kStoredCredits[text]); }

void tone(unsigned hertz, unsigned milliseconds) {
  toneOn(hertz);
  delayMilliseconds(milliseconds);
  toneOff();
}

// Writes the text one character at a time, character i at column
// (column - 1 + i), each followed by afterEach(character).
template <typename AfterEach>
void reveal(uint8_t row, uint8_t column, const Text& text, uint8_t colour, ScreenImage screen,
            AfterEach afterEach) {
  for (int i = 1; i <= text.length(); ++i) {
    writeAt(row, static_cast<uint8_t>(column - 1 + i),
            Text::ofChar(static_cast<char>(text.atPosition(i))), colour, screen);
    afterEach(text.atPosition(i));
  }
}

}  // namespace

void showCredits(ScreenImage screen) {
  cursorOff();
  openWindow(kWindow, kSingleFrame, kShadowLowerRight, kWindowColour, kWindowStepMilliseconds,
             screen);

  writeAt(5, 5, credit(kProgramLabel) + spaces(1), kTextColour, screen);
  reveal(5, 14, credit(kProgramTitle), kTextColour, screen, [](uint8_t c) {
    if (c != ' ') tone(500, 10);
    delayMilliseconds(100);
  });

  writeAt(7, 5, Text(kKeptUpBy), kTextColour, screen);
  delayMilliseconds(200);
  reveal(7, 30, Text(kKeepers), kTextColour, screen, [](uint8_t) { delayMilliseconds(150); });
  tone(1000, 50);

  writeAt(9, 5, Text(kWhatItDoes), kQuietColour, screen);
  reveal(11, 5, credit(kCreditsHeading), kRevealColour, screen,
         [](uint8_t) { delayMilliseconds(180); });
  delayMilliseconds(1200);
  tone(4000, 80);

  writeAt(11, 17, credit(kDesignLine), kTextColour, screen);
  delayMilliseconds(1000);
  tone(4000, 80);
  writeAt(12, 17, credit(kCodeLine), kTextColour, screen);
  delayMilliseconds(1000);
  tone(4000, 80);
  writeAt(13, 17, credit(kTestingLine), kTextColour, screen);
  delayMilliseconds(1000);
  tone(5000, 80);

  writeAt(15, 5, spaces(1) + credit(kThanks), kTextColour, screen);
  writeAt(16, 5, credit(kQuestions), kTextColour, screen);
  writeAt(20, 30, credit(kMadeBy) + readable(bannerText(BannerText::kMakers)), kMakersColour,
          screen);
  tone(5000, 80);

  placeCursor(24, 1);
  cursorOn();
}

}  // namespace trasbas
