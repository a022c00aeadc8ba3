#include "engine/blocks.h"

#include "engine/master_file.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trasbas {

void positionAtBlock(FileId file, int32_t n, std::string_view operation) {
  if (filePosition(file) != n - 1) seekFile(file, n - 1, operation);
}

void copyBytes(uint8_t* to, const uint8_t* from, size_t count) { std::memcpy(to, from, count); }

int KnownBlocks::slotOf(int32_t number) const {
  // Every place is compared, four at a time; a number is kept in one place
  // at most.
  uint32_t hits = 0;
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi32(number);
  for (int i = 0; i < kCapacity; i += 4) {
    const __m128i four =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(&numbers_[static_cast<size_t>(i)]));
    const int equal = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(four, wanted)));
    hits |= static_cast<uint32_t>(equal) << i;
  }
#else
  for (int i = 0; i < kCapacity; ++i) {
    hits |= static_cast<uint32_t>(numbers_[static_cast<size_t>(i)] == number) << i;
  }
#endif
  return hits == 0 ? -1 : std::countr_zero(hits);
}

const Block* KnownBlocks::find(int32_t number) const {
  if (number <= 0) return nullptr;
  if (number == 1) return firstNumber_ == 1 ? &first_ : nullptr;
  if (number > highest_) return nullptr;
  const int at = slotOf(number);
  return at < 0 ? nullptr : &recent_[static_cast<size_t>(at)];
}

void KnownBlocks::refresh(int32_t number, const Block& content) {
  if (number <= 0) return;
  if (number == 1) {
    keep(number, content);
    return;
  }
  if (number > highest_) return;
  const int at = slotOf(number);
  if (at < 0) return;
  Block& copy = recent_[static_cast<size_t>(at)];
  if (&content != &copy) copyBlock(copy, content);
}

void KnownBlocks::keep(int32_t number, const Block& content) {
  if (number <= 0) return;
  if (number == 1) {
    firstNumber_ = 1;
    if (&content != &first_) copyBlock(first_, content);
    return;
  }
  int at = slotOf(number);
  if (at < 0) {
    at = next_;
    numbers_[static_cast<size_t>(at)] = number;
    highest_ = std::max(highest_, number);
    next_ = (next_ + 1) % kCapacity;
  }
  Block& copy = recent_[static_cast<size_t>(at)];
  if (&content != &copy) copyBlock(copy, content);
}

bool MasterFile::fetch(int32_t n, Block& into) {
  if (keepsBlocks_) {
    if (const Block* known = known_.find(n)) {
      copyBlock(into, *known);
      return true;
    }
  }
  if (n > fileRecords(file, "loadMasterBlocks")) return false;
  positionAtBlock(file, n, "loadMasterBlocks");
  readFileRecord(file, into.data(), "loadMasterBlocks");
  if (keepsBlocks_) known_.keep(n, into);
  return true;
}

const uint8_t* MasterFile::show(int32_t n) {
  if (runBlocks_ > 0 && n >= runFirst_ && n - runFirst_ < runBlocks_) {
    return run_ + ptrdiff_t{n - runFirst_} * kBlockSize;
  }
  shownRecords_ = fileRecords(file, "loadMasterBlocks");
  if (n > shownRecords_) return nullptr;
  // The next run takes the place of this one: the window's blocks in it
  // become copies of their own.
  if (inRun(heldData_)) {
    copyBlock(held_, *reinterpret_cast<const Block*>(heldData_));
    heldData_ = held_.data();
  }
  if (inRun(nextData_)) {
    copyBlock(next_, *reinterpret_cast<const Block*>(nextData_));
    nextData_ = next_.data();
  }
  positionAtBlock(file, n, "loadMasterBlocks");
  const std::span<const uint8_t> run = showFileRecords(file, "loadMasterBlocks");
  run_ = run.data();
  runFirst_ = n;
  runBlocks_ = static_cast<int32_t>(run.size() / kBlockSize);
  return run_;
}

void MasterFile::loadBlock(int32_t n) {
  if (n == heldNumber_) return;
  if (n < 1) runtimeError(kErrorShortRead, errorPlace("loadMasterBlocks", name));
  heldNumber_ = n;
  if (keepsBlocks_) {
    if (n == nextNumber_) {
      copyBlock(held_, next_);
    } else if (!fetch(n, held_)) {
      // Past the end of the file: a block of zeros, which a writer fills.
      // The window's second half holds nothing now (windowFrom shows zeros).
      held_.fill(0);
      nextNumber_ = 0;
    }
    return;
  }
  if (n == nextNumber_) {
    // The second half becomes the first, in place, or as a copy of its own
    // when it is one.
    if (nextData_ == next_.data()) {
      copyBlock(held_, next_);
      nextData_ = held_.data();
    }
    heldData_ = nextData_;
    nextData_ = next_.data();
    nextNumber_ = 0;
  } else if (const uint8_t* shown = show(n)) {
    heldData_ = shown;
  } else {
    held_.fill(0);
    heldData_ = held_.data();
    nextNumber_ = 0;
  }
}

