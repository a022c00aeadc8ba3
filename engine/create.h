// Creating a database: a new, empty master file and cross-reference file of
// one block each, left open in a slot exactly as openDatabase leaves an
// existing empty database.
//
// The new master file is the control record CTLMFN 0, NXTMFN 1, NXTMFB 1,
// NXTMFP 65, MFTYPE 0 followed by zeros; the new cross-reference file is
// block number -1 and 127 zero pointers. Files of the two names that already
// exist are emptied and written anew.

#pragma once

#include <cstdint>

#include "platform/text.h"

namespace trasbas {

// Creates directory + baseName + ".MST" and ".XRF" (names formed exactly as
// passed), writes their first blocks, closes them and opens the database
// read-write in the slot (1..3), which is left current. A database already in
// the place is closed first. A file failure ends the program.
void createDatabase(uint8_t slot, const Text& directory, const Text& baseName);

}  // namespace trasbas
