#include "engine/open.h"

#include <cstdint>
#include <string>

#include "engine/blocks.h"
#include "engine/check.h"

namespace trasbas {

namespace {

// Steps 1 to 6 of opening: the slot made current and filled anew, both files
// open (the master file first).
DatabaseSlot& openFiles(uint8_t slotNumber, const Text& directory, const Text& baseName,
                        FileAccess access) {
  if (slotNumber < 1 || slotNumber > kSlotCount) {
    runtimeError(kErrorFileNotOpen, "openDatabase slot " + std::to_string(slotNumber));
  }
  currentSlot = slotNumber;
  if (slotAt(slotNumber) != nullptr) closeDatabase(slotNumber);
  DatabaseSlot& slot = newSlot(slotNumber, "openDatabase");
  slot.mstHeldBlock = 0;
  slot.xrfHeldBlock = 0;
  slot.mstName = masterFileName(directory, baseName);
  slot.xrfName = crossReferenceFileName(directory, baseName);
  slot.keepsBlocks = access == FileAccess::kReadWrite;
  slot.mstFile = openFile(slot.mstName, access, "openDatabase");
  slot.xrfFile = openFile(slot.xrfName, access, "openDatabase");
  // Records are appended at NXTMFB, so zero blocks past it harm no reader and
  // the master file may grow ahead; the cross-reference file's size counts
  // its blocks, so it grows only by the blocks written into it.
  if (access == FileAccess::kReadWrite) growAhead(slot.mstFile, "openDatabase");
  return slot;
}

// A master file without any block has no control record, and opens with a
// new file's values. Its cross-reference file may still point to records,
// which such a file cannot hold: NXTMFN becomes one past the last MFN with a
// pointer, so that each of them is read, and left out with a warning,
// instead of the database reading as empty. The blocks are read from the
// last one back to the last that has a pointer; block 1 is held afterwards.
void takeNextMfnFromPointers(DatabaseSlot& slot) {
  int64_t last = 0;
  for (int32_t k = fileRecords(slot.xrfFile, "openDatabase"); k >= 1 && last == 0; --k) {
    loadXrfBlock(k);
    for (int e = kPointersPerXrfBlock; e >= 1; --e) {
      if (xrfPointer(slot.xrfBuffer, e) != 0) {
        last = int64_t{k - 1} * kPointersPerXrfBlock + e;
        break;
      }
    }
  }
  loadXrfBlock(1);
  if (last > 0 && last < INT32_MAX) slot.control.NXTMFN = static_cast<int32_t>(last + 1);
}

}  // namespace

void openDatabase(uint8_t slotNumber, const Text& directory, const Text& baseName,
                  FileAccess access) {
  DatabaseSlot& slot = openFiles(slotNumber, directory, baseName, access);
  loadMasterBlocks(1);
  loadXrfBlock(1);
  unpackControlRecord();
  if (fileRecords(slot.mstFile, "openDatabase") == 0) takeNextMfnFromPointers(slot);
  slot.leader.MFN = 0;
  slot.isOpen = true;
}

void openDatabaseForAppending(uint8_t slotNumber, const Text& directory, const Text& baseName) {
  DatabaseSlot& slot = openFiles(slotNumber, directory, baseName, FileAccess::kReadWrite);
  loadMasterBlocks(1);
  unpackControlRecord();
  checkAppendable();
  slot.leader.MFN = 0;
  slot.isOpen = true;
}

void unpackControlRecord() {
  DatabaseSlot& slot = currentDatabase("unpackControlRecord");
  slot.control = decodeControlRecord(slot.mstBuffer1.data());
  slot.currentBlock = 1;
}

std::string masterFileName(const Text& directory, const Text& baseName) {
  return (directory + baseName + ".MST").str();
}

std::string crossReferenceFileName(const Text& directory, const Text& baseName) {
  return (directory + baseName + ".XRF").str();
}

void closeDatabase(uint8_t which) {
  if (which == kAllSlots) {
    for (uint8_t place = 1; place <= kSlotCount; ++place) {
      const DatabaseSlot* slot = slotAt(place);
      if (slot != nullptr && slot->isOpen) closeDatabase(place);
    }
    return;
  }
  const uint8_t place = which == 0 ? currentSlot : which;
  DatabaseSlot* slot = slotAt(place);
  if (slot == nullptr) return;
  const FileId mst = slot->mstFile;
  const FileId xrf = slot->xrfFile;
  slot->mstFile = -1;
  slot->xrfFile = -1;
  if (mst >= 0) closeFile(mst, "closeDatabase");
  if (xrf >= 0) closeFile(xrf, "closeDatabase");
  setSlot(place, nullptr);
}

bool fileExists(const Text& name) { return canOpenReadWrite(name.str()); }

}  // namespace trasbas
