// How the terminal writes each character of the text screen: the bytes of
// every code page 437 character in the terminal's character set. In UTF-8
// every character has its Unicode form; in another set each character that
// the set has is written in it, a line-drawing character that it lacks as
// "+", "-" or "|", and any other as "?".

#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace trasbas {

class TerminalCharset {
 public:
  // UTF-8.
  TerminalCharset();
  // The named character set as iconv knows it ("ISO-8859-1", "CP850",
  // "ANSI_X3.4-1968"); UTF-8 for "UTF-8" and for a set iconv does not know.
  static TerminalCharset named(const std::string& codeset);
  // The values of the variables that choose the locale of character types;
  // null for a variable that is not set.
  struct LocaleVariables {
    const char* lcAll = nullptr;
    const char* lcCtype = nullptr;
    const char* lang = nullptr;
  };
  // The character set of the locale that the variables choose: the first of
  // LC_ALL, LC_CTYPE and LANG that is set and not empty names it, none the C
  // locale. The program's own locale is left alone. A locale that is not
  // installed counts as UTF-8 when its name says so, else as ASCII.
  static TerminalCharset ofLocale(const LocaleVariables& variables);
  // The name of that character set as iconv names it ("UTF-8",
  // "ISO-8859-1", kAsciiCharset for the C locale).
  static std::string codesetOfLocale(const LocaleVariables& variables);
  // ofLocale of the environment's variables.
  static TerminalCharset ofEnvironment();

  const std::string& bytes(uint8_t code) const { return table_[code]; }
  bool isUtf8() const { return utf8_; }

 private:
  std::array<std::string, 256> table_;
  bool utf8_ = true;
};

}  // namespace trasbas
