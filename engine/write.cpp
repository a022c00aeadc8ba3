#include "engine/write.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/blocks.h"
#include "engine/format.h"
#include "engine/output_record.h"
#include "platform/platform.h"

namespace trasbas {

namespace {

// Lays bytes into mstBuffer1 at a 1-based write position. When the position
// passes 512 the block is written and the next one loaded (zeros past the end
// of the file), so each block reaches the file once, when it is left.
class BlockWriter {
 public:
  BlockWriter(DatabaseSlot& slot, int position) : slot_(slot), w_(position) {}

  void put(uint8_t byte) {
    slot_.mstBuffer1[w_ - 1] = byte;
    ++w_;
    if (w_ > kBlockSize) {
      writeMasterBlock(slot_.currentBlock);
      loadMasterBlocks(slot_.currentBlock + 1);
      w_ -= kBlockSize;
    }
  }
  // The same as put for each byte in turn, a block's worth at a time.
  void putBytes(const uint8_t* bytes, int count) {
    while (count > 0) {
      const int room = kBlockSize - w_ + 1;
      const int chunk = count < room ? count : room;
      std::memcpy(&slot_.mstBuffer1[w_ - 1], bytes, static_cast<size_t>(chunk));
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
  void putInt16(int16_t value) {
    uint8_t b[2];
    storeInt16(b, value);
    for (uint8_t x : b) put(x);
  }
  void putInt32(int32_t value) {
    uint8_t b[4];
    storeInt32(b, value);
    for (uint8_t x : b) put(x);
  }
  // Stores a byte at the write position without moving it.
  void set(uint8_t byte) { slot_.mstBuffer1[w_ - 1] = byte; }
  int position() const { return w_; }

 private:
  DatabaseSlot& slot_;
  int w_;
};

}  // namespace

void writeRecord(uint8_t slotNumber) {
  const uint8_t saved = currentSlot;
  currentSlot = slotNumber;
  DatabaseSlot& slot = currentDatabase("writeRecord");
  OutputRecord& out = slot.outputRecord;
  ControlRecord& control = slot.control;
  slot.recordPending = 0;

  // The record begins at the next free place. A place that no block holds,
  // or one inside the control record (only a damaged control record has
  // either), is taken as counted on across block boundaries and raised to the
  // first position a record may take.
  int64_t block = control.NXTMFB;
  int position = control.NXTMFP;
  while (position > kBlockSize) {
    position -= kBlockSize;
    ++block;
  }
  if (position < 1) position = 1;
  if (block == 1 && position < kFirstRecordPosition) position = kFirstRecordPosition;
  // A pointer's block part is 1 or more and must keep the pointer in 32 bits;
  // a damaged NXTMFB outside that gives a place no pointer can address.
  if (block > kMaxPointerBlock) {
    runtimeError(kErrorShortWrite, "writeRecord " + slot.mstName,
                 slot.mstName + ": the master file has reached " +
                     std::to_string(kMaxPointerBlock / (1024 * 1024 / kBlockSize) + 1) +
                     " MiB, the most its pointers can address");
  }
  if (block < 1) runtimeError(kErrorShortWrite, "writeRecord " + slot.mstName);
  slot.recBlock = static_cast<int32_t>(block);
  slot.recPos = static_cast<int16_t>(position);

  // The next free place follows the record (from the unrounded outLength) and
  // never lies at position 500 or later: it moves on by whole blocks.
  int p = slot.recPos + out.outLength + kLeaderSize;
  int k = 0;
  while (p > kLastStartPosition) {
    p -= kBlockSize;
    ++k;
    if (p < 1) p = 1;
  }
  control.NXTMFB = static_cast<int32_t>(static_cast<int64_t>(slot.recBlock) + k);
  control.NXTMFP = static_cast<int16_t>(p);
  slot.controlDirty = 1;
  slot.xrfDirty = 1;

  sortDirectory();
  loadMasterBlocks(slot.recBlock);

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
  slot.leaderRead = 1;

  BlockWriter writer(slot, slot.recPos);
  writer.putInt32(leader.MFN);
  writer.putInt16(leader.MFRL);
  writer.putInt32(leader.MFBWB);
  writer.putInt16(leader.MFBWP);
  writer.putInt16(leader.BASE);
  writer.putInt16(leader.NVF);
  writer.putInt16(leader.STATUS);
  for (int i = 0; i < count; ++i) {
    const DirectoryEntry& e = slot.recDirectory[i];
    writer.putInt16(e.TAG);
    writer.putInt16(e.POS);
    writer.putInt16(e.LEN);
  }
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
  // length, else the byte where the next record's MFN will begin. It is left
  // out when the next record begins in a later block and the rest of this
  // block is too short to start one.
  const int w = writer.position();
  if (!(control.NXTMFP == 1 && w >= 501 && w <= 511)) {
    writer.set(static_cast<uint8_t>((static_cast<uint32_t>(leader.MFN) + 1u) & 0xFFu));
  }
  writeMasterBlock(slot.currentBlock);
  writeControlRecord();

  const int32_t xrfBlock = locateXrfEntry(leader.MFN);
  if (fileRecords(slot.xrfFile, "writeRecord") < xrfBlock) {
    newXrfBlock(currentSlot);
  } else if (slot.xrfHeldBlock != xrfBlock) {
    loadXrfBlock(xrfBlock);
  }
  const int32_t pointer = slot.recBlock * kPointerBlockUnit + kFlagAdded + (slot.recPos - 1);
  setXrfPointer(slot.xrfBuffer, slot.xrfEntryIndex, pointer);
  writeXrfBlock(xrfBlock);
  slot.recFlag = kRecFlagStored;
  slot.recStatus = kStatusActive;
  slot.xrfDirty = 0;
  currentSlot = saved;
}

void writeControlRecord() {
  DatabaseSlot& slot = currentDatabase("writeControlRecord");
  loadMasterBlocks(1);
  packControlRecord();
  writeMasterBlock(1);
  loadMasterBlocks(slot.recBlock);
  slot.controlDirty = 0;
}

}  // namespace trasbas
