#include "tests/support/database_files.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace trasbas::support {

namespace {

constexpr int kBlock = 512;

int32_t nextMfnOf(const Bytes& mst) { return int32At(mst, 4); }

void growTo(Bytes& bytes, size_t size) {
  if (bytes.size() < size) bytes.resize(size, 0);
}

std::string describeDifference(const Bytes& actual, const Bytes& expected) {
  const size_t common = std::min(actual.size(), expected.size());
  for (size_t i = 0; i < common; ++i) {
    if (actual[i] != expected[i]) {
      const Place at = placeAt(i);
      return "first difference at offset " + std::to_string(i) + " (block " +
             std::to_string(at.block) + ", position " + std::to_string(at.position) +
             "): " + std::to_string(actual[i]) + " instead of " + std::to_string(expected[i]);
    }
  }
  return "sizes " + std::to_string(actual.size()) + " instead of " +
         std::to_string(expected.size());
}

}  // namespace

std::map<int32_t, StoredRecord> decodeRecords(const Bytes& mst, const Bytes& xrf) {
  std::map<int32_t, StoredRecord> records;
  const DatabaseView view = readDatabase(mst, xrf);
  for (int32_t mfn = 1; mfn < view.nxtmfn; ++mfn) {
    StoredRecord& r = records[mfn];
    if (xrfBlockOf(mfn) > view.xrfBlocks) continue;
    r.pointer = xrfPointerOf(xrf, mfn);
    const RecordView* stored = view.record(mfn);
    if (stored == nullptr || stored->leaderMfn != mfn) continue;
    r.mfrl = stored->mfrl;
    for (const FieldView& f : stored->fields) {
      r.fields.push_back(Field{f.tag, std::string(stored->data(f))});
    }
    r.readable = true;
    r.active = stored->status == 0;
  }
  return records;
}

Fields keepTags(const Fields& fields, const std::vector<int>& tags) {
  Fields kept;
  for (const Field& f : fields) {
    if (std::find(tags.begin(), tags.end(), f.tag) == tags.end() || f.data.empty()) continue;
    kept.push_back(Field{f.tag, f.data.substr(0, 255)});
  }
  return kept;
}

ExpectedOutput::ExpectedOutput() : mst_(kBlock, 0), xrf_(kBlock, 0) {
  // CTLMFN 0, NXTMFN 1, NXTMFB 1, NXTMFP 65, MFTYPE 0; block number -1.
  pokeInt32(mst_, 4, 1);
  pokeInt32(mst_, 8, 1);
  pokeInt16(mst_, 12, 65);
  pokeInt32(xrf_, 0, -1);
  beginRecord();
}

ExpectedOutput::ExpectedOutput(Bytes mst, Bytes xrf) : mst_(std::move(mst)), xrf_(std::move(xrf)) {
  beginRecord();
}

void ExpectedOutput::beginRecord() {
  // The MFN about to be used needs its cross-reference block: a missing one
  // is added with its number negated, the one before it turning positive.
  const auto block = static_cast<size_t>(xrfBlockOf(nextMfnOf(mst_)));
  while (xrf_.size() / kBlock < block) {
    const size_t n = xrf_.size() / kBlock;
    if (n > 0) pokeInt32(xrf_, (n - 1) * kBlock, static_cast<int32_t>(n));
    growTo(xrf_, (n + 1) * kBlock);
    pokeInt32(xrf_, n * kBlock, -static_cast<int32_t>(n + 1));
  }
}

void ExpectedOutput::append(const Fields& input, bool copiedPad) {
  Fields fields = input;
  std::stable_sort(fields.begin(), fields.end(),
                   [](const Field& a, const Field& b) { return a.tag < b.tag; });
  const int32_t mfn = nextMfnOf(mst_);
  int data = 0;
  for (const auto& f : fields) data += static_cast<int>(f.data.size());
  const int outLength = 6 * static_cast<int>(fields.size()) + data + (copiedPad ? 1 : 0);
  const int mfrl = 18 + outLength + (outLength % 2);

  const Place start{int32At(mst_, 8), int16At(mst_, 12)};
  CraftedRecord record{mfn, fields};
  record.mfrl = static_cast<int16_t>(mfrl);
  layRecord(mst_, start, record);

  // The next free place, from MFRL: a record of odd length keeps its pad
  // byte.
  const Place next = freePlaceAfter(start, mfrl);
  // The byte after the data, unless the next record begins in a later block
  // and too little of this one is left to begin one.
  const size_t after = offsetOf(start) + static_cast<size_t>(record.length());
  const int afterPosition = placeAt(after).position;
  if (!(next.position == 1 && afterPosition >= 501 && afterPosition <= 511)) {
    growTo(mst_, after + 1);
    mst_[after] = static_cast<uint8_t>((mfn + 1) & 0xFF);
  }
  // The block in which the writing ended is written whole.
  growTo(mst_, static_cast<size_t>(placeAt(after).block) * kBlock);

  pokeInt32(mst_, 4, mfn + 1);
  pokeInt32(mst_, 8, next.block);
  pokeInt16(mst_, 12, static_cast<int16_t>(next.position));
  setXrfPointer(xrf_, mfn, DbBuilder::pointerFor(start, 1024));
  lastMfn_ = mfn;
  lastLength_ = outLength;
  beginRecord();
}

void ExpectedOutput::appendWhole(const Fields& fields) {
  int data = 0;
  for (const auto& f : fields) data += static_cast<int>(f.data.size());
  append(fields, data % 2 != 0);
}

std::string ExpectedOutput::lastProgressLine() const {
  return "### " + std::to_string(lastMfn_) + ", " + std::to_string(lastLength_) + " bytes\n";
}

void expectFiles(const std::string& base, const Bytes& mst, const Bytes& xrf,
                 const std::string& what) {
  const Bytes actualMst = readFileBytes(base + ".MST");
  const Bytes actualXrf = readFileBytes(base + ".XRF");
  EXPECT_TRUE(actualMst == mst) << what << ": " << base << ".MST, "
                                << describeDifference(actualMst, mst);
  EXPECT_TRUE(actualXrf == xrf) << what << ": " << base << ".XRF, "
                                << describeDifference(actualXrf, xrf);
  // Checked on the files themselves, so that a model that drifted with the
  // program cannot hide it.
  for (const std::string& odd : oddOffsets(actualMst, actualXrf)) {
    ADD_FAILURE() << what << ": " << base << ": " << odd;
  }
}

}  // namespace trasbas::support
