#include "engine/open.h"

#include <string>

#include "engine/blocks.h"

namespace trasbas {

void openDatabase(uint8_t slotNumber, const Text& directory, const Text& baseName,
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
  slot.mstFile = openFile(slot.mstName, access, "openDatabase");
  slot.xrfFile = openFile(slot.xrfName, access, "openDatabase");
  loadMasterBlocks(1);
  loadXrfBlock(1);
  unpackControlRecord();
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
