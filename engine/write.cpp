#include "engine/write.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/database.h"
#include "engine/format.h"
#include "engine/output_record.h"
#include "platform/platform.h"

namespace trasbas {

namespace {

// The leader of a record of `nvf` fields and outLength bytes after its
// leader, as it goes to the file.
Leader outputLeader(int32_t mfn, int nvf, int outLength) {
  Leader leader;
  leader.MFN = mfn;
  leader.BASE = static_cast<int16_t>(kLeaderSize + kDirectoryEntrySize * nvf);
  leader.NVF = static_cast<int16_t>(nvf);
  leader.STATUS = 0;
  leader.MFRL = static_cast<int16_t>(kLeaderSize + evenLength(outLength));
  return leader;
}

// Where directory entry i (0-based) goes in a record's head.
uint8_t* entryIn(uint8_t* head, int i) {
  return head + kLeaderSize + std::ptrdiff_t{kDirectoryEntrySize} * i;
}

// The leader and directory of the record as it goes to the file, laid out
// as one run of bytes into `head`: the sorted output directory with each POS
// the sum of the LENs before it. Returns the leader.
Leader layOutLeader(int32_t mfn, const OutputRecord& out, uint8_t* head) {
  const int count = std::min<int>(out.outFieldCount, kMaxFields);
  int pos = 0;
  for (int i = 0; i < count; ++i) {
    const OutputEntry& o = out.outDirectory[i];
    encodeDirectoryEntry(
        DirectoryEntry{o.tag, static_cast<int16_t>(pos), static_cast<int16_t>(o.length)},
        entryIn(head, i));
    pos += o.length;
  }
  const Leader leader = outputLeader(mfn, count, out.outLength);
  encodeLeader(leader, head);
  return leader;
}

// The leader and directory of a record read with its directory in tag
// order, as layOutLeader lays out its copy: its own directory, whose POS
// are already the sums of the LENs before them. Returns the bytes laid.
int layOutStraightHead(int32_t mfn, const Record& record, int outLength, uint8_t* head) {
  const int nvf = record.leader.NVF;
  for (int i = 0; i < nvf; ++i) {
    encodeDirectoryEntry(record.recDirectory[static_cast<size_t>(i)], entryIn(head, i));
  }
  const Leader leader = outputLeader(mfn, nvf, outLength);
  encodeLeader(leader, head);
  return leader.BASE;
}

}  // namespace

std::optional<RecordPlace> recordStart(int32_t nxtmfb, int nxtmfp) {
  const MasterPlace carried = carriedPlace(nxtmfb, nxtmfp);
  int64_t block = carried.block;
  int position = carried.position;
  if (position < 1) position = 1;
  if (block == 1 && position < kFirstRecordPosition) position = kFirstRecordPosition;
  // Records begin at even offsets (odd positions). A free place at an odd
  // offset is a pad byte on which a writer that counts the unrounded length
  // began the next record: the record begins after it, in the next block
  // when that is too late in this one.
  if (position % 2 == 0 && ++position > kLastStartPosition) {
    position = 1;
    ++block;
  }
  // A pointer's block part is 1 or more and must keep the pointer in 32 bits.
  if (block < 1 || block > kMaxPointerBlock) return std::nullopt;
  return RecordPlace{static_cast<int32_t>(block), position};
}

RecordPlace nextFreePlace(RecordPlace start, int outLength) {
  // MFRL: the length raised to even, so the pad byte is the record's own.
  int p = start.position + kLeaderSize + evenLength(outLength);
  int k = 0;
  while (p > kLastStartPosition) {
    p -= kBlockSize;
    ++k;
    if (p < 1) p = 1;
  }
  return RecordPlace{static_cast<int32_t>(static_cast<int64_t>(start.block) + k), p};
}

bool storesByteAfter(int nextPosition, int writePosition) {
  return !(nextPosition == 1 && writePosition >= kFirstSkippedByteAfter &&
           writePosition <= kLastSkippedByteAfter);
}

void Database::storeMasterByte(int32_t block, int position, uint8_t value) {
  const MasterPlace at = carriedPlace(block, position);
  const auto held = static_cast<int32_t>(at.block);
  master_.loadBlock(held);
  master_.heldBytes()[at.position - 1] = value;
  master_.writeBlock(held);
}

void Database::placeRecord(int outLength) {
  ControlRecord& control = control_;
  const std::optional<RecordPlace> start = recordStart(control.NXTMFB, control.NXTMFP);
  // From a first block of 1 or more, no place means one past the last block
  // a pointer can address: the master file is full.
  if (!start && control.NXTMFB >= 1) {
    runtimeError(kErrorShortWrite, errorPlace("writeRecord", master_.name),
                 fileDetail(master_.name,
                            "the master file has reached " +
                                std::to_string(kMaxPointerBlock / (1024 * 1024 / kBlockSize) + 1) +
                                " MiB, the most its pointers can address"));
  }
  if (!start) runtimeError(kErrorShortWrite, errorPlace("writeRecord", master_.name));
  placedBlock_ = start->block;
  placedPosition_ = static_cast<int16_t>(start->position);
  const RecordPlace next = nextFreePlace(*start, outLength);
  control.NXTMFB = next.block;
  control.NXTMFP = static_cast<int16_t>(next.position);
}

void Database::layFields(const OutputRecord& out, BlockWriter& writer) {
  // Each field's bytes come from its own place in outData, in the sorted order.
  const int count = std::min<int>(out.outFieldCount, kMaxFields);
  for (int i = 0; i < count; ++i) {
    const OutputEntry& o = out.outDirectory[i];
    const int first = o.position - 1;
    if (first >= 0 && first + o.length <= kMaxDataBytes) {
      writer.putBytes(&out.outData[static_cast<size_t>(first)], o.length);
    } else {
      for (int b = 0; b < o.length; ++b) {
        const int at = first + b;
        writer.put(at >= 0 && at < kMaxDataBytes ? out.outData[at] : 0);
      }
    }
  }
}

void Database::finishRecordBytes(BlockWriter& writer) {
  // One more byte, the low byte of MFN + 1: the pad byte of a record of odd
  // length, else the byte where the next record's MFN will begin.
  if (storesByteAfter(control_.NXTMFP, writer.position())) {
    writer.set(static_cast<uint8_t>((static_cast<uint32_t>(outputMfn_) + 1u) & 0xFFu));
  }
  master_.writeBlock(master_.heldBlock());
}

bool Database::copiesStraight(const Record& record) {
  const int nvf = record.leaderRead ? record.leader.NVF : 0;
  return nvf > 0 && nvf <= kMaxFields && record.recTagsInOrder;
}

template <typename LayRecord>
void Database::writeRecordWith(int outLength, int32_t sourceMfn, LayRecord layRecord) {
  // The control record would have to name NXTMFN one past the largest
  // 32-bit number: refused before anything is written.
  if (outputMfn_ == INT32_MAX) {
    runtimeError(
        kErrorShortWrite, errorPlace("writeRecord", master_.name),
        fileDetail(master_.name, "the database has reached MFN " + std::to_string(INT32_MAX - 1) +
                                     ", the last one NXTMFN can count past"));
  }
  refuseChangedControlRecord("writeRecord");
  pollCommit();
  placeRecord(outLength);
  master_.loadBlock(placedBlock_);
  BlockWriter writer(master_, placedPosition_);
  layRecord(writer);
  finishRecordBytes(writer);
  Block fresh;
  const int32_t opened = xrf_.writeBlockOfNextMfn(control_.NXTMFN, fresh);
  xrf_.storePointer(outputMfn_, encodePointer(placedBlock_, placedPosition_, kFlagAdded));
  // The next record's pointer goes into the block just begun, which the
  // file holds exactly as made.
  if (opened != 0) xrf_.hold(opened, fresh);
  // The control record that counts it is stored by a later commit.
  noteRecordWritten(sourceMfn, kLeaderSize + evenLength(outLength));
}

void Database::writeRecord(OutputRecord& record, int32_t sourceMfn) {
  record.sortDirectory();
  writeRecordWith(record.outLength, sourceMfn, [&](BlockWriter& writer) {
    // The leader and the directory go in as one run of bytes, then the data.
    uint8_t head[kLeaderSize + kDirectoryEntrySize * kMaxFields];
    const Leader leader = layOutLeader(outputMfn_, record, head);
    writer.putBytes(head, kLeaderSize + kDirectoryEntrySize * leader.NVF);
    layFields(record, writer);
  });
}

int Database::writeRecordFrom(Database& input, const Record& record, int32_t sourceMfn) {
  // The leader and directory as writeRecord lays them out from the record's
  // own directory, which is in tag order; the data in one run, as they lie.
  const int outLength = evenLength(kDirectoryEntrySize * record.leader.NVF + record.recDataBytes);
  writeRecordWith(outLength, sourceMfn, [&](BlockWriter& writer) {
    uint8_t head[kLeaderSize + kDirectoryEntrySize * kMaxFields];
    writer.putBytes(head, layOutStraightHead(outputMfn_, record, outLength, head));
    BlockReader reader(input.master_, record.recBlock, record.recPos + record.leader.BASE);
    for (int left = record.recDataBytes; left > 0;) {
      const std::span<const uint8_t> run = reader.takeInPlace(left);
      writer.putBytes(run.data(), static_cast<int>(run.size()));
      left -= static_cast<int>(run.size());
    }
    // The record counts as written only with data that the input still holds.
    input.master_.checkTaken();
  });
  return outLength;
}

void Database::unpackControlRecord() { control_ = decodeControlRecord(master_.heldData()); }

void Database::packControlRecordInto(Block& block) {
  encodeControlRecord(control_, block.data());
  control_.RECCNT = 0;
  control_.MFCXX1 = 0;
  control_.MFCXX2 = 0;
  control_.MFCXX3 = 0;
}

void Database::writeControlBlock() {
  Block* first = master_.keptFirstBlock();
  const int32_t held = master_.heldBlock();
  if (first == nullptr || held == 1) {
    // Through the window: block 1 is made the held block, packed, written,
    // and the block held before is held again.
    master_.loadBlock(1);
    packControlRecordInto(master_.heldBytes());
    master_.writeBlock(1);
    if (held > 1) master_.loadBlock(held);
    return;
  }
  // The copy of block 1 is the file's block 1: packed and written as it is.
  packControlRecordInto(*first);
  master_.writeBlockFrom(1, *first);
}

void Database::beginEmptyMasterFile() {
  master_.holdEmptyFirstBlock();
  control_ = ControlRecord{};
  control_.NXTMFN = 1;
  control_.NXTMFB = 1;
  control_.NXTMFP = kFirstRecordPosition;
  packControlRecordInto(master_.heldBytes());
}

void Database::markWrittenRecordDeleted() {
  uint8_t status[2];
  storeInt16(status, kStatusLogicallyDeleted);
  for (int i = 0; i < 2; ++i) {
    storeMasterByte(placedBlock_, placedPosition_ + kStatusOffset + i, status[i]);
  }
  xrf_.rewritePointer(outputMfn_,
                      encodePointer(placedBlock_, placedPosition_, kFlagAdded, /*deleted=*/true));
}

}  // namespace trasbas
