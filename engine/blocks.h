// Database slots and the block operations that move 512-byte blocks between
// a database's two files and a slot's buffers.
//
// Everything the engine knows about one open database lives in a
// DatabaseSlot. The slot table has three places, 1 to 3 (the copy run uses 1
// for the input and 2 for the output); currentSlot names the slot on which
// every engine operation without a slot argument acts. Engine state is
// global: there is one slot table and one currentSlot.
//
// The two master buffers form a window of positions 1..1024 over blocks n and
// n + 1 (n = currentBlock). Block n is loaded at once; block n + 1 is fetched
// the first time a reader needs a position above 512 (windowFrom), so
// writers, which use mstBuffer1 alone (BlockWriter), never read a block they
// do not need.
//
// Each slot also keeps copies of master blocks exactly as they are in the
// file: block 1 (the control record) and the blocks read or written most
// recently. A load finds its block there before it goes to the file, so the
// writer's reloads of block 1 and of the record's first block, and a reader
// that moves the window on to the block it already holds, cost no read. All
// writes of the slot's master file go through writeMasterBlock, which keeps
// the copies equal to the file.

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/format.h"
#include "engine/output_record.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace trasbas {

// A master or cross-reference block is one record of the platform's block files.
static_assert(kBlockSize == kFileRecordSize);
using Block = std::array<uint8_t, kBlockSize>;

// Copies of master blocks with the content they have in the file. Block 1 has
// a place of its own; the others are kept first in, first out. The block
// numbers lie apart from the contents, so that a search reads two cache lines.
class KnownBlocks {
 public:
  static constexpr int kCapacity = 32;  // more than the blocks of the longest record

  // The block's content, or nullptr when no copy is kept.
  const Block* find(int32_t number) const;
  // Keeps (or refreshes) the copy of a block.
  void keep(int32_t number, const Block& content);
  // The copy of block 1, or nullptr when none is kept. Changed only by a
  // write of block 1 from it that follows at once.
  Block* firstBlock() { return firstNumber_ == 1 ? &first_ : nullptr; }

 private:
  // The place in recent_ of the block's copy, or -1.
  int placeOf(int32_t number) const;

  int32_t firstNumber_ = 0;  // 1 once block 1 is kept, else 0
  Block first_{};
  std::array<int32_t, kCapacity> numbers_{};  // block in each place; 0: unused
  std::array<Block, kCapacity> recent_{};
  int next_ = 0;
};

// Copies count bytes through the C library's copy. Where the compiler knows
// a bound for the count it would put a string instruction in its place,
// which costs more at the lengths of fields and blocks.
void copyBytes(uint8_t* to, const uint8_t* from, size_t count);

// Copies a whole block, 64 bytes at a time (vector moves, not a string
// instruction, which costs more at this size).
inline void copyBlock(Block& to, const Block& from) {
  for (int i = 0; i < kBlockSize; i += 64) __builtin_memcpy(to.data() + i, from.data() + i, 64);
}

// Members in the order of the slot's record layout; a new slot starts with
// every member zero.
struct DatabaseSlot {
  int32_t mstHeldBlock = 0;  // master block held in mstBuffer1; 0 = none
  int32_t xrfHeldBlock = 0;  // cross-reference block held in xrfBuffer; 0 = none
  FileId mstFile = -1;
  FileId xrfFile = -1;
  Block mstBuffer1{};  // master block n (= currentBlock)
  Block mstBuffer2{};  // master block n + 1, once a reader has needed it
  Block xrfBuffer{};   // block number, then 127 pointers
  OutputRecord outputRecord;
  int32_t currentBlock = 0;
  ControlRecord control;
  uint8_t xrfEntryIndex = 0;  // pointer number (1..127) of the MFN last located
  Leader leader;
  int16_t dataBase = 0;  // 18 + 6 * NVF
  std::array<DirectoryEntry, kMaxFields> recDirectory{};  // entry i is recDirectory[i - 1]
  int32_t recBlock = 0;
  int16_t recPos = 0;
  uint8_t recStatus = 0;
  bool isOpen = false;  // set once openDatabase has completed; false while creating

