// Opening and closing a database: binding a slot to an existing pair of files
// (base name + ".MST" and base name + ".XRF") and releasing it again, and the
// small test whether a file exists.

#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "platform/text.h"

namespace trasbas {

// Opens the database directory + baseName in the slot (1..3) and leaves
// currentSlot set to it. A database already in the place is closed first.
// The names are formed exactly as passed (case kept; a backslash separates
// directories). The input of a copy run is opened read-only, an output that
// is appended to read-write. A missing or unopenable file ends the program
// with the run-time error report; the master file is opened first.
// Afterwards master block 1 and cross-reference block 1 are held, the
// control record copy is filled and currentMfn of the slot is 0. A master
// file of length zero opens with a new file's control record, except that
// NXTMFN is one past the last MFN to which the cross-reference file points:
// those records, which the empty file cannot hold, are then read as left out
// (with a warning) instead of the database reading as empty.
void openDatabase(uint8_t slot, const Text& directory, const Text& baseName,
                  FileAccess access = FileAccess::kReadWrite);

// Opens the output database of an appending run, read-write, as
// openDatabase does, except that before any cross-reference block is taken
// for the run the database is checked (checkAppendable, check.h): one whose
// control record does not match its files ends the program, nothing
// written. Afterwards the slot holds the cross-reference block that the
// first appended record needs.
void openDatabaseForAppending(uint8_t slot, const Text& directory, const Text& baseName);

// Fills the current slot's control record copy from bytes 1..16 of
// mstBuffer1; RECCNT and MFCXX1..3 become 0. currentBlock becomes 1.
void unpackControlRecord();

// 0 closes the slot named by currentSlot, 4 every slot that is open (in
// the order 1, 2, 3), 1..3 that slot. currentSlot is not changed; closing an
// empty place does nothing. Nothing is written: every block reached the file
// when its record was written. A file that was written is flushed to stable
// storage as it is closed.
void closeDatabase(uint8_t which);

// The names of a database's two files: directory + base name + ".MST" and
// + ".XRF", each formed as a text (so at most 255 bytes), case as given.
std::string masterFileName(const Text& directory, const Text& baseName);
std::string crossReferenceFileName(const Text& directory, const Text& baseName);

// True when a file of that name exists and can be opened for reading and
// writing; never fails and leaves nothing open. More than the name says: a
// file that exists but may not be written counts as absent.
bool fileExists(const Text& name);

}  // namespace trasbas
