// Writing a record: the slot's output record becomes a new record at the
// master file's next free place, with its leader, directory and data laid out
// byte by byte across as many blocks as it needs; then the control record is
// rewritten and the record's cross-reference pointer stored and written.
//
// For each record the files receive, in this order: the master blocks the
// record spans (ascending, each once, as the write position leaves it),
// master block 1 with the control record, and the cross-reference block of
// the record's MFN. When writeRecord returns, all of it is in the files, so a
// run that stops between records leaves a valid database.

#pragma once

#include <cstdint>

namespace trasbas {

// Writes the output record of the slot (1..3), which startOutputRecord began,
// as a new record; currentSlot is restored before returning. A record whose
// block a pointer could not address (a master file of more than 512 MiB)
// ends the program with run-time error 101 before anything is written.
void writeRecord(uint8_t slot);

// Rewrites bytes 1..16 of master block 1 from the control record copy (the
// rest of the block keeps its bytes), then makes the record's first block
// the held block again. Current slot.
void writeControlRecord();

// Marks the record that the current slot wrote last logically deleted: STATUS
// 1 in its leader, one byte at a time, each block written at once, then its
// cross-reference pointer negated and written. REQUIRES: writeRecord has just
// written it.
void markWrittenRecordDeleted();

}  // namespace trasbas
