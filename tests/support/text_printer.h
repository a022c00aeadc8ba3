// Lets test failures show a Text (and any bytes) as its quoted bytes rather
// than as a raw object dump; bytes outside printable ASCII appear as \xNN.

#pragma once

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string_view>

#include "platform/text.h"

namespace trasbas {

inline void printQuotedBytes(std::string_view bytes, std::ostream* out) {
  *out << '"';
  for (const char byte : bytes) {
    const auto c = static_cast<uint8_t>(byte);
    if (c >= 32 && c < 127 && c != '"' && c != '\\') {
      *out << static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      *out << escaped;
    }
  }
  *out << '"';
}

inline void PrintTo(const Text& text, std::ostream* out) { printQuotedBytes(text.view(), out); }

}  // namespace trasbas