  // The file names as formed (directory + base name + extension), for the
  // run-time error reports.
  std::string mstName;
  std::string xrfName;
  // The master block in mstBuffer2, 0 when it holds none; the window's second
  // half is valid when this is currentBlock + 1.
  int32_t mstBuffer2Block = 0;
  // Whether the leader and directory were read from the file (or laid out by
  // the writer); false when the leader was made up for a record of status 2
  // or 3 or one left out.
  bool leaderRead = false;
  // Whether the record last read failed a check and was left out with a
  // warning (it then reads as status 1 without fields).
  bool recLeftOut = false;
  // Copies of blocks, for a slot that may write: a block it wrote or read
  // is not read from the file again. A slot opened only for reading keeps
  // none: its reader reads each block once, in order, and takes the block
  // the window moves on to from the window's second half.
  bool keepsBlocks = true;
  KnownBlocks knownBlocks;
};

// Slot table places are numbered 1 to 3.
inline constexpr uint8_t kSlotCount = 3;
// closeDatabase's argument for "every open slot".
inline constexpr uint8_t kAllSlots = 4;

// The selector of the slot on which operations without a slot argument act.
extern uint8_t currentSlot;

// Empties all three places and sets currentSlot to 1. Memory is released;
// files are not closed (start-up, and tests between cases).
void resetSlots();

namespace detail {
// The slot table; place 0 is unused. Only the procedures below touch it.
extern std::array<std::unique_ptr<DatabaseSlot>, kSlotCount + 1> slotTable;
// Run-time error 103 for an operation on an empty place.
[[noreturn]] void slotNotOpen(std::string_view operation);
}  // namespace detail

// The slot in a place (1..3), or nullptr when the place is empty or out of
// range. The copy run's whole-record copy is
//   copyOutputRecord(slotAt(1)->outputRecord, slotAt(2)->outputRecord);
//   slotAt(2)->outputRecord.outLength -= 18;
inline DatabaseSlot* slotAt(uint8_t place) {
  if (place < 1 || place > kSlotCount) return nullptr;
  return detail::slotTable[place].get();
}

// Puts a slot into a place, or empties it (nullptr). Used by opening,
// creating and closing.
void setSlot(uint8_t place, std::unique_ptr<DatabaseSlot> slot);

// A new slot, every member zero, put into the place and owned by it; memory
// that cannot be had ends the program with run-time error 203, naming the
// operation. REQUIRES: 1 <= place <= 3 and the place is empty.
DatabaseSlot& newSlot(uint8_t place, std::string_view operation);

// The slot named by currentSlot. An empty place ends the program with
// run-time error 103 (file not open), naming the operation.
inline DatabaseSlot& currentDatabase(std::string_view operation) {
  DatabaseSlot* slot = slotAt(currentSlot);
  if (slot == nullptr) detail::slotNotOpen(operation);
  return *slot;
}

// ---- Block operations, all on the current slot.

// Makes block n the window's first block. Nothing happens when n is already
// held. A block past the end of the file comes as zeros (freshMasterBlocks).
// mstBuffer2 is not touched here; see loadWindowSecondBlock.
void loadMasterBlocks(int32_t n);
// Brings block currentBlock + 1 into mstBuffer2 if it is not there yet.
// Returns false, leaving mstBuffer2 as it was, when the file has no such block.
bool loadWindowSecondBlock();
// Writes mstBuffer1 as block n (block number and window unchanged). Writing
// the block right after the last one extends the file by one block.
void writeMasterBlock(int32_t n);
// Makes block n of the cross-reference file the one held in xrfBuffer. The
// block must exist: a missing block is run-time error 100.
void loadXrfBlock(int32_t n);
// Writes xrfBuffer as block n, which then counts as held.
void writeXrfBlock(int32_t n);
// Writes the given bytes as cross-reference block n; xrfBuffer and
// xrfHeldBlock are not changed.
void writeXrfBlockBytes(int32_t n, const Block& bytes);

// Sets currentSlot to the slot and turns xrfBuffer into a new last block:
// block number -(blocks in the file + 1), 127 zero pointers. Nothing is
// written; xrfHeldBlock is not changed.
void newXrfBlock(uint8_t slot);
// Zeros both master buffers of the slot. For a slot being created (!isOpen)
// it also sets currentBlock to 1 and the control record copy to a new file's
// values, packed into mstBuffer1.
void freshMasterBlocks(uint8_t slot);

