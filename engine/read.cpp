#include "engine/read.h"

#include <algorithm>
#include <string>

#include "engine/database.h"
#include "engine/format.h"
#include "engine/output_record.h"
#include "platform/platform.h"

namespace trasbas {

namespace {

// Gives the leader of a record that has no place to be read from (status 2
// or 3) or that is left out: MFN, no fields, STATUS 1.
void syntheticLeader(Record& record, int32_t mfn) {
  record.leader = Leader{};
  record.leader.MFN = mfn;
  record.leader.BASE = kLeaderSize;
  record.leader.STATUS = 1;
  record.recDataBytes = 0;
  record.recTagsInOrder = false;
  record.leaderRead = false;
}

void leaveOut(Record& record, int32_t mfn, const std::string& reason) {
  warning("MFN " + std::to_string(mfn) + " left out: " + reason);
  syntheticLeader(record, mfn);
  record.recStatus = kStatusLogicallyDeleted;
  record.recLeftOut = true;
}

}  // namespace

void Database::readRecord(int32_t mfn, Record& record, bool leaderOnly) {
  record.recLeftOut = false;
  if (mfn < 1 || static_cast<int64_t>(mfn) > static_cast<int64_t>(control_.NXTMFN) - 1) {
    record.recBlock = 0;
    record.recPos = 0;
    record.recStatus = kStatusInexistent;
    return;
  }
  const XrfEntry at = locateXrfEntry(mfn);
  xrf_.loadXrfBlock(at.block);
  decodeXrfPointer(xrfPointer(xrf_.buffer, at.entry), record);
  if (record.recStatus == kStatusPhysicallyDeleted || record.recStatus == kStatusInexistent) {
    syntheticLeader(record, mfn);
  } else {
    readLeaderAndDirectory(mfn, record);
  }
  if (!leaderOnly) copyRecordToOutput(record);
}

void decodeXrfPointer(int32_t value, Record& record) {
  const DecodedPointer pointer = decodePointer(value);
  record.recStatus = pointer.status;
  record.recBlock = pointer.block;
  record.recPos = pointer.position;
}

namespace {

// The reason a step of the reading finds to leave the record out; empty
// when it finds none.
using Fault = std::string;

// The place: a block of the master file and a position in it, with the
// whole leader before the file's end.
Fault placeFault(const Record& record, int32_t blocks, int64_t fileEnd) {
  if (record.recBlock < 1 || record.recBlock > blocks || record.recPos < 1 ||
      record.recPos > kBlockSize) {
    return "its pointer gives block " + std::to_string(record.recBlock) + ", position " +
           std::to_string(record.recPos) + ", outside the master file";
  }
  if (masterOffset(record.recBlock, record.recPos) + kLeaderSize > fileEnd) {
    return "its leader runs past the end of the master file";
  }
  return {};
}

// The leader at the place `start`: the MFN asked for, STATUS 0 or 1, NVF
// within 0..kMaxFields, the directory before the file's end and BASE right
// after it.
Fault leaderFault(const Leader& leader, int32_t expectedMfn, int64_t start, int64_t fileEnd) {
  if (leader.MFN != expectedMfn) {
    return "the leader at its place carries MFN " + std::to_string(leader.MFN);
  }
  if (leader.STATUS != 0 && leader.STATUS != 1) {
    return "its leader gives STATUS " + std::to_string(leader.STATUS);
  }
  if (leader.NVF < 0) return "its leader gives NVF " + std::to_string(leader.NVF);
  if (leader.NVF > kMaxFields) {
    return std::to_string(leader.NVF) + " fields, more than " + std::to_string(kMaxFields);
  }
  const int dataBase = kLeaderSize + kDirectoryEntrySize * leader.NVF;
  if (start + dataBase > fileEnd) return "its directory runs past the end of the master file";
  if (leader.BASE != dataBase) {
    return "its leader gives BASE " + std::to_string(leader.BASE) + ", not " +
           std::to_string(dataBase) + " for NVF " + std::to_string(leader.NVF);
  }
  return {};
}

// The directory of NVF entries that follows the leader, read into the
// record: no negative LEN, and the fields back to back (each POS the sum of
// the LENs before it) and within kMaxDataBytes. dataBytes gets the sum of
// the LENs. The first entry that is out of place is reported once the
// sizes are known.
Fault directoryFault(BlockReader& reader, int nvf, Record& record, int64_t& dataBytes) {
  dataBytes = 0;
  int misplaced = -1;
  int64_t misplacedAt = 0;
  bool inOrder = true;
  for (int i = 0; i < nvf; ++i) {
    uint8_t spare[kDirectoryEntrySize];
    // Judged on its own value: the record's copy would be loaded again.
    const DirectoryEntry e = decodeDirectoryEntry(reader.takeWhole(spare, kDirectoryEntrySize));
    record.recDirectory[i] = e;
    if (i > 0 && e.TAG < record.recDirectory[i - 1].TAG) inOrder = false;
    if (e.LEN < 0) return "field " + std::to_string(i + 1) + " has LEN " + std::to_string(e.LEN);
    if (e.POS != dataBytes && misplaced < 0) {
      misplaced = i;
      misplacedAt = dataBytes;
    }
    dataBytes += e.LEN;
  }
  record.recTagsInOrder = inOrder;
  if (dataBytes > kMaxDataBytes) {
    return std::to_string(dataBytes) + " data bytes, more than " + std::to_string(kMaxDataBytes);
  }
  if (misplaced >= 0) {
    return "field " + std::to_string(misplaced + 1) + " has POS " +
           std::to_string(record.recDirectory[misplaced].POS) + ", not " +
           std::to_string(misplacedAt);
  }
  return {};
}

// The data, which end at `end`, before the file's end.
Fault dataEndFault(int64_t end, int64_t fileEnd) {
  if (end > fileEnd) return "its data run past the end of the master file";
  return {};
}

}  // namespace

void Database::readLeaderAndDirectory(int32_t expectedMfn, Record& record) {
  const int64_t fileEnd = fileBytes(master_.file, "readLeaderAndDirectory");
  const int32_t blocks = fileRecords(master_.file, "readLeaderAndDirectory");
  Fault fault = placeFault(record, blocks, fileEnd);
  if (!fault.empty()) {
    leaveOut(record, expectedMfn, fault);
    return;
  }
  const int64_t start = masterOffset(record.recBlock, record.recPos);
  BlockReader reader(master_, record.recBlock, record.recPos);
  uint8_t spare[kLeaderSize];
  const Leader leader = decodeLeader(reader.takeWhole(spare, kLeaderSize));
  int64_t dataBytes = 0;
  fault = leaderFault(leader, expectedMfn, start, fileEnd);
  if (fault.empty()) fault = directoryFault(reader, leader.NVF, record, dataBytes);
  // Nothing is judged on bytes that a cut of the file took away meanwhile.
  master_.checkTaken();
  if (fault.empty()) fault = dataEndFault(start + leader.BASE + dataBytes, fileEnd);
  if (!fault.empty()) {
    leaveOut(record, expectedMfn, fault);
    return;
  }
  record.leader = leader;
  record.recDataBytes = static_cast<int32_t>(dataBytes);
  record.recStatus = leader.STATUS == 0 ? kStatusActive : kStatusLogicallyDeleted;
  record.leaderRead = true;
}

void Database::copyRecordToOutput(Record& record) {
  OutputRecord& out = record.fields;
  out.clear();
  const int nvf = record.leaderRead ? record.leader.NVF : 0;
  if (nvf <= 0) return;
  out.outFieldCount = static_cast<uint8_t>(nvf);

  // The data begin right after the directory, counted from the record's block.
  BlockReader reader(master_, record.recBlock, record.recPos + record.leader.BASE);
  int dataBytes = 0;
  for (int i = 0; i < nvf; ++i) {
    const DirectoryEntry& e = record.recDirectory[i];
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
  master_.checkTaken();
  // The record's own length without its leader, raised to an even number as
  // MFRL is written (the leader's 18 bytes are even).
  out.outLength = static_cast<int16_t>(evenLength(kDirectoryEntrySize * nvf + dataBytes));
}

int16_t Record::fieldTag(int16_t index) const {
  const int nvf = std::min<int>(leader.NVF, kMaxFields);
  if (index < 1 || index > nvf) return 0;
  return recDirectory[index - 1].TAG;
}

Text Record::fieldText(uint8_t index, uint8_t& slice) const {
  const OutputRecord& out = fields;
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
