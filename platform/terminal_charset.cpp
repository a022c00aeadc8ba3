/*
 * Builds a table of 256 strings, one per code page 437 byte, so that writing a character is a
 * plain lookup. The constructor fills it with UTF-8, and named() then uses each of those entries
 * as iconv's input and overwrites it with the converted form. ofEnvironment, ofLocale,
 * codesetOfLocale and named form one chain from the variables to the finished table.
 */
#include "platform/terminal_charset.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "platform/cp437.h"

namespace trasbas {

namespace {

// A line-drawing character (U+2500 to U+257F) drawn with ASCII: the straight
// lines as "-" and "|", corners, tees and crossings as "+".
char asciiLine(char32_t c) {
  // The caller has checked the range, so the default takes what is left of it: U+2550 gives "-",
  // U+2554 gives "+".
  switch (c) {
    case 0x2500:
    case 0x2501:
    case 0x2504:
    case 0x2505:
    case 0x2508:
    case 0x2509:
    case 0x254C:
    case 0x254D:
    case 0x2550:
      return '-';
    case 0x2502:
    case 0x2503:
    case 0x2506:
    case 0x2507:
    case 0x250A:
    case 0x250B:
    case 0x254E:
    case 0x254F:
    case 0x2551:
      return '|';
    default:
      return '+';
  }
}

bool namesUtf8(const std::string& name) {
  return strcasestr(name.c_str(), "utf-8") != nullptr ||
         strcasestr(name.c_str(), "utf8") != nullptr;
}

}  // namespace

TerminalCharset::TerminalCharset() {
  for (int code = 0; code < 256; ++code) {
    appendUtf8(table_[static_cast<size_t>(code)], cp437ToUnicode(static_cast<uint8_t>(code)));
  }
}

TerminalCharset TerminalCharset::named(const std::string& codeset) {
  TerminalCharset charset;
  if (namesUtf8(codeset)) return charset;
  const iconv_t convert = ::iconv_open(codeset.c_str(), "UTF-8");
  // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's own failure value
  if (convert == reinterpret_cast<iconv_t>(-1)) return charset;
  // Set only once iconv has opened the set, so isUtf8() stays true when an unknown name falls back
  // to UTF-8.
  charset.utf8_ = false;
  for (int code = 0; code < 256; ++code) {
    std::string& out = charset.table_[static_cast<size_t>(code)];
    const char32_t c = cp437ToUnicode(static_cast<uint8_t>(code));
    // This tests the Unicode value, not the code, so a code below 128 that maps past U+007F is
    // still converted.
    if (c < 0x80) continue;  // ASCII is the same in every set the terminal may use
    char in[8];
    out.copy(in, out.size());
    char bytes[16];
    char* from = in;
    size_t fromLeft = out.size();
    char* to = bytes;
    size_t toLeft = sizeof bytes;
    ::iconv(convert, nullptr, nullptr, nullptr, nullptr);
    // The second call writes whatever returns a stateful set to its initial state, so each entry
    // can be written on its own, whatever comes before or after it.
    const bool converted =
        ::iconv(convert, &from, &fromLeft, &to, &toLeft) != static_cast<size_t>(-1) &&
        fromLeft == 0 &&
        ::iconv(convert, nullptr, nullptr, &to, &toLeft) != static_cast<size_t>(-1);
    if (converted && to != bytes) {
      out.assign(bytes, static_cast<size_t>(to - bytes));
    } else if (c >= 0x2500 && c <= 0x257F) {
      out = std::string(1, asciiLine(c));
    } else {
      out.assign(1, '?');
    }
  }
  ::iconv_close(convert);
  return charset;
}

std::string TerminalCharset::codesetOfLocale(const LocaleVariables& variables) {
  std::string name = "C";
  // The first value that is not empty decides alone: if its locale cannot be loaded, the later
  // variables are not tried.
  for (const char* value : {variables.lcAll, variables.lcCtype, variables.lang}) {
    if (value != nullptr && *value != '\0') {
      name = value;
      break;
    }
  }
  const locale_t locale = ::newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) {
    // Not installed: the name is all there is to go by.
    return namesUtf8(name) ? "UTF-8" : "ANSI_X3.4-1968";
  }
  // Copied into a string before the locale is freed, since the returned pointer may refer to the
  // locale's own data.
  std::string codeset = ::nl_langinfo_l(CODESET, locale);
  ::freelocale(locale);
  return codeset;
}

TerminalCharset TerminalCharset::ofLocale(const LocaleVariables& variables) {
  return named(codesetOfLocale(variables));
}

TerminalCharset TerminalCharset::ofEnvironment() {
  return ofLocale({std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG")});
}

}  // namespace trasbas
