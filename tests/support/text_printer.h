// Lets test failures show a Text as its quoted bytes rather than as a raw
// object dump; bytes outside printable ASCII appear as \xNN.

#pragma once

#include <cstdio>
#include <ostream>

#include "platform/text.h"

namespace trasbas {

inline void PrintTo(const Text& text, std::ostream* out) {
  *out << '"';
  for (int i = 1; i <= text.length(); ++i) {
    const uint8_t c = text.at(i);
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

}  // namespace trasbas
