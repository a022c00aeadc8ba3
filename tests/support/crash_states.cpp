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
    if (s.record == FakePlatform::Store::kFlushBegun ||
        s.record == FakePlatform::Store::kFlushDone) {
      continue;  // the page cache, which a kill leaves, is what it was
    }
    if (s.record == FakePlatform::Store::kErased) {
      files.erase(s.name);
    } else if (s.record == FakePlatform::Store::kEmptied) {
      files[s.name].clear();
    } else if (s.record == FakePlatform::Store::kRenamed) {
      files[s.name] = files[s.from];
      files.erase(s.from);
    } else if (s.record == FakePlatform::Store::kCut) {
      files[s.name].resize(static_cast<size_t>(s.records) * kFileRecordSize);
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

namespace trasbas::support {

namespace {

constexpr size_t kPageBytes = 4096;

// What the disk holds of a file: its content at its last completed flush,
// once there was one (or from before the run), and the content the flush
// under way will make durable.
struct DiskFile {
  bool known = false;  // false for a file the run made or emptied, until it is flushed
  std::vector<uint8_t> durable;
  bool flushing = false;
  std::vector<uint8_t> flushed;  // what the file held when the flush under way began
};

// One state a power cut can leave of a file: each page that differs between
// the durable content and the page cache's, from one or the other, and the
// size of either.
std::vector<uint8_t> cutFile(const std::vector<uint8_t>& durable,
                             const std::vector<uint8_t>& cached, uint32_t& random) {
  const auto next = [&random] {
    random = random * 1103515245u + 12345u;
    return random >> 16;
  };
  std::vector<uint8_t> bytes = next() % 2 == 0 ? durable : cached;
  const size_t size = bytes.size();
  bytes.resize(std::max(durable.size(), cached.size()), 0);
  for (size_t page = 0; page * kPageBytes < bytes.size(); ++page) {
    const size_t start = page * kPageBytes;
    const size_t end = std::min(start + kPageBytes, bytes.size());
    const bool fromCache = next() % 2 == 0;
    const std::vector<uint8_t>& from = fromCache ? cached : durable;
    for (size_t i = start; i < end; ++i) bytes[i] = i < from.size() ? from[i] : 0;
  }
  bytes.resize(size);
  return bytes;
}

// A store that changes the page cache's content of a file: a record
// written, the file emptied, erased or cut.
void applyStore(FileMap& files, const FakePlatform::Store& s) {
  if (s.record == FakePlatform::Store::kErased) {
    files.erase(s.name);
  } else if (s.record == FakePlatform::Store::kEmptied) {
    files[s.name].clear();
  } else if (s.record == FakePlatform::Store::kCut) {
    files[s.name].resize(static_cast<size_t>(s.records) * kFileRecordSize);
  } else if (s.record == FakePlatform::Store::kRenamed) {
    files[s.name] = files[s.from];
    files.erase(s.from);
  } else if (s.record == FakePlatform::Store::kAppended) {
    std::vector<uint8_t>& bytes = files[s.name];
    bytes.insert(bytes.end(), s.bytes.begin(), s.bytes.end());
  } else {
    std::vector<uint8_t>& bytes = files[s.name];
    const size_t start = static_cast<size_t>(s.record) * kFileRecordSize;
    if (bytes.size() < start + kFileRecordSize) bytes.resize(start + kFileRecordSize, 0);
    std::copy(s.bytes.begin(), s.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(start));
  }
}

// What a flush's beginning or completion does to the disk's files; whether
// the disk changed (a flush completed).
bool noteFlush(std::map<std::string, DiskFile>& disk, const FileMap& files,
               const FakePlatform::Store& s) {
  const auto at = disk.find(s.name);
  if (at == disk.end()) return false;
  DiskFile& d = at->second;
  if (s.record == FakePlatform::Store::kFlushBegun) {
    d.flushing = true;
    d.flushed = files.contains(s.name) ? files.at(s.name) : std::vector<uint8_t>{};
    return false;
  }
  if (!d.flushing) return false;
  d.durable = d.flushed;
  d.known = true;
  d.flushing = false;
  return true;
}

}  // namespace

void forEachPowerCutState(FileMap files, const std::vector<FakePlatform::Store>& stores,
                          const std::set<std::string>& names, int statesPerMoment, uint32_t seed,
                          const std::function<void(const FileMap&, size_t)>& visit) {
  std::map<std::string, DiskFile> disk;
  for (const std::string& name : names) {
    DiskFile& d = disk[name];
    d.known = files.contains(name);
    if (d.known) d.durable = files[name];
  }
  uint32_t random = seed;
  const auto visitStates = [&](size_t moment) {
    for (const std::string& name : names) {
      if (!disk[name].known) return;
    }
    for (int k = 0; k < statesPerMoment; ++k) {
      FileMap cut = files;
      for (const std::string& name : names) {
        cut[name] = cutFile(disk[name].durable, files[name], random);
      }
      visit(cut, moment);
    }
  };
  for (size_t n = 0; n < stores.size(); ++n) {
    const FakePlatform::Store& s = stores[n];
    if (s.record == FakePlatform::Store::kFlushBegun ||
        s.record == FakePlatform::Store::kFlushDone) {
      if (noteFlush(disk, files, s)) visitStates(n + 1);
      continue;
    }
    applyStore(files, s);
    // A file made or emptied anew is not on the disk until it is flushed,
    // nor a new file given its name (taken as known once flushed again).
    const bool remade = s.record == FakePlatform::Store::kErased ||
                        s.record == FakePlatform::Store::kEmptied ||
                        s.record == FakePlatform::Store::kRenamed;
    if (remade && disk.contains(s.name)) disk[s.name].known = false;
    visitStates(n + 1);
  }
}

}  // namespace trasbas::support
