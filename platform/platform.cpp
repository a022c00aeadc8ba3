#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace trasbas {

namespace {
// The platform of the process, installed by main (or a test) before anything
// runs, reached through the free functions of platform.h.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
Platform* installed = nullptr;
}  // namespace

Platform* installPlatform(Platform* platform) {
  Platform* previous = installed;
  installed = platform;
  return previous;
}

Platform& currentPlatform() {
  if (installed == nullptr) {
    std::fputs("no platform installed\n", stderr);
    std::abort();
  }
  return *installed;
}

namespace {

// The length of the whole UTF-8 sequence that starts at bytes[i], a byte of
// 0x80 or more; 0 when no sequence starts there.
size_t utf8SequenceAt(std::string_view bytes, size_t i) {
  const auto byte = static_cast<unsigned char>(bytes[i]);
  const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
  if (length == 0 || i + length > bytes.size() || byte > 0xF4) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// One character as shownText sees it: its bytes from bytes[i] (a byte
// outside any UTF-8 sequence counts as one) and whether it is a control
// character, escaped byte by byte.
struct ShownCharacter {
  size_t length;
  bool control;
};

ShownCharacter characterAt(std::string_view bytes, size_t i) {
  const auto byte = static_cast<unsigned char>(bytes[i]);
  if (byte < 0x80) return {1, byte < 0x20 || byte == 0x7F};
  const size_t length = utf8SequenceAt(bytes, i);
  // A byte outside any sequence is kept unless a terminal of eight-bit
  // characters would take it as a C1 control.
  if (length == 0) return {1, byte < 0xA0};
  // A sequence is kept whole, except the C1 controls (C2 80 to C2 9F).
  return {length, byte == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) < 0xA0};
}

}  // namespace

std::vector<ShownByte> shownBytes(std::string_view bytes) {
  std::vector<ShownByte> shown(bytes.size(), ShownByte::kKept);
  for (size_t i = 0; i < bytes.size();) {
    const ShownCharacter character = characterAt(bytes, i);
    const bool foreign = character.length == 1 && static_cast<unsigned char>(bytes[i]) >= 0x80;
    const ShownByte kind = character.control ? ShownByte::kControl
                           : foreign         ? ShownByte::kForeign
                                             : ShownByte::kKept;
    for (const size_t end = i + character.length; i < end; ++i) shown[i] = kind;
  }
  return shown;
}

std::string shownText(std::string_view bytes) {
  constexpr char kHex[] = "0123456789abcdef";
  const std::vector<ShownByte> kinds = shownBytes(bytes);
  std::string shown;
  shown.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (kinds[i] == ShownByte::kControl) {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xF];
    } else {
      shown += static_cast<char>(byte);
    }
  }
  return shown;
}

}  // namespace trasbas
