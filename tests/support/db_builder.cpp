/*
 * Builds a master file and its cross-reference as byte vectors, field by field in little-endian
 * order. DbBuilder gathers laid-out records in mst_, pointers in a map and the next free place in
 * next_; appendRecord advances all three, while placeRecord touches only the record bytes.
 * mstBytes and xrfBytes turn that state into finished files, so a change made after calling them
 * needs another call. The free functions share the same place arithmetic and also read or patch
 * finished vectors.
 */
#include "tests/support/db_builder.h"

#include <stdexcept>

#include "platform/fake_platform.h"
#include "tests/support/whole_file.h"

namespace trasbas::support {

namespace {

constexpr int kBlock = 512;
constexpr int kPointersPerBlock = 127;

void put16(std::vector<uint8_t>& out, int16_t v) {
  const auto u = static_cast<uint16_t>(v);
  out.push_back(static_cast<uint8_t>(u & 0xFF));
  out.push_back(static_cast<uint8_t>(u >> 8));
}

void put32(std::vector<uint8_t>& out, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>((u >> (8 * i)) & 0xFF));
}

}  // namespace

// Two fields holding 2 bytes and 1 byte give 18 + 12 + 3 = 33; callers raise that to 34
// themselves.
int CraftedRecord::length() const {
  int data = 0;
  for (const auto& f : fields) data += static_cast<int>(f.data.size());
  return 18 + 6 * static_cast<int>(fields.size()) + data;
}

// Both parts of a place count from 1, so block 2, position 65 is offset 512 + 64 = 576, and
// placeAt takes 576 back to the same place.
size_t offsetOf(Place at) {
  return static_cast<size_t>(at.block - 1) * kBlock + static_cast<size_t>(at.position - 1);
}

Place placeAt(size_t offset) {
  return Place{static_cast<int32_t>(offset / kBlock) + 1, static_cast<int>(offset % kBlock) + 1};
}

// Overrides of MFRL and NVF change only the stored numbers. The directory and data still follow
// the real fields, which is how a leader that contradicts its record is made.
void layRecord(std::vector<uint8_t>& mst, Place at, const CraftedRecord& record) {
  std::vector<uint8_t> bytes;
  int rounded = record.length();
  if (rounded % 2 != 0) ++rounded;
  put32(bytes, record.mfn);
  put16(bytes, record.mfrl.value_or(static_cast<int16_t>(rounded)));
  put32(bytes, record.mfbwb);
  put16(bytes, record.mfbwp);
  put16(bytes, static_cast<int16_t>(18 + 6 * record.fields.size()));
  put16(bytes, record.nvf.value_or(static_cast<int16_t>(record.fields.size())));
  put16(bytes, record.status);
  // Data offsets in the directory count from the end of the directory, so the first field has 0.
  int pos = 0;
  for (const auto& f : record.fields) {
    put16(bytes, static_cast<int16_t>(f.tag));
    put16(bytes, static_cast<int16_t>(pos));
    put16(bytes, static_cast<int16_t>(f.data.size()));
    pos += static_cast<int>(f.data.size());
  }
  for (const auto& f : record.fields) bytes.insert(bytes.end(), f.data.begin(), f.data.end());
  const size_t start = offsetOf(at);
  size_t end = start + bytes.size();
  // Rounds up to whole blocks: an end of 513 makes the file 1024 bytes. The pad byte of an odd
  // record is not written and keeps what the vector held.
  if (end > mst.size()) mst.resize((end + kBlock - 1) / kBlock * kBlock, 0);
  std::copy(bytes.begin(), bytes.end(), mst.begin() + static_cast<std::ptrdiff_t>(start));
}

Place freePlaceAfter(Place at, int length) {
  int p = at.position + length;
  int32_t k = 0;
  // From position 490, a length of 20 gives 510, then -2 in the next block, which is raised to 1.
  // From 65, a length of 1000 gives 1065, then 553, then 41 two blocks on.
  while (p >= 500) {
    p -= kBlock;
    ++k;
    if (p < 1) p = 1;
  }
  return Place{at.block + k, p};
}

void DbBuilder::placeRecord(Place at, const CraftedRecord& record) { layRecord(mst_, at, record); }

Place DbBuilder::appendRecord(const CraftedRecord& record, int32_t flag) {
  const Place at = next_;
  placeRecord(at, record);
  setPointer(record.mfn, pointerFor(at, flag, false));
  // Uses the true length, not an overridden MFRL, so a false leader does not shift the records
  // after it.
  int length = record.length();
  if (length % 2 != 0) ++length;
  next_ = freePlaceAfter(at, length);
  return at;
}

void DbBuilder::setPointer(int32_t mfn, int32_t value) {
  pointers_[mfn] = value;
  if (mfn > highestMfn_) highestMfn_ = mfn;
}

int32_t DbBuilder::pointerFor(Place at, int32_t flag, bool deleted) {
  // Position - 1 stays below 512, so a flag of 1024 does not mix with it: block 1, position 65
  // gives 2112, or 3136 with that flag.
  const int32_t v = at.block * 2048 + (at.position - 1) + flag;
  return deleted ? -v : v;
}

