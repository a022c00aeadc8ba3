// The 80 x 25 text screen image and its addressing: kScreenBytes bytes,
// row-major, row 1 first; the cell of (row, column), both 1-based, is its
// character (code page 437) at offset(row, column) and its attribute in the
// byte after.

#pragma once

#include <array>
#include <cstdint>

#include "platform/platform.h"

namespace trasbas {

class ScreenCells {
 public:
  static constexpr int kCellBytes = 2;

  static constexpr bool onScreen(int row, int column) {
    return row >= 1 && row <= kScreenRows && column >= 1 && column <= kScreenColumns;
  }
  // REQUIRES: onScreen(row, column).
  static constexpr int offset(int row, int column) {
    return ((row - 1) * kScreenColumns + (column - 1)) * kCellBytes;
  }

  // Every byte 0 until filled.
  ScreenCells() = default;

  // Gives every cell the character and the attribute.
  void fill(uint8_t character, uint8_t attribute) {
    for (int i = 0; i < kScreenBytes; i += kCellBytes) {
      bytes_[i] = character;
      bytes_[i + 1] = attribute;
    }
  }

  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  // The image's bytes, 0-based.
  uint8_t& operator[](int index) { return bytes_[index]; }
  uint8_t operator[](int index) const { return bytes_[index]; }

  friend bool operator==(const ScreenCells&, const ScreenCells&) = default;

 private:
  std::array<uint8_t, kScreenBytes> bytes_{};
};

}  // namespace trasbas
