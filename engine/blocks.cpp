#include "engine/blocks.h"

#include "engine/database.h"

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

namespace {

// Copies master block n into a buffer: from the database's copy of it when
// there is one, else read from the file, and then kept. False, with the buffer as it
// was, when the file has no block n.
bool fetchMasterBlock(Database& db, int32_t n, Block& into) {
  if (db.keepsBlocks) {
    if (const Block* known = db.knownBlocks.find(n)) {
      copyBlock(into, *known);
      return true;
    }
  }
  if (n > fileRecords(db.mstFile, "loadMasterBlocks")) return false;
  positionAtBlock(db.mstFile, n, "loadMasterBlocks");
  readFileRecord(db.mstFile, into.data(), "loadMasterBlocks");
  if (db.keepsBlocks) db.knownBlocks.keep(n, into);
  return true;
}

}  // namespace

std::string placeOf(std::string_view operation, const std::string& name) {
  std::string text(operation);
  text += " ";
  text += name;
  return text;
}

void positionAtBlock(FileId file, int32_t n, std::string_view operation) {
  if (filePosition(file) != n - 1) seekFile(file, n - 1, operation);
}

void copyBytes(uint8_t* to, const uint8_t* from, size_t count) { std::memcpy(to, from, count); }

int KnownBlocks::placeOf(int32_t number) const {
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
  const int at = placeOf(number);
  return at < 0 ? nullptr : &recent_[static_cast<size_t>(at)];
}

void KnownBlocks::keep(int32_t number, const Block& content) {
  if (number <= 0) return;
  if (number == 1) {
    firstNumber_ = 1;
    if (&content != &first_) copyBlock(first_, content);
    return;
  }
  int at = placeOf(number);
  if (at < 0) {
    at = next_;
    numbers_[static_cast<size_t>(at)] = number;
    next_ = (next_ + 1) % kCapacity;
  }
  Block& copy = recent_[static_cast<size_t>(at)];
  if (&content != &copy) copyBlock(copy, content);
}

void Database::loadMasterBlocks(int32_t n) {
  if (n == mstHeldBlock) return;
  if (n < 1) runtimeError(kErrorShortRead, placeOf("loadMasterBlocks", mstName));
  mstHeldBlock = n;
  if (n == mstBuffer2Block) {
    copyBlock(mstBuffer1, mstBuffer2);
  } else if (!fetchMasterBlock(*this, n, mstBuffer1)) {
    // Past the end of the file: a block of zeros, which a writer fills.
    freshMasterBlocks();
  }
  currentBlock = n;
}

bool Database::loadWindowSecondBlock() {
  const int32_t second = currentBlock + 1;
  if (currentBlock < 1) return false;
  if (mstBuffer2Block == second) return true;
  if (!fetchMasterBlock(*this, second, mstBuffer2)) return false;
  mstBuffer2Block = second;
  return true;
}

namespace {

// Writes the bytes as master block n; the kept copy and the window's second
// half take them too.
void writeMasterBlockFrom(Database& db, int32_t n, const Block& bytes) {
  if (n < 1) runtimeError(kErrorShortWrite, placeOf("writeMasterBlock", db.mstName));
  positionAtBlock(db.mstFile, n, "writeMasterBlock");
  writeFileRecord(db.mstFile, bytes.data(), "writeMasterBlock");
  db.knownBlocks.keep(n, bytes);
  if (db.mstBuffer2Block == n) copyBlock(db.mstBuffer2, bytes);
}

// Packs the database's control record into bytes 1..16 of a block 1.
void packControlRecordInto(Database& db, uint8_t* block) {
  ControlRecord& c = db.control;
  encodeControlRecord(c, block);
  c.RECCNT = 0;
  c.MFCXX1 = 0;
  c.MFCXX2 = 0;
  c.MFCXX3 = 0;
}

}  // namespace

void Database::writeMasterBlock(int32_t n) { writeMasterBlockFrom(*this, n, mstBuffer1); }

void Database::freshMasterBlocks() {
  mstBuffer1.fill(0);
  mstBuffer2.fill(0);
  mstBuffer2Block = 0;
  if (!isOpen) {
    currentBlock = 1;
    control = ControlRecord{};
    control.NXTMFN = 1;
    control.NXTMFB = 1;
    control.NXTMFP = kFirstRecordPosition;
    packControlRecord();
  }
}

void Database::packControlRecord() { packControlRecordInto(*this, mstBuffer1.data()); }

void Database::unpackControlRecord() {
  control = decodeControlRecord(mstBuffer1.data());
  currentBlock = 1;
}

void Database::writeControlBlock() {
  Block* first = knownBlocks.firstBlock();
  const int32_t held = mstHeldBlock;
  if (first == nullptr || held == 1) {
    // Through the window: block 1 is made the held block, packed, written,
    // and the block held before is held again.
    loadMasterBlocks(1);
    packControlRecord();
    writeMasterBlock(1);
    if (held > 1) loadMasterBlocks(held);
    return;
  }
  // The copy of block 1 is the file's block 1: packed and written as it is.
  packControlRecordInto(*this, first->data());
  writeMasterBlockFrom(*this, 1, *first);
}

std::span<const uint8_t> Database::windowFrom(int k) {
  if (k <= kBlockSize) return std::span<const uint8_t>(mstBuffer1).subspan(k - 1);
  loadWindowSecondBlock();
  return std::span<const uint8_t>(mstBuffer2).subspan(k - kBlockSize - 1);
}

BlockReader::BlockReader(Database& db, int32_t block, int position)
    : db_(db), first_(db.mstBuffer1), p_(position) {
  while (p_ > kWindowSize) {
    block += 2;
    p_ -= kWindowSize;
  }
  db_.loadMasterBlocks(block);
}

void BlockReader::takeAcross(uint8_t* into, int count) {
  while (count > 0) {
    if (p_ > kWindowSize) {
      db_.loadMasterBlocks(db_.currentBlock + 2);
      p_ -= kWindowSize;
    }
    const std::span<const uint8_t> run = db_.windowFrom(p_);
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
      db_.writeMasterBlock(db_.currentBlock);
      db_.loadMasterBlocks(db_.currentBlock + 1);
      w_ -= kBlockSize;
    }
  }
}

}  // namespace trasbas
