// The block operations' building blocks: a 512-byte block, the copies of
// master blocks that a database keeps, and the reader and writer that move a
// record's bytes through the two-block window over a master file
// (MasterFile, master_file.h).

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/format.h"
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
  // Keeps the content of block 1 and of a block whose copy is kept already;
  // any other block is not kept.
  void refresh(int32_t number, const Block& content);
  // The copy of block 1, or nullptr when none is kept. Changed only by a
  // write of block 1 from it that follows at once.
  Block* firstBlock() { return firstNumber_ == 1 ? &first_ : nullptr; }

 private:
  // The place in recent_ of the block's copy, or -1.
  int slotOf(int32_t number) const;

  int32_t firstNumber_ = 0;  // 1 once block 1 is kept, else 0
  // The highest number ever kept in recent_: a writer's new blocks lie past
  // it, and are looked for no further.
  int32_t highest_ = 0;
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

// Moves a file to record number n - 1 (block n) unless it stands there.
void positionAtBlock(FileId file, int32_t n, std::string_view operation);

class MasterFile;

// ---- Reading and writing through a master file's two-block window.

// Takes a record's bytes in order from a place in the master file on, over
// any number of blocks: through the window, which moves two blocks on when
// the position passes 1024. The caller makes sure that the bytes exist in
// the file.
class BlockReader {
 public:
  // Starts at a position of the window over `block` and the block after it;
  // a position past 1024 is counted on into the following blocks. Loads the
  // window that holds it.
  BlockReader(MasterFile& master, int32_t block, int position);
  // The next bytes, up to count (1 or more), where they lie in the window:
  // as many as its half that holds the next byte has. The bytes stay valid
  // until the reader moves on.
  std::span<const uint8_t> takeInPlace(int count);
  // The next count bytes (at most kBlockSize) in one piece: where they lie
  // when one half of the window holds them all, else copied into `spare`.
  // Bytes in place stay valid until the reader moves on.
  const uint8_t* takeWhole(uint8_t* spare, int count) {
    if (p_ >= 1 && count <= kBlockSize - p_ + 1) {
      const uint8_t* at = first_ + (p_ - 1);
      p_ += count;
      return at;
    }
    takeAcross(spare, count);
    return spare;
  }
  // The next count bytes, copied a block's worth at a time.
  void take(uint8_t* into, int count) {
    // Bytes that lie within the window's first block need no block moved.
    if (p_ >= 1 && count > 0 && count <= kBlockSize - p_ + 1) {
      copyBytes(into, first_ + (p_ - 1), static_cast<size_t>(count));
      p_ += count;
      return;
    }
    takeAcross(into, count);
  }

 private:
  // take for bytes that may lie in the window's second block or beyond.
  void takeAcross(uint8_t* into, int count);
  // Moves the window two blocks on, past position 1024.
  void moveOn();

  MasterFile& master_;
  const uint8_t* first_ = nullptr;  // the bytes of the window's first block, the held one
  int p_;                           // window position of the next byte
};

// Lays bytes into the held block at a 1-based write position in it.
// When the position passes 512 the block is written and the next one loaded
// (zeros past the end of the file), so each block reaches the file once, when
// it is left.
class BlockWriter {
 public:
  BlockWriter(MasterFile& master, int position);

  void put(uint8_t byte) { putBytes(&byte, 1); }
  // The same as put for each byte in turn, a block's worth at a time.
  void putBytes(const uint8_t* bytes, int count) {
    // Bytes that end before the block does leave it held.
    if (w_ >= 1 && count > 0 && count <= kBlockSize - w_) {
      copyBytes(&first_[static_cast<size_t>(w_ - 1)], bytes, static_cast<size_t>(count));
      w_ += count;
      return;
    }
    putAcross(bytes, count);
  }
  // Stores a byte at the write position without moving it.
  void set(uint8_t byte) { first_[static_cast<size_t>(w_ - 1)] = byte; }
  int position() const { return w_; }

 private:
  // putBytes for bytes that reach the end of the block or lie past it.
  void putAcross(const uint8_t* bytes, int count);

  MasterFile& master_;
  Block& first_;  // the held block
  int w_;
};

}  // namespace trasbas
