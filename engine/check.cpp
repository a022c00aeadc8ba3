#include "engine/check.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/blocks.h"
#include "engine/format.h"
#include "engine/open.h"
#include "platform/platform.h"

namespace trasbas {

namespace {

// A place in the master file as one number: the 0-based byte offset.
int64_t offsetOf(int64_t block, int64_t position) { return (block - 1) * kBlockSize + position - 1; }

std::string placeText(int64_t offset) {
  return "block " + std::to_string(offset / kBlockSize + 1) + ", position " +
         std::to_string(offset % kBlockSize + 1);
}

[[noreturn]] void refuse(const std::string& file, const std::string& what) {
  errorLine("trasbas: " + file + ": " + what + "; nothing was appended");
  closeDatabase(0);
  closeDatabase(kAllSlots);
  exitProgram(kExitOutputInconsistent);
}

// The place (0-based offset) at which a pointer locates a record, or -1 for
// a pointer that locates none: 0, physically deleted, or outside the form.
int64_t recordOffset(int32_t v) {
  if (v == 0 || v == kPhysicallyDeleted) return -1;
  const int64_t magnitude = std::llabs(static_cast<int64_t>(v));
  const int64_t block = magnitude / kPointerBlockUnit;
  int64_t position = magnitude % kPointerBlockUnit + 1;
  if (block < 1) return -1;
  if (position > kFlagAdded) position -= kFlagAdded;
  if (position > kFlagUpdated) position -= kFlagUpdated;
  return offsetOf(block, position);
}

// Loads blocks first..last of the current slot's cross-reference file in
// turn; for each, onBlock(k) once it is held, then onPointer(mfn, pointer)
// for each of its non-zero pointers, in MFN order.
template <typename OnBlock, typename OnPointer>
void forEachPointer(DatabaseSlot& slot, int32_t first, int32_t last, OnBlock onBlock,
                    OnPointer onPointer) {
  for (int32_t k = first; k <= last; ++k) {
    loadXrfBlock(k);
    onBlock(k);
    for (int e = 1; e <= kPointersPerXrfBlock; ++e) {
      const int32_t v = xrfPointer(slot.xrfBuffer, e);
      if (v != 0) onPointer(int64_t{k - 1} * kPointersPerXrfBlock + e, v);
    }
  }
}

}  // namespace

std::string pointerSpanText(int64_t first, int64_t last) {
  return first == last ? "MFN " + std::to_string(first) + " has a pointer"
                       : "MFNs " + std::to_string(first) + " to " + std::to_string(last) +
                             " have pointers";
}

std::vector<int32_t> mfnsPastNextMfn(int64_t from, int64_t to) {
  DatabaseSlot& slot = currentDatabase("mfnsPastNextMfn");
  from = std::max<int64_t>({from, slot.control.NXTMFN, 1});
  const int64_t blocks = fileRecords(slot.xrfFile, "mfnsPastNextMfn");
  to = std::min(to, blocks * kPointersPerXrfBlock);
  std::vector<int32_t> mfns;
  if (from > to) return mfns;
  forEachPointer(
      slot, static_cast<int32_t>((from - 1) / kPointersPerXrfBlock + 1),
      static_cast<int32_t>((to - 1) / kPointersPerXrfBlock + 1), [](int32_t) {},
      [&](int64_t mfn, int32_t v) {
        if (mfn >= from && mfn <= to && v != kPhysicallyDeleted) {
          mfns.push_back(static_cast<int32_t>(mfn));
        }
      });
  return mfns;
}

void checkAppendable() {
  DatabaseSlot& slot = currentDatabase("checkAppendable");
  const ControlRecord& c = slot.control;
  const std::string& mst = slot.mstName;
  const std::string& xrf = slot.xrfName;
  const int32_t mstBlocks = fileRecords(slot.mstFile, "checkAppendable");
  const int32_t xrfBlocks = fileRecords(slot.xrfFile, "checkAppendable");

  if (xrfBlocks == 0) {
    refuse(mstBlocks == 0 ? mst : xrf,
           mstBlocks == 0 ? "the master file and the cross-reference file are empty"
                          : "the cross-reference file has no block");
  }
  if (c.NXTMFN < 1) refuse(mst, "NXTMFN " + std::to_string(c.NXTMFN) + " is below 1");
  if (c.NXTMFP < 1 || c.NXTMFP > kBlockSize) {
    refuse(mst, "NXTMFP " + std::to_string(c.NXTMFP) + " is outside 1..512");
  }
  if (c.NXTMFB < 1 || static_cast<int64_t>(c.NXTMFB) > int64_t{mstBlocks} + 1) {
    refuse(mst, "NXTMFB " + std::to_string(c.NXTMFB) + " is outside the file's blocks 1.." +
                    std::to_string(int64_t{mstBlocks} + 1));
  }

  // The block of NXTMFN's pointer is in the file, or the next one to add.
  const int32_t needed = (c.NXTMFN - 1) / kPointersPerXrfBlock + 1;
  if (needed > int64_t{xrfBlocks} + 1) {
    refuse(xrf, "NXTMFN " + std::to_string(c.NXTMFN) + " has its pointer in block " +
                    std::to_string(needed) + ", but the file has " + std::to_string(xrfBlocks) +
                    (xrfBlocks == 1 ? " block" : " blocks"));
  }

  // One pass over the cross-reference file: the pointers at or past NXTMFN,
  // and the record stored highest. The blocks that the first record will
  // need are kept on the way.
  Block neededBlock{};
  Block previousBlock{};
  int64_t firstStray = 0;
  int64_t lastStray = 0;
  int64_t highest = -1;
  int64_t highestMfn = 0;
  forEachPointer(
      slot, 1, xrfBlocks,
      [&](int32_t k) {
        if (k == needed) neededBlock = slot.xrfBuffer;
        if (k == needed - 1) previousBlock = slot.xrfBuffer;
      },
      [&](int64_t mfn, int32_t v) {
        if (mfn >= c.NXTMFN) {
          if (firstStray == 0) firstStray = mfn;
          lastStray = mfn;
        }
        const int64_t at = recordOffset(v);
        if (at > highest) {
          highest = at;
          highestMfn = mfn;
        }
      });
  if (firstStray != 0) {
    const std::string mfns = pointerSpanText(firstStray, lastStray);
    refuse(xrf, mstBlocks == 0 ? mfns + ", but the master file is empty"
                               : mfns + ", but NXTMFN is " + std::to_string(c.NXTMFN));
  }

  // The free place must not lie inside the highest record, whose length its
  // leader gives (a negative MFRL marks a locked record). After a record of
  // odd length an earlier version left the free place on its pad byte: the
  // byte after its leader, directory and data, one short of MFRL.
  const int64_t free = offsetOf(c.NXTMFB, c.NXTMFP);
  if (highest >= 0) {
    int64_t end = highest + kLeaderSize;
    bool padAtEnd = false;
    if (highest + kLeaderSize <= fileBytes(slot.mstFile, "checkAppendable")) {
      const int32_t block = static_cast<int32_t>(highest / kBlockSize + 1);
      const int position = static_cast<int>(highest % kBlockSize) + 1;
      BlockReader reader(slot, block, position);
      uint8_t leaderBytes[kLeaderSize];
      reader.take(leaderBytes, kLeaderSize);
      const Leader leader = decodeLeader(leaderBytes);
      const int64_t length = std::llabs(int64_t{leader.MFRL});
      if (length > kLeaderSize) {
        end = highest + length;
        // Leader, directory and data as the directory gives them.
        const int64_t entries =
            std::clamp<int64_t>(leader.NVF, 0, (length - kLeaderSize) / kDirectoryEntrySize);
        int64_t used = leader.BASE;
        for (int64_t i = 0; i < entries; ++i) {
          uint8_t entry[kDirectoryEntrySize];
          reader.take(entry, kDirectoryEntrySize);
          used += decodeDirectoryEntry(entry).LEN;
        }
        padAtEnd = used % 2 != 0 && used + 1 == length;
      }
    }
    if (free < end - (padAtEnd ? 1 : 0)) {
      refuse(mst, "the free place (" + placeText(free) + ") lies before the end of MFN " +
                      std::to_string(highestMfn) + ", which runs from " + placeText(highest) +
                      " to " + placeText(end - 1));
    }
  }
  loadMasterBlocks(1);

  // The block for the first appended MFN; the one before it instead when it
  // still carries a negative number (a run cut off between a new block and
  // its renumbering), so that starting the record renumbers it.
  if (needed <= xrfBlocks) {
    const bool renumber = needed > 1 && needed == xrfBlocks && loadInt32(previousBlock.data() + kXrfBlockNumberOffset) < 0;
    slot.xrfBuffer = renumber ? previousBlock : neededBlock;
    slot.xrfHeldBlock = renumber ? needed - 1 : needed;
  } else {
    loadXrfBlock(xrfBlocks);
  }
}

}  // namespace trasbas
