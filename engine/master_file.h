// A database's open master file (.MST) and the two-block window over it:
// positions 1..1024 over blocks n and n + 1, where n is the block held.
// Block n is loaded at once; block n + 1 is fetched the first time a reader
// needs a position above 512 (windowFrom), so writers, which use the held
// block alone (BlockWriter), never read a block they do not need.
//
// A database that may write holds the window's blocks as copies of its
// own, and keeps the file's blocks that it may need again as copies exactly
// as they are in the file (KnownBlocks, blocks.h): block 1 (the control
// record) and the blocks read most recently; a block the writer leaves is
// not copied, as the writer never reads it back (the next record begins in
// the block it holds). A load finds its block there before it goes to the
// file, so the writer's reloads of block 1, and a reader that moves the
// window on to the block it already holds, cost no read. All writes of the
// master file go through writeBlock or writeBlockFrom, which keep the
// copies and the window equal to the file.
//
// A database opened only for reading keeps no copies: its window points at
// the blocks where the platform shows them (showFileRecords), a run of
// blocks at a time, and copies a block of its own only when the next run
// would take the place of a block it still holds. Its readers check the
// bytes they took (checkTaken) before they act on them.

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/blocks.h"
#include "platform/platform.h"

namespace trasbas {

class MasterFile {
 public:
  MasterFile() = default;
  // The window points into the object itself.
  MasterFile(const MasterFile&) = delete;
  MasterFile& operator=(const MasterFile&) = delete;

  FileId file = -1;
  std::string name;  // as formed (directory + base name + ".MST"), for error reports

  // Whether copies of blocks are kept: a database that may write keeps
  // them, so that a block it wrote or read is not read from the file
  // again. One opened only for reading keeps none and reads in place: its
  // reader takes each block once, in order, where the platform shows it.
  void keepBlocks(bool keep) {
    keepsBlocks_ = keep;
    heldData_ = held_.data();
    nextData_ = next_.data();
    runBlocks_ = 0;
  }

  // Makes block n the held block, the window's first. Nothing happens when
  // n is held already. A block past the end of the file comes as zeros, and
  // so does the window's second half. Block 0 or below is run-time error
  // 100 at loadMasterBlocks.
  void loadBlock(int32_t n);
  // Brings block heldBlock() + 1 into the window's second half if it is not
  // there yet. Returns false, leaving it as it was, when the file has no
  // such block.
  bool loadSecondBlock();
  // Holds block 1 of a master file that has no block yet: both halves of
  // the window zeros, nothing read.
  void holdEmptyFirstBlock();

  // Writes the held block's bytes as block n (the held block and the window
  // unchanged). Writing the block right after the last one extends the file
  // by one block.
  void writeBlock(int32_t n) { writeBlockFrom(n, held_); }
  // Writes the bytes as block n; the kept copy and the window's second half
  // take them too.
  void writeBlockFrom(int32_t n, const Block& bytes);

  // The number of the held block; 0 before the first load.
  int32_t heldBlock() const { return heldNumber_; }
  // The held block's bytes, which a writer lays a record into.
  Block& heldBytes() {
    if (heldData_ != held_.data()) {
      copyBlock(held_, *reinterpret_cast<const Block*>(heldData_));
      heldData_ = held_.data();
    }
    return held_;
  }
  // The held block's bytes for a reader.
  const uint8_t* heldData() const { return heldData_; }
  // The window's bytes from position k (1..1024) to the end of the half that
  // holds it: positions 1..512 are the held block, 513..1024 the next one,
  // fetched here the first time it is needed.
  std::span<const uint8_t> windowFrom(int k);
  // The kept copy of block 1, or nullptr when none is kept. Changed only by
  // a write of block 1 from it that follows at once.
  Block* keptFirstBlock() { return known_.firstBlock(); }
  // For a database that reads in place: ends the run, as a read of the
  // file would have, when the bytes a reader took through the window may
  // not be the file's any more (checkShownRecords): a reader calls it
  // after taking a record's bytes and before it acts on them.
  // Nothing for one that keeps copies.
  // The error names loadMasterBlocks, as that of a read of the window's
  // blocks does.
  void checkTaken() const;

 private:
  // Copies block n into a buffer: from its kept copy when there is one, else
  // read from the file, and then kept. False, with the buffer as it was,
  // when the file has no block n.
  bool fetch(int32_t n, Block& into);
  // Block n where the platform shows it, for a database that reads in
  // place: from the run shown last, or from a new run, before which the
  // window's blocks that lie in the old one are copied into held_ and
  // next_. nullptr when the file has no block n.
  const uint8_t* show(int32_t n);
  // Whether the bytes lie in the run shown last.
  bool inRun(const uint8_t* bytes) const {
    return runBlocks_ > 0 && bytes >= run_ && bytes < run_ + ptrdiff_t{runBlocks_} * kBlockSize;
  }

  Block held_{};            // the held block, heldNumber_, of a database that keeps copies
  Block next_{};            // block nextNumber_, once a reader has needed it
  int32_t heldNumber_ = 0;  // 0: none
  // The block in next_, 0 when it holds none; the window's second half is
  // valid when this is heldNumber_ + 1.
  int32_t nextNumber_ = 0;
  // The bytes of the held block and of block nextNumber_: held_ and next_,
  // or, reading in place, where the platform shows them.
  const uint8_t* heldData_ = held_.data();
  const uint8_t* nextData_ = next_.data();
  // The run of blocks shown last: runBlocks_ blocks from block runFirst_.
  const uint8_t* run_ = nullptr;
  int32_t runFirst_ = 0;
  int32_t runBlocks_ = 0;
  // The file's blocks when the run was asked for: those past them are the
  // window's zeros, which checkTaken does not ask after.
  int32_t shownRecords_ = 0;
  bool keepsBlocks_ = true;
  KnownBlocks known_;
};

// ---- BlockReader and BlockWriter on the master file's window.

inline BlockWriter::BlockWriter(MasterFile& master, int position)
    : master_(master), first_(master.heldBytes()), w_(position) {}

}  // namespace trasbas
