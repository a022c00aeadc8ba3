// The cross-reference file (.XRF): where an MFN's pointer lies (block and
// pointer number) and back, the block number word, and the rule that keeps
// the file readable by other programs at every moment: only the file's last
// block carries a negative number (minus its own number); every block before
// it carries its positive number. See FORMAT.md for the bytes.
//
// At a block boundary the order of writes keeps that rule: the new last
// block (negative) reaches the file first, and only once it is on the disk
// does the block before it get its positive number (at the commit). A file
// that a run of another program cut off between the two has two negative
// blocks; the first record that goes into the last block afterwards
// renumbers the one before it (readyBlockForMfn).

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/blocks.h"
#include "engine/format.h"
#include "platform/platform.h"

namespace trasbas {

// The place of an MFN's pointer: cross-reference block (1..) and pointer
// number in it (1..127).
struct XrfEntry {
  int32_t block = 0;
  int entry = 0;
};

// The block and pointer that hold MFN mfn's pointer. An MFN below 1 has
// none: block 0, entry 0.
XrfEntry locateXrfEntry(int64_t mfn);

// The MFN whose pointer is pointer e (1..127) of block k (1..).
inline int64_t mfnOfXrfEntry(int32_t block, int entry) {
  return int64_t{block - 1} * kPointersPerXrfBlock + entry;
}

// Pointer e (1..127) of a cross-reference block; 0 for an e outside 1..127,
// and a store there does nothing.
int32_t xrfPointer(const Block& block, int e);
void setXrfPointer(Block& block, int e, int32_t value);

// The block number word: a block's own number, negative in the last block.
inline int32_t xrfBlockNumber(const Block& block) {
  return loadInt32(block.data() + kXrfBlockNumberOffset);
}
inline void setXrfBlockNumber(Block& block, int32_t number) {
  storeInt32(block.data() + kXrfBlockNumberOffset, number);
}

// Makes the block a new last block number n: block number -n, 127 zero
// pointers.
void makeLastXrfBlock(Block& block, int32_t n);

// A database's open cross-reference file and the one block of it that is
// held in memory.
class XrfFile {
 public:
  FileId file = -1;
  std::string name;       // as formed (directory + base name + ".XRF"), for error reports
  Block buffer{};         // block number, then 127 pointers
  int32_t heldBlock = 0;  // the block held in buffer; 0 = none

  // Makes block n the one held in buffer. The block must exist: a missing
  // block is run-time error 100.
  void loadXrfBlock(int32_t n);
  // Writes buffer as block n, which then counts as held.
  void writeXrfBlock(int32_t n);
  // Writes the given bytes as block n; buffer and heldBlock are not changed.
  void writeXrfBlockFrom(int32_t n, const Block& bytes) const;
  // Holds the bytes as block n without reading the file, which holds them.
  void hold(int32_t n, const Block& bytes);
  // Turns buffer into a new last block: number -(blocks in the file + 1),
  // 127 zero pointers. Nothing is written; heldBlock is not changed.
  void newXrfBlock();

  // Loads blocks first..last in turn; for each, onBlock(k) once it is held,
  // then onPointer(mfn, pointer) for each of its non-zero pointers, in MFN
  // order.
  template <typename OnBlock, typename OnPointer>
  void forEachPointer(int32_t first, int32_t last, OnBlock onBlock, OnPointer onPointer) {
    for (int32_t k = first; k <= last; ++k) {
      loadXrfBlock(k);
      onBlock(k);
      for (int e = 1; e <= kPointersPerXrfBlock; ++e) {
        const int32_t v = xrfPointer(buffer, e);
        if (v != 0) onPointer(mfnOfXrfEntry(k, e), v);
      }
    }
  }

  // The MFN of the last non-zero pointer of the file, 0 when there is none:
  // the blocks are read from the last one back to the last that has a
  // pointer.
  int64_t lastMfnWithPointer(std::string_view operation);

  // Readies the block that will take MFN mfn's pointer, for a record about
  // to be built. When the file does not have it yet (a database written
  // elsewhere), it is written at once (negative number, no pointers), and
  // then the previous block with its positive number; the previous block must
  // be there (a missing one is error 100 before anything is written). When
  // the MFN goes into the file's last block and the block before it still
  // carries a negative number, that block is renumbered first.
  void readyBlockForMfn(int32_t mfn);

  // Holds the block that the first record appended at NXTMFN needs, from the
  // copies that one pass over the file (xrfBlocks blocks) kept: block
  // `needed` (NXTMFN's), or the block before it when that is the file's
  // last block and the one before still carries a negative number (a run
  // cut off between a new block and its renumbering), so that
  // readyBlockForMfn renumbers it. When the file lacks block `needed`, its
  // last block is loaded.
  void holdFirstAppendedBlock(int32_t needed, int32_t xrfBlocks, const Block& neededBlock,
                              const Block& previousBlock);

  // The writer's step before the control record names NXTMFN: when NXTMFN
  // opens a block that the file lacks, that block (a new last one, no
  // pointers) is made in `fresh` and written. Returns the block written, 0
  // for none.
  int32_t writeBlockOfNextMfn(int32_t nxtmfn, Block& fresh);

  // Stores a record's pointer in the block of its MFN and writes that block,
  // which keeps its number: a block that another follows gets its positive
  // number at the commit (Database::renumberXrfBlocks).
  void storePointer(int32_t mfn, int32_t pointer);

  // Loads the block of the MFN, replaces its pointer and writes the block.
  void rewritePointer(int32_t mfn, int32_t pointer);
};

}  // namespace trasbas
