#include "engine/blocks.h"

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

uint8_t currentSlot = 1;

namespace detail {

std::array<std::unique_ptr<DatabaseSlot>, kSlotCount + 1> slotTable;

void slotNotOpen(std::string_view operation) {
  runtimeError(kErrorFileNotOpen, std::string(operation) + " slot " + std::to_string(currentSlot));
}

}  // namespace detail

using detail::slotTable;

namespace {

std::string place(std::string_view operation, const std::string& name) {
  std::string text(operation);
  text += " ";
  text += name;
  return text;
}

// Moves a file to record number n - 1 (block n) unless it stands there.
void positionAtBlock(FileId file, int32_t n, std::string_view operation) {
  if (filePosition(file) != n - 1) seekFile(file, n - 1, operation);
}

// Copies master block n into a buffer: from the slot's copy of it when there
// is one, else read from the file, and then kept. False, with the buffer as it
// was, when the file has no block n.
bool fetchMasterBlock(DatabaseSlot& slot, int32_t n, Block& into) {
  if (slot.keepsBlocks) {
    if (const Block* known = slot.knownBlocks.find(n)) {
      copyBlock(into, *known);
      return true;
    }
  }
  if (n > fileRecords(slot.mstFile, "loadMasterBlocks")) return false;
  positionAtBlock(slot.mstFile, n, "loadMasterBlocks");
  readFileRecord(slot.mstFile, into.data(), "loadMasterBlocks");
  if (slot.keepsBlocks) slot.knownBlocks.keep(n, into);
  return true;
}

}  // namespace

void copyBytes(uint8_t* to, const uint8_t* from, size_t count) { std::memcpy(to, from, count); }

int KnownBlocks::placeOf(int32_t number) const {
  // Every place is compared, four at a time; a number is kept in one place
  // at most.
  uint32_t hits = 0;
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi32(number);
  for (int i = 0; i < kCapacity; i += 4) {
    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&numbers_[static_cast<size_t>(i)]));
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

void resetSlots() {
  for (auto& s : slotTable) s.reset();
  currentSlot = 1;
}

void setSlot(uint8_t place, std::unique_ptr<DatabaseSlot> slot) {
  if (place < 1 || place > kSlotCount) return;
  slotTable[place] = std::move(slot);
}

DatabaseSlot& newSlot(uint8_t place, std::string_view operation) {
  std::unique_ptr<DatabaseSlot> fresh(new (std::nothrow) DatabaseSlot());
  if (!fresh) runtimeError(kErrorOutOfMemory, operation);
  DatabaseSlot& slot = *fresh;
  setSlot(place, std::move(fresh));
  return slot;
}

void loadMasterBlocks(int32_t n) {
  DatabaseSlot& slot = currentDatabase("loadMasterBlocks");
  if (n == slot.mstHeldBlock) return;
  if (n < 1) runtimeError(kErrorShortRead, place("loadMasterBlocks", slot.mstName));
  slot.mstHeldBlock = n;
  if (n == slot.mstBuffer2Block) {
    copyBlock(slot.mstBuffer1, slot.mstBuffer2);
  } else if (!fetchMasterBlock(slot, n, slot.mstBuffer1)) {
    // Past the end of the file: a block of zeros, which a writer fills.
    freshMasterBlocks(currentSlot);
  }
  slot.currentBlock = n;
}

bool loadWindowSecondBlock() {
  DatabaseSlot& slot = currentDatabase("loadMasterBlocks");
  const int32_t second = slot.currentBlock + 1;
  if (slot.currentBlock < 1) return false;
  if (slot.mstBuffer2Block == second) return true;
  if (!fetchMasterBlock(slot, second, slot.mstBuffer2)) return false;
  slot.mstBuffer2Block = second;
  return true;
}

namespace {

// Writes the bytes as master block n; the kept copy and the window's second
// half take them too.
void writeMasterBlockFrom(DatabaseSlot& slot, int32_t n, const Block& bytes) {
  if (n < 1) runtimeError(kErrorShortWrite, place("writeMasterBlock", slot.mstName));
  positionAtBlock(slot.mstFile, n, "writeMasterBlock");
  writeFileRecord(slot.mstFile, bytes.data(), "writeMasterBlock");
  slot.knownBlocks.keep(n, bytes);
  if (slot.mstBuffer2Block == n) copyBlock(slot.mstBuffer2, bytes);
}

// Packs the slot's control record into bytes 1..16 of a block 1.
void packControlRecordInto(DatabaseSlot& slot, uint8_t* block) {
  ControlRecord& c = slot.control;
  encodeControlRecord(c, block);
  c.RECCNT = 0;
  c.MFCXX1 = 0;
  c.MFCXX2 = 0;
  c.MFCXX3 = 0;
}

}  // namespace

void writeMasterBlock(int32_t n) {
  DatabaseSlot& slot = currentDatabase("writeMasterBlock");
  writeMasterBlockFrom(slot, n, slot.mstBuffer1);
}

void loadXrfBlock(int32_t n) {
  DatabaseSlot& slot = currentDatabase("loadXrfBlock");
  if (n == slot.xrfHeldBlock) return;
  if (n < 1) runtimeError(kErrorShortRead, place("loadXrfBlock", slot.xrfName));
  positionAtBlock(slot.xrfFile, n, "loadXrfBlock");
  readFileRecord(slot.xrfFile, slot.xrfBuffer.data(), "loadXrfBlock");
  slot.xrfHeldBlock = n;
}

