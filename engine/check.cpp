#include "engine/check.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/database.h"
#include "engine/format.h"
#include "engine/xrf.h"
#include "platform/platform.h"

namespace trasbas {

namespace {

std::string placeText(int64_t offset) {
  const MasterPlace place = masterPlace(offset);
  return "block " + std::to_string(place.block) + ", position " + std::to_string(place.position);
}

// What the check reads and readies of the database being opened.
struct Appending {
  const ControlRecord& control;
  MasterFile& master;
  XrfFile& xrf;
};

[[noreturn]] void refuse(const std::string& file, const std::string& what) {
  refuseRun(kExitOutputInconsistent, fileDetail(file, what + "; nothing was appended"));
}

// The control record's fields against the files' sizes. Returns the
// cross-reference block of NXTMFN's pointer, which is in the file or the
// next one to add.
int32_t checkControlRecord(const Appending& db, int32_t mstBlocks, int32_t xrfBlocks) {
  const ControlRecord& c = db.control;
  const std::string& mst = db.master.name;
  const std::string& xrf = db.xrf.name;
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
  const int32_t needed = locateXrfEntry(c.NXTMFN).block;
  if (needed > int64_t{xrfBlocks} + 1) {
    refuse(xrf, "NXTMFN " + std::to_string(c.NXTMFN) + " has its pointer in block " +
                    std::to_string(needed) + ", but the file has " + std::to_string(xrfBlocks) +
                    (xrfBlocks == 1 ? " block" : " blocks"));
  }
  return needed;
}

// What one pass over the cross-reference file found.
struct PointerScan {
  int64_t firstStray = 0;  // the first and last MFN at or past NXTMFN with a pointer; 0: none
  int64_t lastStray = 0;
  bool tail = false;     // pointers at or past NXTMFN to records at or after the free place
  int64_t highest = -1;  // offset of the record stored highest; -1: none
  int64_t highestMfn = 0;
  Block neededBlock{};    // the block of NXTMFN's pointer
  Block previousBlock{};  // and the one before it
};

// One pass over the cross-reference file, block by block: the pointers at
// or past NXTMFN, and the record stored highest. The blocks that the first
// record will need are kept on the way. A pointer at or past NXTMFN to a
// record at or after the free place belongs to the uncommitted tail of a run
// that was cut off (engine/commit.h): free space, like the bytes it points
// to.
PointerScan scanPointers(Appending& db, int32_t mstBlocks, int32_t xrfBlocks, int32_t needed) {
  PointerScan scan;
  const int32_t nxtmfn = db.control.NXTMFN;
  // A master file without blocks has no free place: the program never
  // leaves one so.
  const int64_t free =
      mstBlocks > 0 ? masterOffset(db.control.NXTMFB, db.control.NXTMFP) : INT64_MAX;
  db.xrf.forEachPointer(
      1, xrfBlocks,
      [&](int32_t k) {
        if (k == needed) scan.neededBlock = db.xrf.buffer;
        if (k == needed - 1) scan.previousBlock = db.xrf.buffer;
      },
      [&](int64_t mfn, int32_t v) {
        const int64_t at = pointedOffset(v);
        if (mfn >= nxtmfn && v > 0 && at >= free) {
          scan.tail = true;
          return;
        }
        if (mfn >= nxtmfn) {
          if (scan.firstStray == 0) scan.firstStray = mfn;
          scan.lastStray = mfn;
        }
        if (at > scan.highest) {
          scan.highest = at;
          scan.highestMfn = mfn;
        }
      });
  return scan;
}

// No MFN at or past NXTMFN may have a pointer.
void refuseStrayPointers(const Appending& db, const PointerScan& scan, int32_t mstBlocks) {
  if (scan.firstStray == 0) return;
  const std::string mfns = pointerSpanText(scan.firstStray, scan.lastStray);
  refuse(db.xrf.name, mstBlocks == 0
                          ? mfns + ", but the master file is empty"
                          : mfns + ", but NXTMFN is " + std::to_string(db.control.NXTMFN));
}

// Where the record at offset `start` ends, as its leader's MFRL gives it (a
// negative MFRL marks a locked record): one past its last byte, and whether
// that last byte is a pad byte on which the free place may lie. After a
// record of odd length a writer that counts the unrounded length leaves the
// free place on its pad byte: the byte after its leader, directory and
// data, one short of MFRL.
// A leader past the end of the file counts as 18 bytes.
struct RecordEnd {
  int64_t end = 0;
  bool padAtEnd = false;
};

RecordEnd recordEnd(Appending& db, int64_t start) {
  const RecordEnd leaderOnly{start + kLeaderSize, false};
  if (start + kLeaderSize > fileBytes(db.master.file, "checkAppendable")) return leaderOnly;
  const MasterPlace place = masterPlace(start);
  BlockReader reader(db.master, static_cast<int32_t>(place.block), place.position);
  uint8_t leaderBytes[kLeaderSize];
  reader.take(leaderBytes, kLeaderSize);
  const Leader leader = decodeLeader(leaderBytes);
  const int64_t length = std::llabs(int64_t{leader.MFRL});
  if (length <= kLeaderSize) return leaderOnly;
  // Leader, directory and data as the directory gives them.
  const int64_t entries =
      std::clamp<int64_t>(leader.NVF, 0, (length - kLeaderSize) / kDirectoryEntrySize);
  int64_t used = leader.BASE;
  for (int64_t i = 0; i < entries; ++i) {
    uint8_t entry[kDirectoryEntrySize];
    reader.take(entry, kDirectoryEntrySize);
    used += decodeDirectoryEntry(entry).LEN;
  }
  return RecordEnd{start + length, used % 2 != 0 && used + 1 == length};
}

// The free place must not lie inside the record stored highest.
void refuseFreePlaceInsideHighest(Appending& db, const PointerScan& scan) {
  if (scan.highest < 0) return;
  const int64_t free = masterOffset(db.control.NXTMFB, db.control.NXTMFP);
  const RecordEnd highest = recordEnd(db, scan.highest);
  if (free >= highest.end - (highest.padAtEnd ? 1 : 0)) return;
  refuse(db.master.name, "the free place (" + placeText(free) + ") lies before the end of MFN " +
                             std::to_string(scan.highestMfn) + ", which runs from " +
                             placeText(scan.highest) + " to " + placeText(highest.end - 1));
}

// Gives an uncommitted tail back to free space: NXTMFN's block loses the
// tail's pointers and becomes the last block, then the blocks past it go.
// A run cut off in between leaves a tail that the next check finds again.
void clearTail(Appending& db, PointerScan& scan, int32_t needed, int32_t& xrfBlocks) {
  if (!scan.tail && xrfBlocks <= needed) return;
  if (needed <= xrfBlocks) {
    const XrfEntry first = locateXrfEntry(db.control.NXTMFN);
    for (int e = first.entry; e <= kPointersPerXrfBlock; ++e) setXrfPointer(scan.neededBlock, e, 0);
    setXrfBlockNumber(scan.neededBlock, -needed);
    db.xrf.writeXrfBlockFrom(needed, scan.neededBlock);
    cutFile(db.xrf.file, needed, "checkAppendable");
    xrfBlocks = needed;
  }
  // The block being read may be one that is gone now.
  db.xrf.heldBlock = 0;
}

}  // namespace

std::string pointerSpanText(int64_t first, int64_t last) {
  return first == last
             ? "MFN " + std::to_string(first) + " has a pointer"
             : "MFNs " + std::to_string(first) + " to " + std::to_string(last) + " have pointers";
}

std::vector<int32_t> Database::mfnsPastNextMfn(int64_t from, int64_t to) {
  from = std::max<int64_t>({from, control_.NXTMFN, 1});
  // The last MFN whose pointer the file's last block holds.
  const int32_t blocks = fileRecords(xrf_.file, "mfnsPastNextMfn");
  to = std::min(to, mfnOfXrfEntry(blocks, kPointersPerXrfBlock));
  std::vector<int32_t> mfns;
  if (from > to) return mfns;
  xrf_.forEachPointer(
      locateXrfEntry(from).block, locateXrfEntry(to).block, [](int32_t) {},
      [&](int64_t mfn, int32_t v) {
        // A negative pointer is a deleted record, which no run copies.
        if (mfn >= from && mfn <= to && v > 0) {
          mfns.push_back(static_cast<int32_t>(mfn));
        }
      });
  return mfns;
}

int32_t Database::firstMfnWithPositivePointer(int64_t from, int64_t to) {
  from = std::max<int64_t>(from, 1);
  // The last MFN whose pointer the file's last block holds.
  const int32_t blocks = fileRecords(xrf_.file, "firstMfnWithPositivePointer");
  to = std::min(to, mfnOfXrfEntry(blocks, kPointersPerXrfBlock));
  for (int64_t mfn = from; mfn <= to; ++mfn) {
    const XrfEntry at = locateXrfEntry(mfn);
    xrf_.loadXrfBlock(at.block);
    if (xrfPointer(xrf_.buffer, at.entry) > 0) return static_cast<int32_t>(mfn);
  }
  return 0;
}

void checkAppendable(const ControlRecord& control, MasterFile& master, XrfFile& xrf) {
  Appending db{control, master, xrf};
  const int32_t mstBlocks = fileRecords(db.master.file, "checkAppendable");
  int32_t xrfBlocks = fileRecords(db.xrf.file, "checkAppendable");
  const int32_t needed = checkControlRecord(db, mstBlocks, xrfBlocks);
  PointerScan scan = scanPointers(db, mstBlocks, xrfBlocks, needed);
  refuseStrayPointers(db, scan, mstBlocks);
  refuseFreePlaceInsideHighest(db, scan);
  clearTail(db, scan, needed, xrfBlocks);
  db.master.loadBlock(1);
  db.xrf.holdFirstAppendedBlock(needed, xrfBlocks, scan.neededBlock, scan.previousBlock);
}

}  // namespace trasbas
