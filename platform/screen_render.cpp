#include "platform/screen_render.h"

#include <algorithm>
#include <array>

#include "platform/cp437.h"
#include "platform/platform.h"
#include "platform/screen_cells.h"

namespace trasbas {

namespace {

// The ANSI colour number of each of the adapter's eight base colours: the
// adapter counts blue, green, red as bits 0, 1, 2, ANSI counts red, green,
// blue, so 1 (blue) is ANSI 4 and 4 (red) is ANSI 1; 6 (brown) is ANSI 3.
constexpr std::array<int, 8> kAnsiColour = {
    0,  // black
    4,  // blue
    2,  // green
    6,  // cyan
    1,  // red
    5,  // magenta
    3,  // brown (the terminal's yellow)
    7,  // light grey (the terminal's white)
};

constexpr int kForeground = 30;
constexpr int kBrightForeground = 90;
constexpr int kBackground = 40;
constexpr int kBlink = 5;

const TerminalCharset& utf8Charset() {
  static const TerminalCharset utf8;
  return utf8;
}

// Appends ";" and the number to a control sequence. Appended piece by piece:
// the temporaries of "literal" + std::to_string() draw a false -Wrestrict
// from g++ 12 at -O3.
void appendParameter(std::string& sequence, int number) {
  sequence += ';';
  sequence += std::to_string(number);
}

}  // namespace

std::string attributeEscape(uint8_t attribute) {
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  std::string escape = "\x1b[0";
  appendParameter(
      escape, (foreground < 8 ? kForeground : kBrightForeground) + kAnsiColour[foreground & 0x07]);
  appendParameter(escape, kBackground + kAnsiColour[background]);
  if ((attribute & 0x80) != 0) appendParameter(escape, kBlink);
  escape += 'm';
  return escape;
}

std::string cursorPositionEscape(int row, int column) {
  std::string escape = "\x1b[";
  escape += std::to_string(row);
  appendParameter(escape, column);
  escape += 'H';
  return escape;
}

std::string renderChanges(const uint8_t* shown, const uint8_t* image, int rows) {
  return screenChanges(shown, image, rows).drawing;
}

ScreenChanges screenChanges(const uint8_t* shown, const uint8_t* image, int rows,
                            const TerminalCharset* charset, bool colours) {
  const TerminalCharset& characters = charset != nullptr ? *charset : utf8Charset();
  ScreenChanges changes;
  std::string& out = changes.drawing;
  int attribute = -1;  // the attribute the terminal draws in, unknown at first
  for (int row = 1; row <= std::min(rows, kScreenRows); ++row) {
    bool inRun = false;
    for (int column = 1; column <= kScreenColumns; ++column) {
      const int at = ScreenCells::offset(row, column);
      if (shown != nullptr && shown[at] == image[at] && shown[at + 1] == image[at + 1]) {
        inRun = false;
        continue;
      }
      if (!inRun) {
        out += cursorPositionEscape(row, column);
        inRun = true;
        changes.lowestRow = row;
      }
      if (colours && image[at + 1] != attribute) {
        attribute = image[at + 1];
        out += attributeEscape(image[at + 1]);
      }
      out += characters.bytes(image[at]);
    }
  }
  if (colours && !out.empty()) out += "\x1b[0m";
  return changes;
}

std::string screenAsText(const uint8_t* image, const TerminalCharset* charset) {
  const TerminalCharset& characters = charset != nullptr ? *charset : utf8Charset();
  std::string out;
  for (int row = 1; row <= kScreenRows; ++row) {
    std::string line;
    for (int column = 1; column <= kScreenColumns; ++column) {
      line += characters.bytes(image[ScreenCells::offset(row, column)]);
    }
    line.erase(line.find_last_not_of(' ') + 1);
    out += line;
    out += '\n';
  }
  return out;
}

}  // namespace trasbas
