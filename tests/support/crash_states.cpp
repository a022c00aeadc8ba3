#include "tests/support/crash_states.h"

#include <algorithm>

#include "platform/block_store.h"

namespace trasbas::support {

namespace {

// Store n over the record at `start` that the file holds already: the pieces
// that differ reach the file one by one, and the run may be cut between any
// two of them.
void storePiecesInPlace(const FileMap& files, std::vector<uint8_t>& bytes, size_t start,
                        const FakePlatform::Store& s, size_t n,
                        const std::function<void(const FileMap&, const CutMoment&)>& visit) {
  int pieces = 0;
  for (int i = 0; i < kStorePieces; ++i) {
    if (!pieceDiffers(bytes.data() + start, s.bytes.data(), i)) continue;
    if (pieces > 0) visit(files, CutMoment{n, pieces});
    std::copy_n(s.bytes.begin() + pieceOffset(i), kStorePieceBytes,
                bytes.begin() + static_cast<std::ptrdiff_t>(start) + pieceOffset(i));
    ++pieces;
  }
}

}  // namespace

std::string CutMoment::text() const {
  return "after " + std::to_string(store) + " stores and " + std::to_string(pieces) +
         " pieces of the next";
}

void forEachCutState(FileMap files, const std::vector<FakePlatform::Store>& stores,
                     const std::set<std::string>& grownAhead,
                     const std::function<void(const FileMap&, const CutMoment&)>& visit) {
  visit(files, CutMoment{0, 0});
  for (size_t n = 0; n < stores.size(); ++n) {
    const FakePlatform::Store& s = stores[n];
    if (s.record == FakePlatform::Store::kErased) {
      files.erase(s.name);
    } else if (s.record == FakePlatform::Store::kEmptied) {
      files[s.name].clear();
    } else if (s.record == FakePlatform::Store::kRenamed) {
      files[s.name] = files[s.from];
      files.erase(s.from);
    } else if (s.record == FakePlatform::Store::kAppended) {
      // One write of a few bytes: a kill leaves all of them or none.
      std::vector<uint8_t>& bytes = files[s.name];
      bytes.insert(bytes.end(), s.bytes.begin(), s.bytes.end());
    } else {
      std::vector<uint8_t>& bytes = files[s.name];
      const size_t start = static_cast<size_t>(s.record) * kFileRecordSize;
      const bool inside = start + kFileRecordSize <= bytes.size();
      if (bytes.size() < start + kFileRecordSize) bytes.resize(start + kFileRecordSize, 0);
      if (inside) {
        storePiecesInPlace(files, bytes, start, s, n, visit);
      } else {
        if (grownAhead.contains(s.name)) visit(files, CutMoment{n, 0});
        std::copy(s.bytes.begin(), s.bytes.end(),
                  bytes.begin() + static_cast<std::ptrdiff_t>(start));
      }
    }
    visit(files, CutMoment{n + 1, 0});
  }
}

}  // namespace trasbas::support
