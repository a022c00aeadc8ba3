/*
 * Finds the place of an MFN's pointer and reads, changes and writes cross-reference blocks. The
 * methods of XrfFile share one block in memory, buffer, with its number in heldBlock; a change
 * there reaches the file only through a write. For an appended record, readyBlockForMfn comes
 * before storePointer, so that the block exists and the one before it is renumbered.
 */
#include "engine/xrf.h"

namespace trasbas {

XrfEntry locateXrfEntry(int64_t mfn) {
  if (mfn < 1) return XrfEntry{};
  // MFN 127 gives block 1, entry 127; MFN 128 gives block 2, entry 1.
  return XrfEntry{static_cast<int32_t>((mfn - 1) / kPointersPerXrfBlock + 1),
                  static_cast<int>((mfn - 1) % kPointersPerXrfBlock + 1)};
}

int32_t xrfPointer(const Block& block, int e) {
  if (e < 1 || e > kPointersPerXrfBlock) return 0;
  // No 1 is taken from e, because the block number fills the place before pointer 1.
  return loadInt32(block.data() + std::ptrdiff_t{kPointerSize} * e);
}

void setXrfPointer(Block& block, int e, int32_t value) {
  if (e < 1 || e > kPointersPerXrfBlock) return;
  storeInt32(block.data() + std::ptrdiff_t{kPointerSize} * e, value);
}

void makeLastXrfBlock(Block& block, int32_t n) {
  block.fill(0);
  setXrfBlockNumber(block, -n);
}

void XrfFile::loadXrfBlock(int32_t n) {
  // A held block is not read again, so changes in buffer survive this call; loading another block
  // drops those not yet written.
  if (n == heldBlock) return;
  if (n < 1) runtimeError(kErrorShortRead, errorPlace("loadXrfBlock", name));
  positionAtBlock(file, n, "loadXrfBlock");
  readFileRecord(file, buffer.data(), "loadXrfBlock");
  heldBlock = n;
}

void XrfFile::writeXrfBlock(int32_t n) {
  writeXrfBlockFrom(n, buffer);
  heldBlock = n;
}

void XrfFile::writeXrfBlockFrom(int32_t n, const Block& bytes) const {
  if (n < 1) runtimeError(kErrorShortWrite, errorPlace("writeXrfBlock", name));
  positionAtBlock(file, n, "writeXrfBlock");
  writeFileRecord(file, bytes.data(), "writeXrfBlock");
}

void XrfFile::hold(int32_t n, const Block& bytes) {
  buffer = bytes;
  heldBlock = n;
}

void XrfFile::newXrfBlock() {
  const int32_t blocks = fileRecords(file, "newXrfBlock");
  // Until writeXrfBlock follows, heldBlock still names the old block, and loading that one would
  // wrongly keep these new bytes.
  makeLastXrfBlock(buffer, blocks + 1);
}

int64_t XrfFile::lastMfnWithPointer(std::string_view operation) {
  int64_t last = 0;
  // The last block may have no pointers yet, so the search goes on backwards until one is found.
  for (int32_t k = fileRecords(file, operation); k >= 1 && last == 0; --k) {
    loadXrfBlock(k);
    for (int e = kPointersPerXrfBlock; e >= 1; --e) {
      if (xrfPointer(buffer, e) != 0) {
        last = mfnOfXrfEntry(k, e);
        break;
      }
    }
  }
  return last;
}

void XrfFile::readyBlockForMfn(int32_t mfn) {
  const int32_t b = locateXrfEntry(mfn).block;
  const int32_t n = fileRecords(file, "startOutputRecord");
  if (n < b) {
    // The new block goes to the file first, then the previous one with its
    // positive number.
    loadXrfBlock(b - 1);
    // The copy is needed because newXrfBlock clears buffer.
    Block previous = buffer;
    setXrfBlockNumber(previous, b - 1);
    newXrfBlock();
    writeXrfBlock(b);
    writeXrfBlockFrom(b - 1, previous);
  } else if (heldBlock != b) {
    if (b > 1 && b == n) {
      loadXrfBlock(b - 1);
      if (xrfBlockNumber(buffer) < 0) {
        setXrfBlockNumber(buffer, b - 1);
        writeXrfBlock(b - 1);
      }
    }
    loadXrfBlock(b);
  }
}

void XrfFile::holdFirstAppendedBlock(int32_t needed, int32_t xrfBlocks, const Block& neededBlock,
                                     const Block& previousBlock) {
  if (needed > xrfBlocks) {
    loadXrfBlock(xrfBlocks);
    return;
  }
  // Holding the needed block here would make readyBlockForMfn skip the renumbering, which it does
  // only when that block is not held.
  const bool renumber = needed > 1 && needed == xrfBlocks && xrfBlockNumber(previousBlock) < 0;
  if (renumber) {
    hold(needed - 1, previousBlock);
  } else {
    hold(needed, neededBlock);
  }
}

// NOLINTNEXTLINE(readability-make-member-function-const): it writes the file
int32_t XrfFile::writeBlockOfNextMfn(int32_t nxtmfn, Block& fresh) {
  if (nxtmfn < 1) return 0;
  const int32_t block = locateXrfEntry(nxtmfn).block;
  // With one block in the file, NXTMFN 128 writes block 2, while 127 or 255 writes nothing.
  if (fileRecords(file, "writeRecord") != block - 1) return 0;
  makeLastXrfBlock(fresh, block);
  writeXrfBlockFrom(block, fresh);
  return block;
}

void XrfFile::storePointer(int32_t mfn, int32_t pointer) {
  const XrfEntry at = locateXrfEntry(mfn);
  const int32_t xrfBlocks = fileRecords(file, "writeRecord");
  if (xrfBlocks < at.block) {
    newXrfBlock();
  } else {
    loadXrfBlock(at.block);
  }
  setXrfPointer(buffer, at.entry, pointer);
  writeXrfBlock(at.block);
}

void XrfFile::rewritePointer(int32_t mfn, int32_t pointer) {
  const XrfEntry at = locateXrfEntry(mfn);
  loadXrfBlock(at.block);
  setXrfPointer(buffer, at.entry, pointer);
  writeXrfBlock(at.block);
}

}  // namespace trasbas
