// The program's string: a byte string of 0 to 255 bytes that carries its
// length. Every operation that would make it longer cuts the result at 255
// bytes, so no Text can ever hold more. Comparisons are byte-wise on unsigned
// bytes, a proper prefix being the smaller.
//
// Positions given to atPosition() are 1-based, as everywhere in the program's
// texts; operator[] takes 0-based indexes for loops over the bytes.
//
// Only the first length() bytes are ever read; the bytes after them are not
// set, so making a text costs the copy of its own bytes only. They are held
// as unsigned bytes, whose unset values may be copied with the rest.

#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace trasbas {

class Text {
 public:
  static constexpr int kMaxLength = 255;

  Text() = default;
  // Takes at most the first 255 bytes of the argument.
  Text(std::string_view bytes) { assign(bytes); }                    // NOLINT: implicit by design
  Text(const char* bytes) : Text(std::string_view(bytes)) {}         // NOLINT
  Text(const std::string& bytes) : Text(std::string_view(bytes)) {}  // NOLINT

  // A text of one byte.
  static Text ofChar(char c) { return Text(std::string_view(&c, 1)); }

  int length() const { return length_; }
  bool empty() const { return length_ == 0; }
  const char* data() const { return reinterpret_cast<const char*>(bytes_.data()); }
  std::string_view view() const { return std::string_view(data(), length_); }
  std::string str() const { return std::string(view()); }

  // REQUIRES: 1 <= position <= length().
  uint8_t atPosition(int position) const { return bytes_[position - 1]; }
  // The same, 0-based, for loops over the bytes.
  char operator[](int index) const { return static_cast<char>(bytes_[index]); }

  // Appends and cuts at 255 bytes.
  Text& operator+=(std::string_view more) {
    const int room = kMaxLength - length_;
    const int take = static_cast<int>(more.size()) < room ? static_cast<int>(more.size()) : room;
    if (take > 0) std::memcpy(bytes_.data() + length_, more.data(), static_cast<size_t>(take));
    length_ = static_cast<uint8_t>(length_ + take);
    return *this;
  }
  Text& operator+=(const Text& more) { return *this += more.view(); }
  Text& operator+=(const char* more) { return *this += std::string_view(more); }
  Text& operator+=(const std::string& more) { return *this += std::string_view(more); }
  Text& operator+=(char c) { return *this += std::string_view(&c, 1); }

  friend Text operator+(Text a, const Text& b) { return a += b; }
  friend Text operator+(Text a, std::string_view b) { return a += b; }
  friend Text operator+(Text a, const char* b) { return a += std::string_view(b); }
  friend Text operator+(Text a, char b) { return a += b; }

  friend bool operator==(const Text& a, const Text& b) { return a.view() == b.view(); }
  friend std::strong_ordering operator<=>(const Text& a, const Text& b) {
    const int n = a.length_ < b.length_ ? a.length_ : b.length_;
    for (int i = 0; i < n; ++i) {
      const uint8_t x = a.bytes_[i];
      const uint8_t y = b.bytes_[i];
      if (x != y) return x <=> y;
    }
    return a.length_ <=> b.length_;
  }

 private:
  void assign(std::string_view bytes) {
    length_ = 0;
    *this += bytes;
  }

  uint8_t length_ = 0;
  std::array<uint8_t, kMaxLength> bytes_;  // bytes past length_ are not set
};

}  // namespace trasbas
