#include "tests/support/database_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace trasbas::support {

namespace {

constexpr int kBlock = 512;

int32_t nextMfnOf(const Bytes& mst) { return int32At(mst, 4); }

// The 1-based block and position of a 0-based file offset.
Place placeOf(int64_t offset) {
  return Place{static_cast<int32_t>(offset / kBlock) + 1, static_cast<int>(offset % kBlock) + 1};
}

void growTo(Bytes& bytes, size_t size) {
  if (bytes.size() < size) bytes.resize(size, 0);
}

std::string describeDifference(const Bytes& actual, const Bytes& expected) {
  const size_t common = std::min(actual.size(), expected.size());
  for (size_t i = 0; i < common; ++i) {
    if (actual[i] != expected[i]) {
      const Place at = placeOf(static_cast<int64_t>(i));
      return "first difference at offset " + std::to_string(i) + " (block " +
             std::to_string(at.block) + ", position " + std::to_string(at.position) +
             "): " + std::to_string(actual[i]) + " instead of " + std::to_string(expected[i]);
    }
  }
  return "sizes " + std::to_string(actual.size()) + " instead of " +
         std::to_string(expected.size());
}

}  // namespace

Bytes readFileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void writeFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path);
}

std::map<int32_t, StoredRecord> decodeRecords(const Bytes& mst, const Bytes& xrf) {
  std::map<int32_t, StoredRecord> records;
  const int32_t next = nextMfnOf(mst);
  for (int32_t mfn = 1; mfn < next; ++mfn) {
    StoredRecord& r = records[mfn];
    const size_t xrfOffset = static_cast<size_t>((mfn - 1) / 127) * kBlock +
                             4 * static_cast<size_t>((mfn - 1) % 127 + 1);
    if (xrfOffset + 4 > xrf.size()) continue;
    r.pointer = int32At(xrf, xrfOffset);
    if (r.pointer == 0 || r.pointer == -2048) continue;
    const int32_t v = r.pointer < 0 ? -r.pointer : r.pointer;
    const int32_t offset = (v % 2048) & 511;  // without the 512 and 1024 flags
    const int64_t start = static_cast<int64_t>(v / 2048 - 1) * kBlock + offset;
    if (v / 2048 < 1 || start + 18 > static_cast<int64_t>(mst.size())) continue;
    const auto at = static_cast<size_t>(start);
    if (int32At(mst, at) != mfn) continue;
    r.mfrl = int16At(mst, at + 4);
    const int16_t nvf = int16At(mst, at + 14);
    const int16_t status = int16At(mst, at + 16);
    if (nvf < 0 || at + 18 + 6 * static_cast<size_t>(nvf) > mst.size()) continue;
    size_t data = at + 18 + 6 * static_cast<size_t>(nvf);
    bool fits = true;
    for (int i = 0; i < nvf && fits; ++i) {
      const size_t entry = at + 18 + 6 * static_cast<size_t>(i);
      const int16_t len = int16At(mst, entry + 4);
      if (len < 0 || data + static_cast<size_t>(len) > mst.size()) {
        fits = false;
        break;
      }
      r.fields.push_back(CraftedField{
          int16At(mst, entry), std::string(mst.begin() + static_cast<std::ptrdiff_t>(data),
                                           mst.begin() + static_cast<std::ptrdiff_t>(data + len))});
      data += static_cast<size_t>(len);
    }
    if (!fits) {
      r.fields.clear();
      continue;
    }
    r.readable = true;
    r.active = status == 0;
  }
  return records;
}

Fields keepTags(const Fields& fields, const std::vector<int>& tags) {
  Fields kept;
  for (const CraftedField& f : fields) {
    if (std::find(tags.begin(), tags.end(), f.tag) == tags.end() || f.data.empty()) continue;
    kept.push_back(CraftedField{f.tag, f.data.substr(0, 255)});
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
  const int32_t mfn = nextMfnOf(mst_);
  const size_t block = static_cast<size_t>(mfn - 1) / 127 + 1;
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
                   [](const CraftedField& a, const CraftedField& b) { return a.tag < b.tag; });
  const int32_t mfn = nextMfnOf(mst_);
  int data = 0;
  for (const auto& f : fields) data += static_cast<int>(f.data.size());
  const int outLength = 6 * static_cast<int>(fields.size()) + data + (copiedPad ? 1 : 0);
  const int mfrl = 18 + outLength + (outLength % 2);

  const Place start{int32At(mst_, 8), int16At(mst_, 12)};
  const auto begin = static_cast<int64_t>(offsetOf(start));
  Bytes record;
  const auto put16 = [&](int v) {
    record.push_back(static_cast<uint8_t>(v & 0xFF));
    record.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  };
  const auto put32 = [&](int32_t v) {
    put16(v & 0xFFFF);
    put16((v >> 16) & 0xFFFF);
  };
  put32(mfn);
  put16(mfrl);
  put32(0);
  put16(0);
  put16(18 + 6 * static_cast<int>(fields.size()));
  put16(static_cast<int>(fields.size()));
  put16(0);
  int pos = 0;
  for (const auto& f : fields) {
    put16(f.tag);
    put16(pos);
    put16(static_cast<int>(f.data.size()));
    pos += static_cast<int>(f.data.size());
  }
  for (const auto& f : fields) record.insert(record.end(), f.data.begin(), f.data.end());
  growTo(mst_, static_cast<size_t>(begin) + record.size());
  std::copy(record.begin(), record.end(), mst_.begin() + begin);

  // The next free place, from MFRL: a record of odd length keeps its pad
  // byte.
  const Place next = freePlaceAfter(start, mfrl);
  // The byte after the data, unless the next record begins in a later block
  // and too little of this one is left to begin one.
  const int64_t after = begin + static_cast<int64_t>(record.size());
  const int afterPosition = placeOf(after).position;
  if (!(next.position == 1 && afterPosition >= 501 && afterPosition <= 511)) {
    growTo(mst_, static_cast<size_t>(after) + 1);
    mst_[static_cast<size_t>(after)] = static_cast<uint8_t>((mfn + 1) & 0xFF);
  }
  // The block in which the writing ended is written whole.
  growTo(mst_, static_cast<size_t>(placeOf(after).block) * kBlock);

  pokeInt32(mst_, 4, mfn + 1);
  pokeInt32(mst_, 8, next.block);
  pokeInt16(mst_, 12, static_cast<int16_t>(next.position));
  const size_t entry =
      static_cast<size_t>((mfn - 1) / 127) * kBlock + 4 * static_cast<size_t>((mfn - 1) % 127 + 1);
  pokeInt32(xrf_, entry, DbBuilder::pointerFor(start, 1024));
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
