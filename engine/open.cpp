#include "engine/open.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <utility>

#include "engine/check.h"
#include "engine/database.h"

namespace trasbas {

Database::Database() = default;

Database::~Database() { abandonDatabase(); }

std::unique_ptr<Database> Database::make(std::string_view operation) {
  std::unique_ptr<Database> fresh(new (std::nothrow) Database());
  if (!fresh) runtimeError(kErrorOutOfMemory, operation);
  return fresh;
}

void Database::openFiles(const Text& directory, const Text& baseName, FileAccess access) {
  master_.name = masterFileName(directory, baseName);
  xrf_.name = crossReferenceFileName(directory, baseName);
  master_.keepBlocks(access == FileAccess::kReadWrite);
  master_.file = openFile(master_.name, access, "openDatabase");
  xrf_.file = openFile(xrf_.name, access, "openDatabase");
  // Records are appended at NXTMFB, so zero blocks past it harm no reader and
  // the master file may grow ahead; the cross-reference file's size counts
  // its blocks, so it grows only by the blocks written into it.
  if (access == FileAccess::kReadWrite) growAhead(master_.file, "openDatabase");
}

// A master file without any block has no control record, and opens with a
// new file's values. Its cross-reference file may still point to records,
// which such a file cannot hold: NXTMFN becomes one past the last MFN with a
// pointer, so that each of them is read, and left out with a warning,
// instead of the database reading as empty. Block 1 is held afterwards.
void Database::takeNextMfnFromPointers() {
  const int64_t last = xrf_.lastMfnWithPointer("openDatabase");
  xrf_.loadXrfBlock(1);
  if (last > 0 && last < INT32_MAX) control_.NXTMFN = static_cast<int32_t>(last + 1);
}

std::unique_ptr<Database> Database::openDatabase(const Text& directory, const Text& baseName,
                                                 FileAccess access) {
  std::unique_ptr<Database> db = make("openDatabase");
  db->openFiles(directory, baseName, access);
  const bool empty = db->loadControlRecord();
  db->xrf_.loadXrfBlock(1);
  if (empty) db->takeNextMfnFromPointers();
  if (access == FileAccess::kReadWrite) db->startCommits();
  return db;
}

std::unique_ptr<Database> Database::openDatabaseForAppending(const Text& directory,
                                                             const Text& baseName) {
  std::unique_ptr<Database> db = make("openDatabase");
  db->openFiles(directory, baseName, FileAccess::kReadWrite);
  db->loadControlRecord();
  try {
    checkAppendable(db->control_, db->master_, db->xrf_);
  } catch (RunEnd& end) {
    // Refused: the database is closed as the run's others are, after the
    // refusal's line.
    if (end.closesDatabases()) db->closeOnTheWayOut(end);
    throw;
  }
  db->startCommits();
  return db;
}

void Database::startCommits() {
  commits_.writes = true;
  commits_.batchLimit = commitBytes();
  commits_.committed = CommitPoint{control_.NXTMFN, control_.NXTMFB, control_.NXTMFP, 0, 0};
  commits_.written = commits_.committed;
  commits_.renumberedBelow = std::max(locateXrfEntry(control_.NXTMFN).block, 1);
  noteStoredControlRecord();
}

bool Database::loadControlRecord() {
  // A master file without any block opens as a new file's.
  if (fileRecords(master_.file, "openDatabase") == 0) {
    beginEmptyMasterFile();
    return true;
  }
  master_.loadBlock(1);
  unpackControlRecord();
  return false;
}

void Database::closeDatabase() {
  commit(false);
  const FileId mst = master_.file;
  const FileId xrfFile = xrf_.file;
  master_.file = -1;
  xrf_.file = -1;
  if (mst >= 0) closeFile(mst, "closeDatabase");
  if (xrfFile >= 0) closeFile(xrfFile, "closeDatabase");
}

void Database::closeOnTheWayOut(RunEnd& end) {
  try {
    closeDatabase();
  } catch (RunEnd& failure) {
    end.giveWayTo(std::move(failure));
  }
}

void Database::commitOnTheWayOut(RunEnd& end) {
  try {
    commit(true);
  } catch (RunEnd& failure) {
    end.giveWayTo(std::move(failure));
  }
}

void Database::abandonDatabase() noexcept {
  const FileId mst = master_.file;
  const FileId xrfFile = xrf_.file;
  master_.file = -1;
  xrf_.file = -1;
  if (mst >= 0) abandonFile(mst);
  if (xrfFile >= 0) abandonFile(xrfFile);
}

std::string masterFileName(const Text& directory, const Text& baseName) {
  return (directory + baseName + ".MST").str();
}

std::string crossReferenceFileName(const Text& directory, const Text& baseName) {
  return (directory + baseName + ".XRF").str();
}

}  // namespace trasbas
