#include "engine/open.h"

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
  mstName = masterFileName(directory, baseName);
  xrf.name = crossReferenceFileName(directory, baseName);
  keepsBlocks = access == FileAccess::kReadWrite;
  mstFile = openFile(mstName, access, "openDatabase");
  xrf.file = openFile(xrf.name, access, "openDatabase");
  // Records are appended at NXTMFB, so zero blocks past it harm no reader and
  // the master file may grow ahead; the cross-reference file's size counts
  // its blocks, so it grows only by the blocks written into it.
  if (access == FileAccess::kReadWrite) growAhead(mstFile, "openDatabase");
}

// A master file without any block has no control record, and opens with a
// new file's values. Its cross-reference file may still point to records,
// which such a file cannot hold: NXTMFN becomes one past the last MFN with a
// pointer, so that each of them is read, and left out with a warning,
// instead of the database reading as empty. Block 1 is held afterwards.
void Database::takeNextMfnFromPointers() {
  const int64_t last = xrf.lastMfnWithPointer("openDatabase");
  xrf.loadXrfBlock(1);
  if (last > 0 && last < INT32_MAX) control.NXTMFN = static_cast<int32_t>(last + 1);
}

std::unique_ptr<Database> Database::openDatabase(const Text& directory, const Text& baseName,
                                                 FileAccess access) {
  std::unique_ptr<Database> db = make("openDatabase");
  db->openFiles(directory, baseName, access);
  db->loadMasterBlocks(1);
  db->xrf.loadXrfBlock(1);
  db->unpackControlRecord();
  if (fileRecords(db->mstFile, "openDatabase") == 0) db->takeNextMfnFromPointers();
  db->isOpen = true;
  return db;
}

std::unique_ptr<Database> Database::openDatabaseForAppending(const Text& directory,
                                                             const Text& baseName) {
  std::unique_ptr<Database> db = make("openDatabase");
  db->openFiles(directory, baseName, FileAccess::kReadWrite);
  db->loadMasterBlocks(1);
  db->unpackControlRecord();
  try {
    checkAppendable(*db);
  } catch (RunEnd& end) {
    // Refused: the database is closed as the run's others are, after the
    // refusal's line.
    if (end.closesDatabases()) db->closeOnTheWayOut(end);
    throw;
  }
  db->isOpen = true;
  return db;
}

void Database::closeDatabase() {
  const FileId mst = mstFile;
  const FileId xrfFile = xrf.file;
  mstFile = -1;
  xrf.file = -1;
  isOpen = false;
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

void Database::abandonDatabase() noexcept {
  const FileId mst = mstFile;
  const FileId xrfFile = xrf.file;
  mstFile = -1;
  xrf.file = -1;
  isOpen = false;
  if (mst >= 0) abandonFile(mst);
  if (xrfFile >= 0) abandonFile(xrfFile);
}

std::string masterFileName(const Text& directory, const Text& baseName) {
  return (directory + baseName + ".MST").str();
}

std::string crossReferenceFileName(const Text& directory, const Text& baseName) {
  return (directory + baseName + ".XRF").str();
}

bool fileExists(const Text& name) { return canOpenReadWrite(name.str()); }

}  // namespace trasbas
