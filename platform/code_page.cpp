#include "platform/code_page.h"

#include "platform/text_ops.h"

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <vector>

#include "platform/cp437.h"

namespace trasbas {

namespace {

// Code points in four bytes each, the form every conversion goes through.
constexpr const char* kCodePoints = "UTF-32LE";

// One conversion of iconv's, from one character set to another.
class Converter {
 public:
  Converter(const char* to, const char* from) : convert_(::iconv_open(to, from)) {}
  ~Converter() {
    if (known()) ::iconv_close(convert_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's own failure value
  bool known() const { return convert_ != reinterpret_cast<iconv_t>(-1); }

  // The whole text converted, or nothing when a byte sequence is not a
  // character of the one set or has none in the other.
  std::optional<std::string> convert(std::string_view text) const {
    if (!known()) return std::nullopt;
    std::string in(text);
    // Four bytes for each byte in, and room for a closing shift sequence.
    std::string out(in.size() * 4 + 16, '\0');
    char* from = in.data();
    size_t fromLeft = in.size();
    char* to = out.data();
    size_t toLeft = out.size();
    ::iconv(convert_, nullptr, nullptr, nullptr, nullptr);
    if (::iconv(convert_, &from, &fromLeft, &to, &toLeft) == static_cast<size_t>(-1) ||
        fromLeft != 0 ||
        ::iconv(convert_, nullptr, nullptr, &to, &toLeft) == static_cast<size_t>(-1)) {
      return std::nullopt;
    }
    out.resize(out.size() - toLeft);
    return out;
  }

 private:
  iconv_t convert_;
};

std::string codePointBytes(char32_t c) {
  std::string bytes(4, '\0');
  for (size_t i = 0; i < 4; ++i) bytes[i] = static_cast<char>((c >> (8 * i)) & 0xFF);
  return bytes;
}

std::vector<char32_t> codePoints(const std::string& bytes) {
  std::vector<char32_t> points;
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    char32_t c = 0;
    for (size_t k = 0; k < 4; ++k)
      c |= static_cast<char32_t>(static_cast<uint8_t>(bytes[i + k])) << (8 * k);
    points.push_back(c);
  }
  return points;
}

// The character in the named set, or nothing when the set lacks it.
std::optional<std::string> encode(char32_t c, const std::string& charset) {
  return Converter(charset.c_str(), kCodePoints).convert(codePointBytes(c));
}

// The locale whose character types know every letter's capital; C.UTF-8
// comes with the C library. Null when it is missing: then only a to z have
// capitals.
locale_t capitalsLocale() {
  static const locale_t locale =
      ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

char32_t capital(char32_t c) {
  if (c < 0x80) return upperAscii(static_cast<uint8_t>(c));
  if (capitalsLocale() == static_cast<locale_t>(nullptr)) return c;
  return static_cast<char32_t>(::towupper_l(static_cast<wint_t>(c), capitalsLocale()));
}

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<uint8_t>(c) < 0x80; });
}

// The length of the UTF-8 character that begins with the byte, 0 for a byte
// that begins none.
size_t utf8Length(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool isContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The code point of the UTF-8 character at `at`, and its length; length 0
// when the bytes there are no whole character.
char32_t decodeUtf8(std::string_view text, size_t at, size_t& length) {
  length = utf8Length(static_cast<uint8_t>(text[at]));
  if (length == 0 || at + length > text.size()) {
    length = 0;
    return 0;
  }
  if (length == 1) return static_cast<uint8_t>(text[at]);
  char32_t c = static_cast<uint8_t>(text[at]) & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    const auto byte = static_cast<uint8_t>(text[at + k]);
    if (!isContinuation(byte)) {
      length = 0;
      return 0;
    }
    c = (c << 6) | (byte & 0x3F);
  }
  return c;
}

bool isUtf8Text(std::string_view text) {
  return Converter(kCodePoints, "UTF-8").convert(text).has_value();
}

}  // namespace

std::string CodePage::nameFault(const std::string& name) {
  std::string quoted = "\"";
  quoted += name;
  quoted += '"';
  // iconv takes options after "//" ("//TRANSLIT"), which would change what
  // a conversion gives: a code page's name holds none.
  if (name.empty() || name.find('/') != std::string::npos ||
      !Converter(name.c_str(), "UTF-8").known()) {
    return "iconv knows no code page " + quoted + " (iconv -l lists those it knows)";
  }
  std::string ascii;
  for (char c = ' '; c < 0x7F; ++c) ascii += c;
  if (Converter(name.c_str(), "UTF-8").convert(ascii) != ascii) {
    return "the code page " + quoted + " does not keep ASCII as it is, as a database's does";
  }
  return "";
}

