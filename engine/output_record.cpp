#include "engine/output_record.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/database.h"

namespace trasbas {

void copyOutputRecord(const OutputRecord& from, OutputRecord& to) {
  to.outNextPos = from.outNextPos;
  to.outLength = from.outLength;
  to.outFieldCount = from.outFieldCount;
  // The data bytes up to outNextPos and any that an entry covers past it.
  const size_t fields = std::min<size_t>(from.outFieldCount, kMaxFields);
  size_t dataEnd = std::min<size_t>(from.outNextPos > 0 ? from.outNextPos - 1u : 0u, kMaxDataBytes);
  for (size_t i = 0; i < fields; ++i) {
    const OutputEntry& e = from.outDirectory[i];
    to.outDirectory[i] = e;
    const size_t end = static_cast<size_t>(e.position > 0 ? e.position - 1 : 0) + e.length;
    dataEnd = std::max(dataEnd, std::min<size_t>(end, kMaxDataBytes));
  }
  std::memcpy(to.outData.data(), from.outData.data(), dataEnd);
}

void OutputRecord::clear() {
  outFieldCount = 0;
  outNextPos = 1;
  outLength = 0;
}

void Database::startOutputRecord() {
  placedBlock_ = 0;
  placedPosition_ = 0;
  if (control_.NXTMFN == INT32_MAX) {
    // NXTMFN cannot count past this MFN: nothing is reserved and NXTMFN
    // stays, so that writeRecord refuses the record (a run that writes none
    // ends as it would).
    outputMfn_ = INT32_MAX;
    return;
  }
  xrf_.readyBlockForMfn(control_.NXTMFN);
  outputMfn_ = control_.NXTMFN;
  control_.NXTMFN = static_cast<int32_t>(static_cast<uint32_t>(control_.NXTMFN) + 1u);
}

void Database::reserveMfn(int32_t mfn) {
  if (mfn == outputMfn_) return;
  if (mfn < outputMfn_) {
    runtimeError(
        kErrorShortWrite, errorPlace("writeRecord", master_.name),
        fileDetail(master_.name, "MFN " + std::to_string(mfn) + " cannot be written below NXTMFN " +
                                     std::to_string(outputMfn_)));
  }
  // The blocks of the gap that the file lacks, each added as the new last
  // block. Until a commit names an MFN past them they are part of the
  // uncommitted tail; that commit gives each block before the last its
  // positive number first (commit.h).
  const int32_t needed = locateXrfEntry(mfn).block;
  const int32_t blocks = fileRecords(xrf_.file, "startOutputRecord");
  for (int32_t k = blocks + 1; k <= needed; ++k) {
    Block fresh;
    makeLastXrfBlock(fresh, k);
    xrf_.writeXrfBlockFrom(k, fresh);
    xrf_.hold(k, fresh);
  }
  xrf_.readyBlockForMfn(mfn);
  outputMfn_ = mfn;
  // As startOutputRecord: NXTMFN cannot count past the largest MFN, which
  // writeRecord then refuses.
  control_.NXTMFN = mfn == INT32_MAX ? mfn : mfn + 1;
}

bool OutputRecord::addField(int16_t tag, const Text& text) {
  OutputRecord& out = *this;
  if (text.empty()) return false;
  if (text.length() + out.outLength > kMaxDataBytes) return true;
  if (out.outFieldCount >= kMaxFields) return true;
  // Guards what the length test already implies for a record built here; a
  // record copied whole may fill outData further than its outLength shows.
  if (out.outNextPos - 1 + text.length() > kMaxDataBytes) return true;
  out.outFieldCount = static_cast<uint8_t>(out.outFieldCount + 1);
  OutputEntry& e = out.outDirectory[out.outFieldCount - 1];
  e.tag = tag;
  e.position = out.outNextPos;
  e.length = static_cast<uint16_t>(text.length());
  std::memcpy(&out.outData[static_cast<size_t>(out.outNextPos - 1)], text.data(),
              static_cast<size_t>(text.length()));
  out.outNextPos = static_cast<uint16_t>(out.outNextPos + text.length());
  out.outLength = static_cast<int16_t>(out.outLength + text.length() + kDirectoryEntrySize);
  return false;
}

void OutputRecord::sortDirectory() {
  OutputRecord& out = *this;
  const int count = std::min<int>(out.outFieldCount, kMaxFields);
  // Insertion: an entry moves down past the entries of higher tags only, so
  // equal tags keep their order; a directory in order costs one comparison
  // per entry.
  OutputEntry* const d = out.outDirectory.data();
  for (int i = 1; i < count; ++i) {
    if (!(d[i].tag < d[i - 1].tag)) continue;
    const OutputEntry moving = d[i];
    int j = i;
    for (; j > 0 && moving.tag < d[j - 1].tag; --j) d[j] = d[j - 1];
    d[j] = moving;
  }
}

}  // namespace trasbas
