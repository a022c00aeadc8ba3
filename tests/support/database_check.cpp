#include "tests/support/database_check.h"

#include <algorithm>
#include <sstream>

#include "tests/support/whole_file.h"

namespace trasbas::support {

namespace {

constexpr int kBlock = 512;
constexpr int kPerXrfBlock = 127;
constexpr int32_t kUnit = 2048;
constexpr int32_t kAdded = 1024;

// Cross-reference blocks that hold the pointers of MFNs 1..last (one block
// for an empty database).
int32_t xrfBlocksFor(int32_t last) { return last < 1 ? 1 : xrfBlockOf(last); }

// The place that a pointer other than 0 and -2048 locates: its block, and
// its offset under the 512 and 1024 flags. A negative pointer locates a
// logically deleted record.
Place pointedPlace(int32_t pointer) {
  // The most negative pointer has no positive counterpart in 32 bits.
  const int64_t magnitude = pointer < 0 ? -static_cast<int64_t>(pointer) : pointer;
  auto part = static_cast<int32_t>(magnitude % kUnit);
  if (part >= kAdded) part -= kAdded;
  if (part >= kBlock) part -= kBlock;
  return Place{static_cast<int32_t>(magnitude / kUnit), part + 1};
}

bool operator==(const Place& a, const Place& b) {
  return a.block == b.block && a.position == b.position;
}
bool operator<(const Place& a, const Place& b) {
  return a.block != b.block ? a.block < b.block : a.position < b.position;
}

std::string placeText(Place at) {
  return "block " + std::to_string(at.block) + " position " + std::to_string(at.position);
}

// Where a record that follows `record` begins: after its MFRL bytes, the pad
// byte of a record of odd length included.
bool followsDirectly(const RecordView& record, Place next) {
  const int length = record.length();
  return freePlaceAfter(record.place, length + length % 2) == next;
}

// Reads the record at a place; false when its bytes are not all in the file.
bool readRecordAt(const std::vector<uint8_t>& mst, Place at, RecordView& record,
                  std::string& problem) {
  const size_t start = offsetOf(at);
  if (at.block < 1 || at.position < 1 || at.position > kBlock || start + 18 > mst.size()) {
    problem = "its leader at " + placeText(at) + " is not in the master file";
    return false;
  }
  record.place = at;
  record.leaderMfn = int32At(mst, start);
  record.mfrl = int16At(mst, start + 4);
  record.mfbwb = int32At(mst, start + 6);
  record.mfbwp = int16At(mst, start + 10);
  record.base = int16At(mst, start + 12);
  record.nvf = int16At(mst, start + 14);
  record.status = int16At(mst, start + 16);
  if (record.nvf < 0) {
    problem = "NVF " + std::to_string(record.nvf);
    return false;
  }
  const size_t directoryEnd = start + 18 + 6 * static_cast<size_t>(record.nvf);
  if (directoryEnd > mst.size()) {
    problem = "its directory runs past the end of the master file";
    return false;
  }
  size_t data = directoryEnd;
  for (int i = 0; i < record.nvf; ++i) {
    const size_t entry = start + 18 + 6 * static_cast<size_t>(i);
    FieldView field;
    field.tag = int16At(mst, entry);
    field.pos = int16At(mst, entry + 2);
    field.len = int16At(mst, entry + 4);
    if (field.len < 0 || data + static_cast<size_t>(field.len) > mst.size()) {
      problem = "field " + std::to_string(i + 1) + " (LEN " + std::to_string(field.len) +
                ") is not in the master file";
      return false;
    }
    field.at = data - start;
    data += static_cast<size_t>(field.len);
    record.fields.push_back(field);
  }
  record.bytes.assign(mst.begin() + static_cast<std::ptrdiff_t>(start),
                      mst.begin() + static_cast<std::ptrdiff_t>(data));
  return true;
}

void checkRecord(const RecordView& r, std::vector<std::string>& problems) {
  const auto problem = [&](const std::string& what) {
    problems.push_back("MFN " + std::to_string(r.mfn) + ": " + what);
  };
  if (r.pointer <= 0 || r.pointer % kUnit < kAdded || r.pointer % kUnit >= kAdded + kBlock) {
    problem("pointer " + std::to_string(r.pointer) +
            " is not a positive pointer with the added flag");
  }
  if (r.place.position > 499) problem("begins at position " + std::to_string(r.place.position));
  if (r.leaderMfn != r.mfn) problem("its leader carries MFN " + std::to_string(r.leaderMfn));
  const int rounded = r.length() + r.length() % 2;
  if (r.mfrl != rounded) {
    problem("MFRL " + std::to_string(r.mfrl) + ", its bytes give " + std::to_string(rounded));
  }
  if (r.mfbwb != 0 || r.mfbwp != 0) problem("a back pointer in a new record");
  if (r.base != 18 + 6 * r.nvf) problem("BASE " + std::to_string(r.base));
  if (r.status != 0) problem("STATUS " + std::to_string(r.status));
  if (r.nvf < 1) problem("a written record without fields");
  int pos = 0;
  for (size_t i = 0; i < r.fields.size(); ++i) {
    const FieldView& f = r.fields[i];
    if (f.pos != pos)
      problem("field " + std::to_string(i + 1) + " has POS " + std::to_string(f.pos));
    pos += f.len;
    if (i > 0 && f.tag < r.fields[i - 1].tag) problem("directory not in tag order");
  }
}

// Whether block k of `blocks` carries a number it may carry. Every block
// carries its number, negated in the last one; the one before it may still
// be negated when the run stopped between writing the new block and
// renumbering the previous one. With a tail, NXTMFN's block (`nxtmfnBlock`)
// carries either; a block past it belongs to the tail, and may also be zeros
// that the file's size took in before the block reached the disk.
bool goodBlockNumber(int32_t k, int32_t number, int32_t blocks, int32_t nxtmfnBlock, bool tail) {
  if (tail && k > nxtmfnBlock) return number == k || number == -k || number == 0;
  if (k == blocks) return number == -k;
  return number == k || (k == blocks - 1 && number == -k) ||
         (tail && k == nxtmfnBlock && number == -k);
}

// The cross-reference file's blocks against the control record of the
// master file. With `tail`, pointers at or past NXTMFN to places at or after
// the free place and blocks past NXTMFN's are an uncommitted tail, listed in
// view.tail.
void checkXrfBlocks(DatabaseView& view, const std::vector<uint8_t>& xrf, bool tail,
                    std::vector<std::string>& problems) {
  // At every moment the block that holds NXTMFN's pointer exists; the one
  // after it may exist too, once the record before the one that opens it
  // has begun to be written.
  const int32_t nxtmfnBlock = xrfBlocksFor(view.nxtmfn);
  if (view.xrfBlocks < nxtmfnBlock) {
    problems.push_back("NXTMFN " + std::to_string(view.nxtmfn) + " has no cross-reference block (" +
                       std::to_string(view.xrfBlocks) + " blocks)");
  } else if (!tail && view.xrfBlocks > xrfBlocksFor(view.nxtmfn + 1)) {
    problems.push_back(std::to_string(view.xrfBlocks) + " cross-reference blocks for NXTMFN " +
                       std::to_string(view.nxtmfn));
  }
  const size_t free = offsetOf(Place{view.nxtmfb, view.nxtmfp});
  for (int32_t k = 1; k <= view.xrfBlocks; ++k) {
    const int32_t number = xrfBlockNumber(xrf, k);
    if (!goodBlockNumber(k, number, view.xrfBlocks, nxtmfnBlock, tail)) {
      problems.push_back("cross-reference block " + std::to_string(k) + " numbered " +
                         std::to_string(number));
    }
    for (int e = 1; e <= kPerXrfBlock; ++e) {
      const int32_t mfn = (k - 1) * kPerXrfBlock + e;
      const int32_t pointer = xrfPointerAt(xrf, k, e);
      if (mfn < view.nxtmfn || pointer == 0) continue;
      if (tail && pointer >= kUnit && offsetOf(pointedPlace(pointer)) >= free) {
        view.tail.push_back(mfn);
        continue;
      }
      problems.push_back("a pointer for MFN " + std::to_string(mfn) + ", at or past NXTMFN");
    }
  }
}

}  // namespace

bool RecordView::sameContent(const RecordView& o) const {
  // The bytes after the leader's MFN: the rest of the leader, the directory
  // and the data.
  return bytes.size() == o.bytes.size() && bytes.size() >= 4 &&
         std::string_view(bytes).substr(4) == std::string_view(o.bytes).substr(4);
}

Fields RecordView::fieldList() const {
  Fields list;
  for (const FieldView& f : fields) list.emplace_back(f.tag, std::string(data(f)));
  return list;
}

std::vector<const RecordView*> DatabaseView::activeRecords() const {
  std::vector<const RecordView*> active;
  for (const RecordView& r : records) {
    if (r.status == 0 && r.pointer > 0) active.push_back(&r);
  }
  return active;
}

const RecordView* DatabaseView::record(int32_t mfn) const {
  const auto at = std::lower_bound(records.begin(), records.end(), mfn,
                                   [](const RecordView& r, int32_t m) { return r.mfn < m; });
  return at != records.end() && at->mfn == mfn ? &*at : nullptr;
}

DatabaseView readDatabase(const std::vector<uint8_t>& mst, const std::vector<uint8_t>& xrf) {
  DatabaseView view;
  if (mst.size() < 16 || xrf.size() < static_cast<size_t>(kBlock)) {
    view.problems.push_back("no control record or no cross-reference block");
    return view;
  }
  view.ctlmfn = int32At(mst, 0);
  view.nxtmfn = int32At(mst, 4);
  view.nxtmfb = int32At(mst, 8);
  view.nxtmfp = int16At(mst, 12);
  view.mftype = int16At(mst, 14);
  view.xrfBlocks = static_cast<int32_t>(xrf.size() / kBlock);
  for (int32_t mfn = 1; mfn < view.nxtmfn; ++mfn) {
    if (xrfBlockOf(mfn) > view.xrfBlocks) {
      view.problems.push_back("MFN " + std::to_string(mfn) + " has no cross-reference block");
      break;
    }
    const int32_t pointer = xrfPointerOf(xrf, mfn);
    if (pointer == 0) {
      view.holes.push_back(mfn);
      continue;
    }
    if (pointer == -kUnit) continue;  // physically deleted
    RecordView record;
    record.mfn = mfn;
    record.pointer = pointer;
    std::string problem;
    if (!readRecordAt(mst, pointedPlace(pointer), record, problem)) {
      view.problems.push_back("MFN " + std::to_string(mfn) + ": " + problem);
      continue;
    }
    view.records.push_back(record);
  }
  return view;
}

namespace {

DatabaseView checkDatabase(const std::vector<uint8_t>& mst, const std::vector<uint8_t>& xrf,
                           bool tail) {
  DatabaseView view = readDatabase(mst, xrf);
  std::vector<std::string>& problems = view.problems;
  if (!problems.empty() && view.xrfBlocks == 0) return view;
  if (mst.size() % kBlock != 0) problems.push_back("the master file is not whole blocks");
  if (xrf.size() % kBlock != 0) problems.push_back("the cross-reference file is not whole blocks");
  if (view.nxtmfn < 1) problems.push_back("NXTMFN " + std::to_string(view.nxtmfn));
  if (view.nxtmfp < 1 || view.nxtmfp > 499) {
    problems.push_back("NXTMFP " + std::to_string(view.nxtmfp));
  }

  checkXrfBlocks(view, xrf, tail, problems);

  // Records one after another from the first free place of a new file on,
  // and the control record's free place right after the last one. The record
  // of a hole lies somewhere between its neighbours, so across a hole only
  // the order of places is checked.
  const Place firstPlace{1, 65};
  const RecordView* previous = nullptr;
  bool holeSincePrevious = false;
  size_t next = 0;
  const auto follows = [&](Place at) {
    if (previous == nullptr) return holeSincePrevious ? !(at < firstPlace) : at == firstPlace;
    if (holeSincePrevious) return !(at < freePlaceAfter(previous->place, previous->length()));
    return followsDirectly(*previous, at);
  };
  // MFNs past the cross-reference file's pointers were reported above.
  const int64_t lastListed =
      std::min<int64_t>(view.nxtmfn, int64_t{view.xrfBlocks} * kPerXrfBlock + 1);
  for (int32_t mfn = 1; mfn < lastListed; ++mfn) {
    if (next < view.records.size() && view.records[next].mfn == mfn) {
      const RecordView& r = view.records[next++];
      checkRecord(r, problems);
      if (!follows(r.place)) {
        problems.push_back("MFN " + std::to_string(mfn) + " at " + placeText(r.place) +
                           " does not follow the record before it");
      }
      previous = &r;
      holeSincePrevious = false;
    } else {
      holeSincePrevious = true;
    }
  }
  const Place free{view.nxtmfb, view.nxtmfp};
  if (!follows(free)) {
    problems.push_back("the free place " + placeText(free) + " does not follow the last record");
  }
  for (std::string& odd : oddOffsets(mst, xrf)) problems.push_back(std::move(odd));
  return view;
}

}  // namespace

DatabaseView checkWrittenDatabase(const std::vector<uint8_t>& mst,
                                  const std::vector<uint8_t>& xrf) {
  return checkDatabase(mst, xrf, false);
}

DatabaseView checkCommittedDatabase(const std::vector<uint8_t>& mst,
                                    const std::vector<uint8_t>& xrf) {
  return checkDatabase(mst, xrf, true);
}

std::vector<std::string> oddOffsets(const std::vector<uint8_t>& mst,
                                    const std::vector<uint8_t>& xrf) {
  std::vector<std::string> odd;
  if (mst.size() < 16) return odd;
  const int32_t nxtmfn = int32At(mst, 4);
  const int32_t xrfBlocks = static_cast<int32_t>(xrf.size() / kBlock);
  for (int32_t mfn = 1; mfn < nxtmfn && xrfBlockOf(mfn) <= xrfBlocks; ++mfn) {
    const int32_t pointer = xrfPointerOf(xrf, mfn);
    if (pointer == 0 || pointer == -kUnit) continue;
    const Place at = pointedPlace(pointer);
    const int offset = at.position - 1;
    if (offset % 2 != 0) {
      odd.push_back("MFN " + std::to_string(mfn) + " begins at offset " + std::to_string(offset) +
                    " of block " + std::to_string(at.block) + ", an odd offset");
    }
  }
  const int16_t nxtmfp = int16At(mst, 12);
  if ((nxtmfp - 1) % 2 != 0) {
    odd.push_back("NXTMFP " + std::to_string(nxtmfp) + " is an odd offset (" +
                  std::to_string(nxtmfp - 1) + ")");
  }
  return odd;
}

DatabaseView readDatabaseFiles(const std::string& directory, const std::string& baseName) {
  return readDatabase(readFileBytes(directory + baseName + ".MST"),
                      readFileBytes(directory + baseName + ".XRF"));
}

DatabaseView checkWrittenDatabaseFiles(const std::string& directory, const std::string& baseName) {
  return checkWrittenDatabase(readFileBytes(directory + baseName + ".MST"),
                              readFileBytes(directory + baseName + ".XRF"));
}

std::string describeProblems(const DatabaseView& view) {
  std::ostringstream out;
  for (const std::string& p : view.problems) out << p << "\n";
  return out.str();
}

}  // namespace trasbas::support