std::optional<CodePage> CodePage::named(const std::string& name) {
  if (!nameFault(name).empty()) return std::nullopt;
  CodePage page;
  page.name_ = name;
  // Whatever its name: "UTF8", "utf-8".
  const std::string sample = "\xC3\xA9\xE2\x82\xAC";  // é and the euro sign
  page.utf8_ = Converter(name.c_str(), "UTF-8").convert(sample) == sample;
  for (int byte = 0; byte < 256; ++byte) {
    auto& upper = page.upper_[static_cast<size_t>(byte)];
    if (byte < 0x80) {
      upper = static_cast<uint8_t>(capital(static_cast<char32_t>(byte)));
      continue;
    }
    upper = static_cast<uint8_t>(byte);
    if (page.utf8_) continue;
    const std::optional<std::string> decoded =
        Converter(kCodePoints, name.c_str()).convert(std::string(1, static_cast<char>(byte)));
    if (!decoded || decoded->size() != 4) continue;
    const char32_t c = codePoints(*decoded)[0];
    const char32_t big = capital(c);
    if (big == c) continue;
    const std::optional<std::string> encoded = encode(big, name);
    if (encoded && encoded->size() == 1) upper = static_cast<uint8_t>((*encoded)[0]);
  }
  return page;
}

CodePage::Conversion CodePage::fromCharset(std::string_view typed, const std::string& charset,
                                           std::string_view signs) const {
  Conversion result;
  if (isAscii(typed)) {
    result.bytes = typed;
    return result;
  }
  const std::string from = charset == kAsciiCharset && isUtf8Text(typed) ? "UTF-8" : charset;
  const std::optional<std::string> decoded = Converter(kCodePoints, from.c_str()).convert(typed);
  if (!decoded) {
    result.fault = "it is not text in the terminal's character set " + from +
                   " (the locale that LC_ALL, LC_CTYPE or LANG names)";
    return result;
  }
  for (const char32_t c : codePoints(*decoded)) {
    if (c < 0x80) {
      result.bytes += static_cast<char>(c);
      continue;
    }
    const std::optional<std::string> bytes = encode(c, name_);
    if (!bytes) {
      result.fault =
          "the character \"" + encode(c, from).value_or("?") + "\" is not in code page " + name_;
      result.bytes.clear();
      return result;
    }
    if (const size_t sign = bytes->find_first_of(signs); sign != std::string::npos) {
      result.fault = "the character \"" + encode(c, from).value_or("?") + "\" is in code page " +
                     name_ + " bytes that hold \"" + (*bytes)[sign] + '"';
      result.holdsSign = true;
      result.bytes.clear();
      return result;
    }
    result.bytes += *bytes;
  }
  return result;
}

Text CodePage::upperCase(const Text& text) const {
  const std::string_view bytes = text.view();
  if (!utf8_) {
    char upper[Text::kMaxLength];
    for (size_t i = 0; i < bytes.size(); ++i) {
      upper[i] = static_cast<char>(upper_[static_cast<uint8_t>(bytes[i])]);
    }
    return Text(std::string_view(upper, bytes.size()));
  }
  std::string upper;
  for (size_t at = 0; at < bytes.size();) {
    size_t length = 0;
    const char32_t c = decodeUtf8(bytes, at, length);
    if (length == 0) {
      upper += bytes[at++];
      continue;
    }
    if (c < 0x80) {
      upper += static_cast<char>(capital(c));
    } else {
      appendUtf8(upper, capital(c));
    }
    at += length;
  }
  return Text(upper);
}

Text CodePage::wholeCharacters(const Text& text) const {
  const std::string_view bytes = text.view();
  if (!utf8_ || bytes.empty()) return text;
  // The last character's first byte, at most three continuation bytes back.
  size_t start = bytes.size() - 1;
  while (start > 0 && bytes.size() - start < 4 &&
         isContinuation(static_cast<uint8_t>(bytes[start]))) {
    --start;
  }
  const size_t length = utf8Length(static_cast<uint8_t>(bytes[start]));
  if (length <= 1 || start + length <= bytes.size()) return text;
  return Text(bytes.substr(0, start));
}

}  // namespace trasbas
