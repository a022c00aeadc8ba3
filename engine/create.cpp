#include "engine/create.h"

#include <string>

#include "engine/blocks.h"
#include "engine/open.h"

namespace trasbas {

void createDatabase(uint8_t slotNumber, const Text& directory, const Text& baseName) {
  if (slotNumber < 1 || slotNumber > kSlotCount) {
    runtimeError(kErrorFileNotOpen, "createDatabase slot " + std::to_string(slotNumber));
  }
  if (slotAt(slotNumber) != nullptr) closeDatabase(slotNumber);
  currentSlot = slotNumber;
  DatabaseSlot& slot = newSlot(slotNumber, "createDatabase");
  slot.mstName = masterFileName(directory, baseName);
  slot.xrfName = crossReferenceFileName(directory, baseName);
  slot.isOpen = false;
  slot.mstFile = createFile(slot.mstName, "createDatabase");
  slot.xrfFile = createFile(slot.xrfName, "createDatabase");
  // The zeroed first block receives the new control record; the empty
  // cross-reference file gives the new block the number -1.
  freshMasterBlocks(slotNumber);
  newXrfBlock(slotNumber);
  writeMasterBlock(1);
  writeXrfBlock(1);
  closeDatabase(slotNumber);
  openDatabase(slotNumber, directory, baseName, FileAccess::kReadWrite);
}

}  // namespace trasbas
