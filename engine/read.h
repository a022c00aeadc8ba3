// Reading a record by its MFN: its pointer in the cross-reference file, its
// status, its leader and directory, and its fields, which are copied into the
// slot's output record. Small accessors give the MFN, status, NXTMFN, field
// count, a field's tag and a field's text.
//
// A record that cannot be read safely (its pointer leads outside the master
// file or into other data, its leader or directory is malformed, it exceeds
// the slot's limits, or its bytes run past the end of the file) reads as
// status 1 with no fields, and a one-line warning names the MFN and the
// reason; recordLeftOut then tells the caller so. Malformed means a leader
// of another MFN, a STATUS other than 0 or 1, a negative NVF, a BASE other
// than 18 + 6 * NVF, a negative LEN, or fields that do not lie back to back
// (the first POS 0, each next POS the previous POS + LEN). MFRL is not
// checked.

#pragma once

#include <cstdint>

#include "platform/text.h"

namespace trasbas {

// Reads record mfn of the slot (0 = currentSlot). An MFN outside 1 to
// NXTMFN - 1 gives status 3 and changes only recBlock, recPos and recStatus.
// The fields are copied into the output record unless leaderOnly, which
// stops after the leader and directory. currentSlot is the same after
// the call as before.
void readRecord(uint8_t slot, int32_t mfn, bool leaderOnly = false);

// Splits pointer `entry` (1..127) of xrfBuffer into recBlock, recPos and
// recStatus. A pointer that fits none of the rules (block part 0 with an
// offset, or a block part below -1) gives status 1 and no place (recBlock is
// the block part, below 1), so that the record is left out. An offset that
// carries both flags is read with both removed.
void decodeXrfPointer(uint8_t entry);

// Reads the leader and directory of the record at (recBlock, recPos), which
// must be record expectedMfn; sets recStatus from the leader's STATUS. A
// record that fails a check is left out: warning, status 1, a leader without
// fields.
void readLeaderAndDirectory(int32_t expectedMfn);

// Copies the current record's fields, one after another in directory order,
// into the output record. outLength becomes the record's length:
// 18 + 6 * NVF + data bytes, raised to an even number (equal to MFRL for a
// well-formed record, whatever sign MFRL carries); 0 for a record of status 2
// or 3 or one that was left out.
void copyRecordToOutput();

// Accessors; the slot argument may be 0 for currentSlot. An empty place gives 0.
int32_t currentMfn(uint8_t slot);
uint8_t recordStatus(uint8_t slot);
// Whether the slot's last readRecord left its record out with a warning.
bool recordLeftOut(uint8_t slot);
int32_t nextMfn(uint8_t slot);
uint8_t fieldCount(uint8_t slot);

// TAG of entry index (1..NVF) of the current slot's record directory, else 0.
int16_t fieldTag(int16_t index);

// Up to 255 bytes of field index of the current slot's output record: bytes
// 255 * slice + 1 onwards. slice becomes 0 when nothing remains from that
// slice on, and is otherwise unchanged. Index 0, or one above the field
// count, gives the empty text and leaves slice alone.
Text fieldText(uint8_t index, uint8_t& slice);

}  // namespace trasbas
