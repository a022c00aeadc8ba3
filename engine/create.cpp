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
    db->master_.name = masterFileName(directory, baseName);
    db->xrf_.name = crossReferenceFileName(directory, baseName);
    db->master_.file = createReplacement(db->master_.name, "createDatabase");
    db->xrf_.file = createReplacement(db->xrf_.name, "createDatabase");
    // The zeroed first block receives the new control record; the empty
    // cross-reference file gives the new block the number -1.
    db->beginEmptyMasterFile();
    db->xrf_.newXrfBlock();
    db->master_.writeBlock(1);
    db->xrf_.writeXrfBlock(1);
    replaceFiles({db->master_.file, db->xrf_.file}, "createDatabase");
    db->closeDatabase();
  }
  std::unique_ptr<Database> db = openDatabase(directory, baseName, FileAccess::kReadWrite);
  db->commits_.newFiles = true;
  return db;
}

}  // namespace trasbas