void writeXrfBlock(int32_t n) {
  DatabaseSlot& slot = currentDatabase("writeXrfBlock");
  writeXrfBlockBytes(n, slot.xrfBuffer);
  slot.xrfHeldBlock = n;
}

void writeXrfBlockBytes(int32_t n, const Block& bytes) {
  DatabaseSlot& slot = currentDatabase("writeXrfBlock");
  if (n < 1) runtimeError(kErrorShortWrite, place("writeXrfBlock", slot.xrfName));
  positionAtBlock(slot.xrfFile, n, "writeXrfBlock");
  writeFileRecord(slot.xrfFile, bytes.data(), "writeXrfBlock");
}

void newXrfBlock(uint8_t slotNumber) {
  currentSlot = slotNumber;
  DatabaseSlot& slot = currentDatabase("newXrfBlock");
  const int32_t blocks = fileRecords(slot.xrfFile, "newXrfBlock");
  slot.xrfBuffer.fill(0);
  storeInt32(slot.xrfBuffer.data() + kXrfBlockNumberOffset, -(blocks + 1));
}

void freshMasterBlocks(uint8_t slotNumber) {
  DatabaseSlot* slot = slotAt(slotNumber);
  if (slot == nullptr) return;
  slot->mstBuffer1.fill(0);
  slot->mstBuffer2.fill(0);
  slot->mstBuffer2Block = 0;
  if (!slot->isOpen) {
    slot->currentBlock = 1;
    slot->control = ControlRecord{};
    slot->control.NXTMFN = 1;
    slot->control.NXTMFB = 1;
    slot->control.NXTMFP = kFirstRecordPosition;
    const uint8_t saved = currentSlot;
    currentSlot = slotNumber;
    packControlRecord();
    currentSlot = saved;
  }
}

int32_t locateXrfEntry(int32_t mfn) {
  DatabaseSlot& slot = currentDatabase("locateXrfEntry");
  int32_t q = 0;
  int32_t e = 0;
  if (mfn >= 1) {
    q = mfn / kPointersPerXrfBlock + 1;
    e = mfn % kPointersPerXrfBlock;
    if (e == 0) {
      q = q - 1;
      e = kPointersPerXrfBlock;
    }
  }
  slot.xrfEntryIndex = static_cast<uint8_t>(e);
  return q;
}

int32_t xrfPointer(const Block& block, int e) {
  if (e < 1 || e > kPointersPerXrfBlock) return 0;
  return loadInt32(block.data() + kPointerSize * e);
}

void setXrfPointer(Block& block, int e, int32_t value) {
  if (e < 1 || e > kPointersPerXrfBlock) return;
  storeInt32(block.data() + kPointerSize * e, value);
}

void packControlRecord() {
  DatabaseSlot& slot = currentDatabase("packControlRecord");
  packControlRecordInto(slot, slot.mstBuffer1.data());
}

void writeControlBlock() {
  DatabaseSlot& slot = currentDatabase("writeControlRecord");
  Block* first = slot.knownBlocks.firstBlock();
  const int32_t held = slot.mstHeldBlock;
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
  packControlRecordInto(slot, first->data());
  writeMasterBlockFrom(slot, 1, *first);
}

std::span<const uint8_t> windowFrom(DatabaseSlot& slot, int k) {
  if (k <= kBlockSize) return std::span<const uint8_t>(slot.mstBuffer1).subspan(k - 1);
  loadWindowSecondBlock();
  return std::span<const uint8_t>(slot.mstBuffer2).subspan(k - kBlockSize - 1);
}

Text readWindowBytes(int16_t pos, int16_t count) {
  DatabaseSlot& slot = currentDatabase("readWindowBytes");
  std::string bytes;
  for (int k = pos; k < pos + count; ++k) {
    if (k >= 1 && k <= kWindowSize) bytes += static_cast<char>(windowFrom(slot, k)[0]);
  }
  return Text(bytes);
}

BlockReader::BlockReader(DatabaseSlot& slot, int32_t block, int position)
    : slot_(slot), p_(position) {
  while (p_ > kWindowSize) {
    block += 2;
    p_ -= kWindowSize;
  }
  loadMasterBlocks(block);
}

void BlockReader::takeAcross(uint8_t* into, int count) {
  while (count > 0) {
    if (p_ > kWindowSize) {
      loadMasterBlocks(slot_.currentBlock + 2);
      p_ -= kWindowSize;
    }
    const std::span<const uint8_t> run = windowFrom(slot_, p_);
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
    std::memcpy(&slot_.mstBuffer1[static_cast<size_t>(w_ - 1)], bytes, static_cast<size_t>(chunk));
    bytes += chunk;
    count -= chunk;
    w_ += chunk;
    if (w_ > kBlockSize) {
      writeMasterBlock(slot_.currentBlock);
      loadMasterBlocks(slot_.currentBlock + 1);
      w_ -= kBlockSize;
    }
  }
}

int32_t bytesToInt32(const Text& text) {
  uint8_t b[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4 && i < text.length(); ++i) b[i] = text.at(i + 1);
  return loadInt32(b);
}

int16_t bytesToInt16(const Text& text) {
  uint8_t b[2] = {0, 0};
  for (int i = 0; i < 2 && i < text.length(); ++i) b[i] = text.at(i + 1);
  return loadInt16(b);
}

}  // namespace trasbas
