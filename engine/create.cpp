// Creating a database (Database::createDatabase, database.h): a new, empty
// master file and cross-reference file of one block each, left open exactly
// as Database::openDatabase leaves an existing empty database. Both are made
// beside the files of their names and take those names only once both are
// written whole, so a creation that fails leaves an old database as it was.

#include <memory>

#include "engine/database.h"
#include "engine/open.h"

namespace trasbas {

std::unique_ptr<Database> Database::createDatabase(const Text& directory, const Text& baseName) {
  {
    const std::unique_ptr<Database> db = make("createDatabase");
    db->mstName = masterFileName(directory, baseName);
    db->xrf.name = crossReferenceFileName(directory, baseName);
    db->isOpen = false;
    db->mstFile = createReplacement(db->mstName, "createDatabase");
    db->xrf.file = createReplacement(db->xrf.name, "createDatabase");
    // The zeroed first block receives the new control record; the empty
    // cross-reference file gives the new block the number -1.
    db->freshMasterBlocks();
    db->xrf.newXrfBlock();
    db->writeMasterBlock(1);
    db->xrf.writeXrfBlock(1);
    replaceFiles({db->mstFile, db->xrf.file}, "createDatabase");
    db->closeDatabase();
  }
  return openDatabase(directory, baseName, FileAccess::kReadWrite);
}

}  // namespace trasbas
