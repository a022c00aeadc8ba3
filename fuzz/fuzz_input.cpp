/*
 * Cuts a flat input into little-endian numbers, byte blocks and a remainder, and builds such
 * inputs from an image and words. The take methods share one cursor that moves only forward, so
 * the order of calls decides what each one gets. encodeImage writes what takeImage reads, in the
 * same order, and joinWords puts back the line ends that splitWords cuts at.
 */
#include "fuzz/fuzz_input.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace trasbas::fuzz {

namespace {

void appendUint32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

uint32_t FuzzInput::takeUint32() {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(takeByte()) << (8 * i);
  return value;
}

// Input that has run out reads as zero bytes, so a length cut short still decodes.
uint8_t FuzzInput::takeByte() { return at_ < size_ ? data_[at_++] : 0; }

std::vector<uint8_t> FuzzInput::takeBytes(size_t count) {
  // at_ never passes size_, so the subtraction cannot wrap; a count of 1000 with 10 bytes left
  // takes 10.
  const size_t take = std::min(count, size_ - at_);
  std::vector<uint8_t> bytes(data_ + at_, data_ + at_ + take);
  at_ += take;
  return bytes;
}

DatabaseImage FuzzInput::takeImage() {
  DatabaseImage image;
  image.xrf = takeBytes(takeUint32());
  image.mst = takeBytes(takeUint32());
  return image;
}

std::string_view FuzzInput::rest() const {
  return std::string_view(reinterpret_cast<const char*>(data_) + at_, size_ - at_);
}

std::string encodeImage(const DatabaseImage& image, std::string_view rest) {
  std::string out;
  appendUint32(out, static_cast<uint32_t>(image.xrf.size()));
  out.append(image.xrf.begin(), image.xrf.end());
  appendUint32(out, static_cast<uint32_t>(image.mst.size()));
  out.append(image.mst.begin(), image.mst.end());
  out += rest;
  return out;
}

std::vector<std::string> splitWords(std::string_view text) {
  std::vector<std::string> words;
  if (text.empty()) return words;
  size_t from = 0;
  for (;;) {
    const size_t end = text.find('\n', from);
    words.emplace_back(text.substr(from, end == std::string_view::npos ? end : end - from));
    // The word after the last line end is kept even when empty: "a\n" gives "a" and "".
    if (end == std::string_view::npos) break;
    from = end + 1;
  }
  return words;
}

std::string joinWords(const std::vector<std::string>& words) {
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += '\n';
    text += words[i];
  }
  return text;
}

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

}  // namespace trasbas::fuzz
