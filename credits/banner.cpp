/*
 * Keeps the banner's wording as scrambled bytes and builds two console lines from it on demand.
 * showBanner looks up each text by its BannerText value, unscrambles it through readable, and
 * joins the pieces with plain punctuation and the caller's program name. scrambleText is not on
 * that path, but it must stay the exact inverse of unscrambleText, or table entries made with it
 * come out garbled.
 */
#include "credits/banner.h"

#include <array>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/text_ops.h"

namespace trasbas {

namespace {

using namespace std::string_view_literals;

// The banner texts as stored (scrambleText of the readable text with the key
// beside it), in the order of BannerText. Line 1 reads "Database copier -
// TRASBAS"; line 2 names the makers, "the TRASBAS project" (which the credits
// screen shows too).
constexpr std::array<StoredText, kBannerTexts> kStoredBanner = {{
    {"\xA0\x72\x8F\xA2\x8F\x90\x8F\xA1\x93\x4E\x91\x9D\x9E\x97\x93"sv, 23},
    {"\x9A\x9A\xA7"sv, 61},
    {"\x2F\xFF\x2B\x2C\x25\x21\x2F\xDC\x2E\x21\x1F\x2B\x2E\x20\x2F\xDC\x1E\x21\x30\x33"
     "\x21\x21\x2A\xDC\x29\x1D\x2F\x30\x21\x2E\xDC\x22\x25\x28\x21"sv,
     94},
    {"\xBE\xBE\xB2\xAF\x6A\x9E\x9C\x8B\x9D\x8C\x8B\x9D\x6A\xBA\xBC\xB9\xB4\xAF\xAD"sv, 37},
    {"\x5A\x38\x55\x5A\x61\x64\x0C\x51\x50\x55\x60\x55\x5B"sv, 118},
}};

constexpr int kFirstLineIndent = 10;
constexpr int kSecondLineIndent = 4;

}  // namespace

Text unscrambleText(const Text& stored, uint8_t key) {
  const int length = stored.length();
  const auto lower = static_cast<uint8_t>(2 * key);  // modulo 256
  std::string plain(static_cast<size_t>(length), '\0');
  for (int k = 0; k < length; ++k) {
    // Positions count from 1 and k from 0, so the byte after k is at k + 2, and the last k wraps
    // to 1: with key 1, "DC" gives 'C' - 2 = 'A', then 'D' - 2 = 'B'.
    const uint8_t from = stored.atPosition(k + 1 < length ? k + 2 : 1);
    // The subtraction is done in int and can go below zero; the cast wraps it back, so 5 - 144
    // becomes 117.
    plain[static_cast<size_t>(k)] = static_cast<char>(static_cast<uint8_t>(from - lower));
  }
  return Text(plain);
}

Text scrambleText(const Text& plain, uint8_t key) {
  const int length = plain.length();
  const auto raise = static_cast<uint8_t>(2 * key);  // modulo 256
  std::string stored(static_cast<size_t>(length), '\0');
  for (int k = 0; k < length; ++k) {
    // For k = 0 this takes the last byte; an empty text never gets here.
    const uint8_t from = plain.atPosition(k == 0 ? length : k);
    stored[static_cast<size_t>(k)] = static_cast<char>(static_cast<uint8_t>(from + raise));
  }
  return Text(stored);
}

Text readable(const StoredText& text) { return unscrambleText(Text(text.stored), text.key); }

// The enum value is the index, so the table and BannerText must change together; at() throws for a
// value outside the table.
StoredText bannerText(BannerText text) { return kStoredBanner.at(static_cast<size_t>(text)); }

void showBanner(const Text& programName) {
  const auto banner = [](BannerText text) { return readable(bannerText(text)); };
  const Text first = spaces(kFirstLineIndent) + banner(BannerText::kTitle) +
                     banner(BannerText::kDash) + programName;
  consoleWriteLine(first.view());
  const Text second = spaces(kSecondLineIndent) + banner(BannerText::kPurpose) + ", " +
                      banner(BannerText::kMakers) + " " + " - " + banner(BannerText::kEdition);
  consoleWriteLine(second.view());
}

}  // namespace trasbas
