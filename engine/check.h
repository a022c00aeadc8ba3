// The check that a run makes before it appends to a database: the control
// record must agree with the two files, or the first record written would
// land on records already there, or out of the pointers' reach.

#pragma once

namespace trasbas {

class Database;

// Checks a database being opened for appending: its files are open, master
// block 1 is loaded and the control record copy filled; no cross-reference
// block has been loaded. It must hold that
//   - the cross-reference file has a block;
//   - NXTMFN >= 1, NXTMFP within 1..512, NXTMFB within 1..(master blocks + 1);
//   - no MFN at or past NXTMFN has a non-zero pointer;
//   - the free place (NXTMFB, NXTMFP) is not before the end of the record
//     stored highest in the master file (as its leader's MFRL gives it; the
//     next record may begin on a pad byte).
// A mismatch ends the program with kExitOutputInconsistent (refuseRun)
// after one line on the error stream naming the file and what does not
// match; nothing has been written. Otherwise the cross-reference file has
// been read once, block by block, and the database holds master block 1 and
// the cross-reference block that the first appended record needs
// (XrfFile::holdFirstAppendedBlock).
void checkAppendable(Database& db);

}  // namespace trasbas
