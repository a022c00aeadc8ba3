// How the bytes of a fuzzer input become the things the program works on: a
// database (master file and cross-reference file) and a list of words.
//
// A database image is laid out as
//   XRF length (4 bytes, little-endian), XRF bytes,
//   MST length (4 bytes, little-endian), MST bytes,
// and whatever follows is left for the caller. A length larger than the bytes
// that remain takes what remains, so every input decodes to something.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trasbas::fuzz {

struct DatabaseImage {
  std::vector<uint8_t> mst;
  std::vector<uint8_t> xrf;
};

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint32_t takeUint32();
  uint8_t takeByte();
  std::vector<uint8_t> takeBytes(size_t count);
  DatabaseImage takeImage();
  // Everything not taken yet.
  std::string_view rest() const;

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// The input form of an image followed by the given bytes.
std::string encodeImage(const DatabaseImage& image, std::string_view rest = {});

// The words of a text split at line ends; an empty text gives no word.
std::vector<std::string> splitWords(std::string_view text);
std::string joinWords(const std::vector<std::string>& words);

// Ends the process with a crash report when a property does not hold, so that
// the fuzzer keeps the input that broke it.
void require(bool holds, const char* what);

}  // namespace trasbas::fuzz
