// The code page that a database's data is stored in, as the system's iconv
// names it ("CP850", "ISO-8859-1", "UTF-8"): what the text typed on the
// terminal becomes before it is compared with the data, how its letters are
// upper-cased, and where a UTF-8 text may be cut.

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace trasbas {

// What iconv calls the character set of the C and POSIX locales.
inline constexpr const char* kAsciiCharset = "ANSI_X3.4-1968";

class CodePage {
 public:
  // Why the name cannot serve as a database's code page, "" when it can:
  // iconv does not know it, or it does not keep ASCII as it is (UTF-16,
  // EBCDIC), which a condition's brackets and item kinds need.
  static std::string nameFault(const std::string& name);
  // The code page that iconv knows under the name (in any case), or nothing
  // when nameFault is not empty.
  static std::optional<CodePage> named(const std::string& name);

  // The name as it was given.
  const std::string& name() const { return name_; }
  // Whether the code page is UTF-8, whose characters are one to four bytes.
  bool isUtf8() const { return utf8_; }

  // Text typed in the character set `charset` (the locale's, as iconv names
  // it) in this code page's bytes.
  struct Conversion {
    std::string bytes;
    // When the conversion failed: what is wrong, naming the character as
    // typed ("the character \"€\" is not in code page CP850").
    std::string fault;
    // Whether the fault is a character whose bytes hold one of the signs.
    bool holdsSign = false;
  };
  // Text in the C locale's ASCII that holds other bytes is taken as UTF-8
  // when it is UTF-8, as a terminal without a locale most often sends it.
  // A character other than ASCII whose bytes in this code page hold one of
  // `signs` (in code page 932, "ゾ" is 0x83 and "]") fails the conversion:
  // read back, the text would hold a sign that was not typed.
  Conversion fromCharset(std::string_view typed, const std::string& charset,
                         std::string_view signs = "") const;

  // The text with its lower-case letters upper-cased, those of this code
  // page besides a to z (é to É in CP850, ISO-8859-1 and UTF-8 alike); a
  // letter whose capital the code page lacks, and every other byte, stays.
  Text upperCase(const Text& text) const;

  // A text cut at 255 bytes without splitting a character: for UTF-8, the
  // text without the bytes of a character that the cut split; for another
  // code page the text as it is.
  Text wholeCharacters(const Text& text) const;

 private:
  std::string name_;
  bool utf8_ = false;
  // Each byte's capital, for a single-byte code page.
  std::array<uint8_t, 256> upper_{};
};

}  // namespace trasbas
