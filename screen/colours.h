// The colour table: 17 attribute bytes, entries 1 to 17, from which every
// window, label and shadow on the text screen takes its attribute. The run's
// table is read once at start, from "ATT.CFG" in the current directory when
// that file is there and writable, else the built-in defaults, and is given
// with the screen image to whatever draws (screen/screen.h). An attribute byte is the display
// adapter's: low nibble foreground colour, bits 4 to 6 background colour, bit 7 blink.

#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace trasbas {

inline constexpr int kColourEntries = 17;

// The name of the colour file, looked for in the current directory.
inline constexpr const char* kColourFileName = "ATT.CFG";

// The defaults, entry 1 first.
inline constexpr std::array<uint8_t, kColourEntries> kDefaultColours = {
    0x17, 0x62, 0x3B, 0x2F, 0x79, 0x06, 0x17, 0x06, 0x07,
    0x0F, 0x71, 0x47, 0x00, 0x8B, 0x9D, 0x6E, 0x6F};

// Entries with a fixed meaning for the drawing operations.
inline constexpr uint8_t kShadowColour = 6;
inline constexpr uint8_t kLowFrameColour = 7;    // frame of a window of colour index 1 to 3
inline constexpr uint8_t kHighFrameColour = 17;  // frame of a window of colour index 4 or more

class ColourTable {
 public:
  using Entries = std::array<uint8_t, kColourEntries>;

  // The defaults.
  ColourTable() = default;
  explicit ColourTable(const Entries& entries) : entries_(entries) {}

  // The attribute byte of an entry. REQUIRES: 1 <= index <= 17 (any other
  // index, which no caller passes, reads as 0).
  uint8_t entry(uint8_t index) const {
    return index < 1 || index > kColourEntries ? 0 : entries_[index - 1];
  }
  const Entries& entries() const { return entries_; }

 private:
  Entries entries_ = kDefaultColours;
};

// At start: readColourFile("ATT.CFG") when that file can be opened for
// reading and writing (a file without write permission counts as absent),
// else the defaults.
ColourTable loadColourTable();

// Reads 17 numbers from the named text file into entries 1 to 17, each as its
// low 8 bits; numbers missing at the end of the text read as 0. A file that
// cannot be opened gives the defaults, silently. A token that is not a valid
// number ends the program with run-time error 106.
ColourTable readColourFile(const std::string& name);

}  // namespace trasbas
