#include "engine/read.h"

#include <algorithm>
#include <string>

#include "engine/blocks.h"
#include "engine/format.h"
#include "engine/output_record.h"
#include "platform/platform.h"

namespace trasbas {

namespace {

// Gives the leader of a record that has no place to be read from (status 2
// or 3) or that is left out: MFN, no fields, STATUS 1.
void syntheticLeader(DatabaseSlot& slot, int32_t mfn) {
  slot.leader = Leader{};
  slot.leader.MFN = mfn;
  slot.leader.BASE = kLeaderSize;
  slot.leader.STATUS = 1;
  slot.dataBase = kLeaderSize;
  slot.leaderRead = false;
}

void leaveOut(DatabaseSlot& slot, int32_t mfn, const std::string& reason) {
  warning("MFN " + std::to_string(mfn) + " left out: " + reason);
  syntheticLeader(slot, mfn);
  slot.recStatus = kStatusLogicallyDeleted;
  slot.recLeftOut = true;
}

// The slot an accessor reads: its argument, or currentSlot for 0.
const DatabaseSlot* accessedSlot(uint8_t slotNumber) {
  return slotAt(slotNumber == 0 ? currentSlot : slotNumber);
}

}  // namespace

void readRecord(uint8_t slotNumber, int32_t mfn, bool leaderOnly) {
  const uint8_t saved = currentSlot;
  if (slotNumber != 0) currentSlot = slotNumber;
  DatabaseSlot& slot = currentDatabase("readRecord");
  slot.recLeftOut = false;
  if (mfn < 1 || static_cast<int64_t>(mfn) > static_cast<int64_t>(slot.control.NXTMFN) - 1) {
    slot.recBlock = 0;
    slot.recPos = 0;
    slot.recStatus = kStatusInexistent;
    currentSlot = saved;
    return;
  }
  loadXrfBlock(locateXrfEntry(mfn));
  decodeXrfPointer(slot.xrfEntryIndex);
  if (slot.recStatus == kStatusPhysicallyDeleted || slot.recStatus == kStatusInexistent) {
    syntheticLeader(slot, mfn);
  } else {
    readLeaderAndDirectory(mfn);
  }
  if (!leaderOnly) copyRecordToOutput();
  currentSlot = saved;
}

void decodeXrfPointer(uint8_t entry) {
  DatabaseSlot& slot = currentDatabase("decodeXrfPointer");
  const DecodedPointer pointer = decodePointer(xrfPointer(slot.xrfBuffer, entry));
  slot.recStatus = pointer.status;
  slot.recBlock = pointer.block;
  slot.recPos = pointer.position;
}

void readLeaderAndDirectory(int32_t expectedMfn) {
  DatabaseSlot& slot = currentDatabase("readLeaderAndDirectory");
  const int64_t fileEnd = fileBytes(slot.mstFile, "readLeaderAndDirectory");
  const int32_t blocks = fileRecords(slot.mstFile, "readLeaderAndDirectory");
  if (slot.recBlock < 1 || slot.recBlock > blocks || slot.recPos < 1 ||
      slot.recPos > kBlockSize) {
    leaveOut(slot, expectedMfn,
             "its pointer gives block " + std::to_string(slot.recBlock) + ", position " +
                 std::to_string(slot.recPos) + ", outside the master file");
    return;
  }
  const int64_t start =
      static_cast<int64_t>(slot.recBlock - 1) * kBlockSize + (slot.recPos - 1);
  const auto pastEnd = [&](int64_t bytes) { return start + bytes > fileEnd; };
  if (pastEnd(kLeaderSize)) {
    leaveOut(slot, expectedMfn, "its leader runs past the end of the master file");
    return;
  }

  BlockReader reader(slot, slot.recBlock, slot.recPos);
  uint8_t leaderBytes[kLeaderSize];
  reader.take(leaderBytes, kLeaderSize);
  const Leader leader = decodeLeader(leaderBytes);
  if (leader.MFN != expectedMfn) {
    leaveOut(slot, expectedMfn, "the leader at its place carries MFN " + std::to_string(leader.MFN));
    return;
  }
  if (leader.STATUS != 0 && leader.STATUS != 1) {
    leaveOut(slot, expectedMfn, "its leader gives STATUS " + std::to_string(leader.STATUS));
    return;
  }
  if (leader.NVF < 0) {
    leaveOut(slot, expectedMfn, "its leader gives NVF " + std::to_string(leader.NVF));
    return;
  }
  if (leader.NVF > kMaxFields) {
    leaveOut(slot, expectedMfn,
             std::to_string(leader.NVF) + " fields, more than " + std::to_string(kMaxFields));
    return;
  }
  const int dataBase = kLeaderSize + kDirectoryEntrySize * leader.NVF;
  if (pastEnd(dataBase)) {
    leaveOut(slot, expectedMfn, "its directory runs past the end of the master file");
    return;
  }
  if (leader.BASE != dataBase) {
    leaveOut(slot, expectedMfn,
             "its leader gives BASE " + std::to_string(leader.BASE) + ", not " +
                 std::to_string(dataBase) + " for NVF " + std::to_string(leader.NVF));
    return;
  }

  // The fields lie back to back: each POS is the sum of the LENs before it.
  // The first entry that breaks this is reported once the sizes are known.
  int64_t dataBytes = 0;
  int misplaced = -1;
  int64_t misplacedAt = 0;
  for (int i = 0; i < leader.NVF; ++i) {
    uint8_t entryBytes[kDirectoryEntrySize];
    reader.take(entryBytes, kDirectoryEntrySize);
    DirectoryEntry& e = slot.recDirectory[i];
    e = decodeDirectoryEntry(entryBytes);
    if (e.LEN < 0) {
      leaveOut(slot, expectedMfn,
               "field " + std::to_string(i + 1) + " has LEN " + std::to_string(e.LEN));
      return;
    }
    if (e.POS != dataBytes && misplaced < 0) {
      misplaced = i;
      misplacedAt = dataBytes;
    }
    dataBytes += e.LEN;
  }
  if (dataBytes > kMaxDataBytes) {
    leaveOut(slot, expectedMfn,
             std::to_string(dataBytes) + " data bytes, more than " + std::to_string(kMaxDataBytes));
    return;
  }
  if (misplaced >= 0) {
    leaveOut(slot, expectedMfn,
             "field " + std::to_string(misplaced + 1) + " has POS " +
                 std::to_string(slot.recDirectory[misplaced].POS) + ", not " +
                 std::to_string(misplacedAt));
    return;
  }
  if (pastEnd(dataBase + dataBytes)) {
    leaveOut(slot, expectedMfn, "its data run past the end of the master file");
    return;
  }

  slot.leader = leader;
  slot.dataBase = static_cast<int16_t>(dataBase);
  slot.recStatus = leader.STATUS == 0 ? kStatusActive : kStatusLogicallyDeleted;
  slot.leaderRead = true;
}

void copyRecordToOutput() {
  DatabaseSlot& slot = currentDatabase("copyRecordToOutput");
  clearOutputRecord();
  OutputRecord& out = slot.outputRecord;
  const int nvf = slot.leaderRead ? slot.leader.NVF : 0;
  if (nvf <= 0) {
    out.outLength = static_cast<int16_t>(slot.leaderRead ? kLeaderSize : 0);
    return;
  }
  out.outFieldCount = static_cast<uint8_t>(nvf);

  // The data begin right after the directory, counted from the record's block.
  BlockReader reader(slot, slot.recBlock, slot.recPos + slot.dataBase);
  int dataBytes = 0;
  for (int i = 0; i < nvf; ++i) {
    const DirectoryEntry& e = slot.recDirectory[i];
    OutputEntry& o = out.outDirectory[i];
    o.tag = e.TAG;
    o.position = out.outNextPos;
    o.length = static_cast<uint16_t>(e.LEN);
    if (e.LEN > 0) {
      reader.take(&out.outData[static_cast<size_t>(out.outNextPos - 1)], e.LEN);
      out.outNextPos = static_cast<uint16_t>(out.outNextPos + e.LEN);
    }
    dataBytes += e.LEN;
  }
  // The record's own length, raised to an even number as MFRL is written.
  int length = kLeaderSize + kDirectoryEntrySize * nvf + dataBytes;
  if (length % 2 != 0) ++length;
  out.outLength = static_cast<int16_t>(length);
}

int32_t currentMfn(uint8_t slotNumber) {
  const DatabaseSlot* slot = accessedSlot(slotNumber);
  return slot == nullptr ? 0 : slot->leader.MFN;
}

uint8_t recordStatus(uint8_t slotNumber) {
  const DatabaseSlot* slot = accessedSlot(slotNumber);
  return slot == nullptr ? 0 : slot->recStatus;
}

bool recordLeftOut(uint8_t slotNumber) {
  const DatabaseSlot* slot = accessedSlot(slotNumber);
  return slot != nullptr && slot->recLeftOut;
}

int32_t nextMfn(uint8_t slotNumber) {
  const DatabaseSlot* slot = accessedSlot(slotNumber);
  return slot == nullptr ? 0 : slot->control.NXTMFN;
}

uint8_t fieldCount(uint8_t slotNumber) {
  const DatabaseSlot* slot = accessedSlot(slotNumber);
  return slot == nullptr ? 0 : slot->outputRecord.outFieldCount;
}

int16_t fieldTag(int16_t index) {
  const DatabaseSlot& slot = currentDatabase("fieldTag");
  const int nvf = std::min<int>(slot.leader.NVF, kMaxFields);
  if (index < 1 || index > nvf) return 0;
  return slot.recDirectory[index - 1].TAG;
}

Text fieldText(uint8_t index, uint8_t& slice) {
  const DatabaseSlot& slot = currentDatabase("fieldText");
  const OutputRecord& out = slot.outputRecord;
  if (index == 0 || index > out.outFieldCount) return Text();
  const OutputEntry& e = out.outDirectory[index - 1];
  const int remaining = e.length - Text::kMaxLength * slice;
  if (remaining <= 0) {
    slice = 0;
    return Text();
  }
  const int count = std::min(remaining, Text::kMaxLength);
  const int from = e.position - 1 + Text::kMaxLength * slice;  // 0-based in outData
  if (from < 0 || from >= kMaxDataBytes) return Text();
  const int available = std::min(count, kMaxDataBytes - from);
  return Text(std::string_view(reinterpret_cast<const char*>(out.outData.data()) + from,
                               static_cast<size_t>(available)));
}

}  // namespace trasbas
