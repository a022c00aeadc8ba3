// The control record held against the cross-reference file. Before a run
// appends to a database, the control record must agree with the two files,
// or the first record written would land on records already there, or out
// of the pointers' reach. In an input, pointers at or past NXTMFN name
// records that no read within 1..NXTMFN - 1 reaches.

#pragma once

#include <cstdint>
#include <string>

#include "engine/format.h"
#include "engine/master_file.h"
#include "engine/xrf.h"

namespace trasbas {

// Checks a database being opened for appending, given its control record
// copy and its two files: the files are open, master block 1 is loaded and
// the control record copy filled; no cross-reference block has been
// loaded. It must hold that
//   - the cross-reference file has a block;
//   - NXTMFN >= 1, NXTMFP within 1..512, NXTMFB within 1..(master blocks + 1);
//   - no MFN at or past NXTMFN has a non-zero pointer;
//   - the free place (NXTMFB, NXTMFP) is not before the end of the record
//     stored highest in the master file (as its leader's MFRL gives it; a
//     writer that counts the unrounded length leaves the free place on a
//     record's pad byte, and writeRecord then begins the next record after
//     it).
// A mismatch ends the program with kExitOutputInconsistent (refuseRun)
// after one line on the error stream naming the file and what does not
// match; nothing has been written. Otherwise the cross-reference file has
// been read once, block by block, and the database holds master block 1 and
// the cross-reference block that the first appended record needs
// (XrfFile::holdFirstAppendedBlock).
void checkAppendable(const ControlRecord& control, MasterFile& master, XrfFile& xrf);

// "MFN 10 has a pointer", or "MFNs 10 to 36 have pointers".
std::string pointerSpanText(int64_t first, int64_t last);

}  // namespace trasbas