// The cross-reference block that holds MFN mfn's pointer; the pointer's
// number in that block (1..127) goes to xrfEntryIndex of the current slot.
// An MFN below 1 has no block: the result is 0 and the entry 0.
int32_t locateXrfEntry(int32_t mfn);

// Pointer e (1..127) of a cross-reference block.
int32_t xrfPointer(const Block& block, int e);
void setXrfPointer(Block& block, int e, int32_t value);

// Stores CTLMFN, NXTMFN, NXTMFB, NXTMFP and MFTYPE of the control record copy
// into bytes 1..16 of mstBuffer1 and sets RECCNT and MFCXX1..3 of the copy to
// 0. Bytes 17..512 of the buffer keep their contents.
void packControlRecord();

// Writes master block 1 with bytes 1..16 packed from the control record copy
// (packControlRecord; the rest of the block keeps its bytes), leaving the
// window as it is: mstBuffer1 keeps the block it holds, and takes the new
// bytes too when that is block 1.
void writeControlBlock();

// ---- The two-block window.

// The window's bytes from position k (1..1024) to the end of the buffer that
// holds it: positions 1..512 are mstBuffer1, 513..1024 mstBuffer2, whose block
// is fetched here the first time it is needed.
std::span<const uint8_t> windowFrom(DatabaseSlot& slot, int k);

// The count bytes at window positions pos .. pos + count - 1 of the current
// slot. A count of 0 or less gives the empty text; positions outside 1..1024
// give no bytes.
Text readWindowBytes(int16_t pos, int16_t count);

// Takes a record's bytes in order from a place in the master file on, over
// any number of blocks: through the window, which moves two blocks on when
// the position passes 1024. The caller makes sure that the bytes exist in
// the file.
class BlockReader {
 public:
  // Starts at a position of the window over `block` and the block after it;
  // a position past 1024 is counted on into the following blocks. Loads the
  // window that holds it.
  BlockReader(DatabaseSlot& slot, int32_t block, int position);
  // The next count bytes, copied a block's worth at a time.
  void take(uint8_t* into, int count) {
    // Bytes that lie within the window's first block need no block moved.
    if (p_ >= 1 && count > 0 && count <= kBlockSize - p_ + 1) {
      copyBytes(into, &slot_.mstBuffer1[static_cast<size_t>(p_ - 1)], static_cast<size_t>(count));
      p_ += count;
      return;
    }
    takeAcross(into, count);
  }

 private:
  // take for bytes that may lie in the window's second block or beyond.
  void takeAcross(uint8_t* into, int count);

  DatabaseSlot& slot_;
  int p_;  // window position of the next byte
};

// Lays bytes into mstBuffer1 at a 1-based write position in the held block.
// When the position passes 512 the block is written and the next one loaded
// (zeros past the end of the file), so each block reaches the file once, when
// it is left.
class BlockWriter {
 public:
  BlockWriter(DatabaseSlot& slot, int position) : slot_(slot), w_(position) {}

  void put(uint8_t byte) { putBytes(&byte, 1); }
  // The same as put for each byte in turn, a block's worth at a time.
  void putBytes(const uint8_t* bytes, int count) {
    // Bytes that end before the block does leave it held.
    if (w_ >= 1 && count > 0 && count <= kBlockSize - w_) {
      copyBytes(&slot_.mstBuffer1[static_cast<size_t>(w_ - 1)], bytes, static_cast<size_t>(count));
      w_ += count;
      return;
    }
    putAcross(bytes, count);
  }
  // Stores a byte at the write position without moving it.
  void set(uint8_t byte) { slot_.mstBuffer1[w_ - 1] = byte; }
  int position() const { return w_; }

 private:
  // putBytes for bytes that reach the end of the block or lie past it.
  void putAcross(const uint8_t* bytes, int count);

  DatabaseSlot& slot_;
  int w_;
};

// The first four (two) bytes of the text as a little-endian value; missing
// bytes count as zero.
int32_t bytesToInt32(const Text& text);
int16_t bytesToInt16(const Text& text);

}  // namespace trasbas
