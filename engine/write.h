// Writing a record (Database::writeRecord, database.h): an output record becomes a new record at
// the master file's next free place, with its leader, directory and data laid out byte by byte
// across as many blocks as it needs; then the record's cross-reference pointer is stored and
// written.
//
// For each record the files receive, in this order: the master blocks the
// record spans (ascending, each once, as the write position leaves it),
// when the MFN after the record opens a cross-reference block that the file
// lacks, that block, and the cross-reference block of the record's MFN. The
// control record that counts the record is stored by a later commit, once
// all of it is on the disk (commit.h).

#pragma once

#include <cstdint>
#include <optional>

namespace trasbas {

// A place in the master file: a block and a 1-based position in it.
struct RecordPlace {
  int32_t block = 0;
  int position = 0;
  friend bool operator==(const RecordPlace&, const RecordPlace&) = default;
};

// Where a new record begins, given the control record's NXTMFB and NXTMFP. A
// place that no block holds, or one inside the control record (only a
// damaged control record has either), is taken as counted on across block
// boundaries and raised to the first position a record may take. A place at
// an odd offset (an even position: the pad byte on which a writer that counts
// the unrounded length began the next record) moves on by one byte, to
// position 1 of the next block when that would be position 500 or later. No
// place (nullopt) when the block is one that no pointer can address: below 1
// or above kMaxPointerBlock.
std::optional<RecordPlace> recordStart(int32_t nxtmfb, int nxtmfp);

// The next free place after a record that begins at `start` and has
// `outLength` bytes after its leader: the start plus MFRL (18 + outLength
// raised to even), so a record of odd length keeps its pad byte and every
// record begins at an even offset. It never lies at position 500 or later:
// it moves on by whole blocks, to position 1 at the least.
RecordPlace nextFreePlace(RecordPlace start, int outLength);

// The byte after a record (the low byte of MFN + 1) is not stored on these
// positions of the record's last block when the next record begins in a
// later block.
inline constexpr int kFirstSkippedByteAfter = 501;
inline constexpr int kLastSkippedByteAfter = 511;

// Whether the byte after a record is stored at the write position that
// follows the record, given the next free place's position.
bool storesByteAfter(int nextPosition, int writePosition);

}  // namespace trasbas