bool MasterFile::loadSecondBlock() {
  const int32_t second = heldNumber_ + 1;
  if (heldNumber_ < 1) return false;
  if (nextNumber_ == second) return true;
  if (keepsBlocks_) {
    if (!fetch(second, next_)) return false;
  } else {
    const uint8_t* shown = show(second);
    if (shown == nullptr) return false;
    nextData_ = shown;
  }
  nextNumber_ = second;
  return true;
}

void MasterFile::holdEmptyFirstBlock() {
  held_.fill(0);
  next_.fill(0);
  heldData_ = held_.data();
  nextData_ = next_.data();
  nextNumber_ = 0;
  heldNumber_ = 1;
}

void MasterFile::checkTaken() const {
  if (keepsBlocks_ || runBlocks_ == 0) return;
  // The bytes taken lie in the blocks up to the window's last, so those are
  // the ones the file must still hold; blocks past its end were zeros.
  const int32_t last = std::max(heldNumber_, nextNumber_ == heldNumber_ + 1 ? nextNumber_ : 0);
  checkShownRecords(file, std::min(last, shownRecords_), "loadMasterBlocks");
}

void MasterFile::writeBlockFrom(int32_t n, const Block& bytes) {
  if (n < 1) runtimeError(kErrorShortWrite, errorPlace("writeMasterBlock", name));
  positionAtBlock(file, n, "writeMasterBlock");
  writeFileRecord(file, bytes.data(), "writeMasterBlock");
  // The writer reads block 1 back; a block that it leaves it never needs
  // again, so only a copy already kept is brought up to date.
  known_.refresh(n, bytes);
  if (nextNumber_ == n) copyBlock(next_, bytes);
}

std::span<const uint8_t> MasterFile::windowFrom(int k) {
  if (k <= kBlockSize) {
    return {heldData_ + (k - 1), static_cast<size_t>(kBlockSize - k + 1)};
  }
  // Past the end of the file the window's second half reads as zeros.
  static constexpr Block kZeros{};
  const uint8_t* second = loadSecondBlock() ? nextData_ : kZeros.data();
  return {second + (k - kBlockSize - 1), static_cast<size_t>(kWindowSize - k + 1)};
}

BlockReader::BlockReader(MasterFile& master, int32_t block, int position)
    : master_(master), p_(position) {
  while (p_ > kWindowSize) {
    block += 2;
    p_ -= kWindowSize;
  }
  master_.loadBlock(block);
  first_ = master_.heldData();
}

void BlockReader::moveOn() {
  master_.loadBlock(master_.heldBlock() + 2);
  first_ = master_.heldData();
  p_ -= kWindowSize;
}

std::span<const uint8_t> BlockReader::takeInPlace(int count) {
  if (p_ > kWindowSize) moveOn();
  const std::span<const uint8_t> run = master_.windowFrom(p_);
  const size_t chunk = std::min(static_cast<size_t>(count), run.size());
  p_ += static_cast<int>(chunk);
  return run.first(chunk);
}

void BlockReader::takeAcross(uint8_t* into, int count) {
  while (count > 0) {
    if (p_ > kWindowSize) moveOn();
    const std::span<const uint8_t> run = master_.windowFrom(p_);
    const int chunk = std::min(count, static_cast<int>(run.size()));
    std::memcpy(into, run.data(), static_cast<size_t>(chunk));
    into += chunk;
    count -= chunk;
    p_ += chunk;
  }
}

void BlockWriter::putAcross(const uint8_t* bytes, int count) {
  while (count > 0) {
    const int chunk = std::min(count, kBlockSize - w_ + 1);
    std::memcpy(&first_[static_cast<size_t>(w_ - 1)], bytes, static_cast<size_t>(chunk));
    bytes += chunk;
    count -= chunk;
    w_ += chunk;
    if (w_ > kBlockSize) {
      master_.writeBlock(master_.heldBlock());
      master_.loadBlock(master_.heldBlock() + 1);
      w_ -= kBlockSize;
    }
  }
}

}  // namespace trasbas
