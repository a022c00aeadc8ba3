#include "engine/write.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/blocks.h"
#include "engine/format.h"
#include "engine/output_record.h"
#include "platform/platform.h"

namespace trasbas {

namespace {

// Stores one byte at a record position counted from (block, position) on,
// over any number of block boundaries, and writes its block at once.
void storeMasterByte(int32_t block, int position, uint8_t value) {
  while (position > kBlockSize) {
    position -= kBlockSize;
    ++block;
  }
  DatabaseSlot& slot = currentDatabase("markWrittenRecordDeleted");
  loadMasterBlocks(block);
  slot.mstBuffer1[position - 1] = value;
  writeMasterBlock(block);
}

// Places the record at the next free place (recBlock, recPos) and moves the
// free place past it. A place that no pointer could address ends the program
// before anything is written.
void placeRecord(DatabaseSlot& slot) {
  ControlRecord& control = slot.control;
  const std::optional<RecordPlace> start = recordStart(control.NXTMFB, control.NXTMFP);
  // From a first block of 1 or more, no place means one past the last block
  // a pointer can address: the master file is full.
  if (!start && control.NXTMFB >= 1) {
    runtimeError(kErrorShortWrite, "writeRecord " + slot.mstName,
                 slot.mstName + ": the master file has reached " +
                     std::to_string(kMaxPointerBlock / (1024 * 1024 / kBlockSize) + 1) +
                     " MiB, the most its pointers can address");
  }
  if (!start) runtimeError(kErrorShortWrite, "writeRecord " + slot.mstName);
  slot.recBlock = start->block;
  slot.recPos = static_cast<int16_t>(start->position);
  const RecordPlace next = nextFreePlace(*start, slot.outputRecord.outLength);
  control.NXTMFB = next.block;
  control.NXTMFP = static_cast<int16_t>(next.position);
}

// The leader and directory of the record as it goes to the file: the sorted
// output directory with each POS the sum of the LENs before it.
void layOutLeader(DatabaseSlot& slot) {
  const OutputRecord& out = slot.outputRecord;
  const int count = std::min<int>(out.outFieldCount, kMaxFields);
  Leader& leader = slot.leader;
  int pos = 0;
  for (int i = 0; i < count; ++i) {
    const OutputEntry& o = out.outDirectory[i];
    slot.recDirectory[i] = DirectoryEntry{o.tag, static_cast<int16_t>(pos),
                                          static_cast<int16_t>(o.length)};
    pos += o.length;
  }
  leader.BASE = static_cast<int16_t>(kLeaderSize + kDirectoryEntrySize * count);
  leader.NVF = static_cast<int16_t>(count);
  leader.STATUS = 0;
  leader.MFRL = static_cast<int16_t>(out.outLength + kLeaderSize + (out.outLength % 2 != 0 ? 1 : 0));
  slot.dataBase = leader.BASE;
  slot.leaderRead = true;
}

// Lays the leader, the directory and the data from recPos of the held block
// on, then the byte after them, and writes the last block the record touches.
void writeRecordBytes(DatabaseSlot& slot) {
  const OutputRecord& out = slot.outputRecord;
  const Leader& leader = slot.leader;
  const int count = leader.NVF;
  BlockWriter writer(slot, slot.recPos);
  // The leader and the directory go in as one run of bytes.
  uint8_t head[kLeaderSize + kDirectoryEntrySize * kMaxFields];
  encodeLeader(leader, head);
  for (int i = 0; i < count; ++i) {
    encodeDirectoryEntry(slot.recDirectory[i], head + kLeaderSize + kDirectoryEntrySize * i);
  }
  writer.putBytes(head, kLeaderSize + kDirectoryEntrySize * count);
  // Each field's bytes come from its own place in outData, in the sorted order.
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
  // One more byte, the low byte of MFN + 1: the pad byte of a record of odd
  // length, else the byte where the next record's MFN will begin.
  if (storesByteAfter(slot.control.NXTMFP, writer.position())) {
    writer.set(static_cast<uint8_t>((static_cast<uint32_t>(leader.MFN) + 1u) & 0xFFu));
  }
  writeMasterBlock(slot.currentBlock);
}

// The cross-reference block that holds NXTMFN's pointer, when the control
// record is about to name an MFN that opens a block the file does not have
// yet: that block, a new last one (number -block, no pointers), goes to the
// file before the control record does. Returns the block written, 0 for none.
int32_t writeBlockOfNextMfn(const DatabaseSlot& slot, Block& fresh) {
  const int32_t next = slot.control.NXTMFN;
  if (next < 1) return 0;
  const int32_t block = (next - 1) / kPointersPerXrfBlock + 1;
  if (fileRecords(slot.xrfFile, "writeRecord") != block - 1) return 0;
  fresh.fill(0);
  storeInt32(fresh.data() + kXrfBlockNumberOffset, -block);
  writeXrfBlockBytes(block, fresh);
  return block;
}

// Stores the record's pointer in the cross-reference block of its MFN and
// writes that block. A block that another follows carries its positive
// number; the last one keeps its negative number.
void storePointer(DatabaseSlot& slot) {
  const int32_t xrfBlock = locateXrfEntry(slot.leader.MFN);
  const int32_t xrfBlocks = fileRecords(slot.xrfFile, "writeRecord");
  if (xrfBlocks < xrfBlock) {
    newXrfBlock(currentSlot);
  } else {
    loadXrfBlock(xrfBlock);
  }
  setXrfPointer(slot.xrfBuffer, slot.xrfEntryIndex,
                encodePointer(slot.recBlock, slot.recPos, kFlagAdded));
  if (xrfBlock < xrfBlocks) storeInt32(slot.xrfBuffer.data() + kXrfBlockNumberOffset, xrfBlock);
  writeXrfBlock(xrfBlock);
  slot.recStatus = kStatusActive;
}

}  // namespace

std::optional<RecordPlace> recordStart(int32_t nxtmfb, int nxtmfp) {
  int64_t block = nxtmfb;
  int position = nxtmfp;
  while (position > kBlockSize) {
    position -= kBlockSize;
    ++block;
  }
  if (position < 1) position = 1;
  if (block == 1 && position < kFirstRecordPosition) position = kFirstRecordPosition;
  // Records begin at even offsets (odd positions). A free place at an odd
  // offset is a pad byte on which an earlier version began the next record:
  // the record begins after it, in the next block when that is too late in
  // this one.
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
  int p = start.position + kLeaderSize + outLength + (outLength % 2 != 0 ? 1 : 0);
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

void writeRecord(uint8_t slotNumber) {
  const uint8_t saved = currentSlot;
  currentSlot = slotNumber;
  DatabaseSlot& slot = currentDatabase("writeRecord");
  // The control record would have to name NXTMFN one past the largest
  // 32-bit number: refused before anything is written.
  if (slot.leader.MFN == INT32_MAX) {
    runtimeError(kErrorShortWrite, "writeRecord " + slot.mstName,
                 slot.mstName + ": the database has reached MFN " + std::to_string(INT32_MAX - 1) +
                     ", the last one NXTMFN can count past");
  }
  placeRecord(slot);
  sortDirectory();
  loadMasterBlocks(slot.recBlock);
  layOutLeader(slot);
  writeRecordBytes(slot);
  Block fresh;
  const int32_t opened = writeBlockOfNextMfn(slot, fresh);
  writeControlRecord();
  storePointer(slot);
  if (opened != 0) {
    // The next record's pointer goes into the block just begun, which the
    // file holds exactly as made.
    slot.xrfBuffer = fresh;
    slot.xrfHeldBlock = opened;
  }
  currentSlot = saved;
}

void writeControlRecord() { writeControlBlock(); }

void markWrittenRecordDeleted() {
  DatabaseSlot& slot = currentDatabase("markWrittenRecordDeleted");
  uint8_t status[2];
  storeInt16(status, kStatusLogicallyDeleted);
  for (int i = 0; i < 2; ++i) {
    storeMasterByte(slot.recBlock, slot.recPos + kStatusOffset + i, status[i]);
  }
  const int32_t xrfBlock = locateXrfEntry(slot.leader.MFN);
  loadXrfBlock(xrfBlock);
  setXrfPointer(slot.xrfBuffer, slot.xrfEntryIndex,
                encodePointer(slot.recBlock, slot.recPos, kFlagAdded, /*deleted=*/true));
  writeXrfBlock(xrfBlock);
}

}  // namespace trasbas