std::vector<uint8_t> DbBuilder::mstBytes() const {
  // Works on a copy, and writes the control values last so that they win over record bytes laid
  // over the first 16 bytes.
  std::vector<uint8_t> out = mst_;
  pokeInt32(out, 0, ctlmfn);
  pokeInt32(out, 4, nxtmfn.value_or(highestMfn_ + 1));
  pokeInt32(out, 8, nxtmfb.value_or(next_.block));
  pokeInt16(out, 12, nxtmfp.value_or(static_cast<int16_t>(next_.position)));
  pokeInt16(out, 14, mftype);
  return out;
}

std::vector<uint8_t> DbBuilder::xrfBytes() const {
  int blocks = xrfBlocks;
  // With no positive MFN one block is still needed, since xrfBlockOf counts from MFN 1.
  const int needed = highestMfn_ == 0 ? 1 : xrfBlockOf(highestMfn_);
  if (needed > blocks) blocks = needed;
  std::vector<uint8_t> out(static_cast<size_t>(blocks) * kBlock, 0);
  // The last block carries its number negated, which marks the end of the file: three blocks are
  // numbered 1, 2, -3.
  for (int k = 1; k <= blocks; ++k) {
    pokeInt32(out, static_cast<size_t>(k - 1) * kBlock, k == blocks ? -k : k);
  }
  for (const auto& [mfn, value] : pointers_) {
    // An MFN below 1 has no entry in the file, so its pointer stays in the map only.
    if (mfn >= 1) setXrfPointer(out, mfn, value);
  }
  return out;
}

void DbBuilder::install(FakePlatform& fake, const std::string& base) const {
  fake.files[base + ".MST"] = mstBytes();
  fake.files[base + ".XRF"] = xrfBytes();
}

void DbBuilder::writeFiles(const std::string& mstPath, const std::string& xrfPath) const {
  writeFileBytes(mstPath, mstBytes());
  writeFileBytes(xrfPath, xrfBytes());
}

int16_t int16At(const std::vector<uint8_t>& bytes, size_t offset) {
  if (offset + 2 > bytes.size()) throw std::out_of_range("int16At past the end");
  return static_cast<int16_t>(static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8)));
}

int32_t int32At(const std::vector<uint8_t>& bytes, size_t offset) {
  if (offset + 4 > bytes.size()) throw std::out_of_range("int32At past the end");
  uint32_t v = 0;
  // Starts at the highest byte and shifts in an unsigned value, so a set top bit does no harm
  // until the final cast.
  for (int i = 3; i >= 0; --i) v = (v << 8) | bytes[offset + static_cast<size_t>(i)];
  return static_cast<int32_t>(v);
}

uint8_t byteAt(const std::vector<uint8_t>& mst, int32_t block, int position) {
  return mst.at(offsetOf(Place{block, position}));
}

namespace {

// Entry 0 is the block number, so pointers start 4 bytes in. MFN 127 is entry 127 of block 1, at
// offset 508; MFN 128 is entry 1 of block 2, at 516.
size_t xrfPointerOffset(int32_t block, int e) {
  return static_cast<size_t>(block - 1) * kBlock + 4 * static_cast<size_t>(e);
}

int xrfEntryOf(int32_t mfn) { return (mfn - 1) % kPointersPerBlock + 1; }

}  // namespace

int32_t xrfPointerAt(const std::vector<uint8_t>& xrf, int32_t block, int e) {
  return int32At(xrf, xrfPointerOffset(block, e));
}

int32_t xrfBlockOf(int32_t mfn) { return (mfn - 1) / kPointersPerBlock + 1; }

int32_t xrfPointerOf(const std::vector<uint8_t>& xrf, int32_t mfn) {
  return xrfPointerAt(xrf, xrfBlockOf(mfn), xrfEntryOf(mfn));
}

void setXrfPointer(std::vector<uint8_t>& xrf, int32_t mfn, int32_t value) {
  pokeInt32(xrf, xrfPointerOffset(xrfBlockOf(mfn), xrfEntryOf(mfn)), value);
}

int32_t xrfBlockNumber(const std::vector<uint8_t>& xrf, int32_t block) {
  return int32At(xrf, static_cast<size_t>(block - 1) * kBlock);
}

void pokeInt16(std::vector<uint8_t>& bytes, size_t offset, int16_t value) {
  const auto u = static_cast<uint16_t>(value);
  bytes.at(offset) = static_cast<uint8_t>(u & 0xFF);
  bytes.at(offset + 1) = static_cast<uint8_t>(u >> 8);
}

void pokeInt32(std::vector<uint8_t>& bytes, size_t offset, int32_t value) {
  const auto u = static_cast<uint32_t>(value);
  for (size_t i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<uint8_t>((u >> (8 * i)) & 0xFF);
}

}  // namespace trasbas::support
