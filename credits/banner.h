// The two-line banner above the usage text, and the storing rule of the
// program's own texts. The texts that name the program and its makers are
// kept in the binary in scrambled form, each with its own key, and are made
// readable only just before they are written; the credits screen uses the
// same rule (and the banner's text of the makers) for its texts.

#pragma once

#include <cstdint>
#include <string_view>

#include "platform/text.h"

namespace trasbas {

// A text as the program holds it: scrambled, with the key that unscrambles
// it. Scrambling keeps the length. The bytes are the binary's own constants.
struct StoredText {
  std::string_view stored;
  uint8_t key = 0;
};

// The readable form of a stored text: byte k of the result is stored byte
// k + 1 lowered by twice the key (modulo 256), and the last byte is the
// stored first byte lowered likewise. An empty text stays empty.
Text unscrambleText(const Text& stored, uint8_t key);

// The readable form of the stored text, made just before it is written.
Text readable(const StoredText& text);

// The storing rule, the inverse of unscrambleText: the last byte moves to the
// front and every byte is raised by twice the key (modulo 256).
Text scrambleText(const Text& plain, uint8_t key);

// The texts of the banner, in their order in its two lines.
enum class BannerText {
  kTitle,    // "Database copier"
  kDash,     // " - ", between the title and the program's name
  kPurpose,  // "Copies records between master files"
  kMakers,   // "the TRASBAS project", also shown by the credits screen
  kEdition,  // "Linux edition"
};
inline constexpr int kBannerTexts = 5;

// A banner text in its stored form with its key.
StoredText bannerText(BannerText text);

// Writes the banner's two lines on the console:
//   ten blanks, the title, the dash, programName;
//   four blanks, the purpose, ", ", the makers, " ", " - ", the edition.
void showBanner(const Text& programName);

}  // namespace trasbas
