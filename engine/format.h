// The master file (.MST) and cross-reference file (.XRF) as they lie on
// disk: the constants and field records that the reader and the writer share,
// and the little-endian coding of their integers. See FORMAT.md for the bytes.
//
// Positions inside a master block are 1-based in memory (1..512, 1..1024
// across the two-block window); the files store 0-based offsets, except
// NXTMFP, which is stored as a 1-based position.

#pragma once

#include <cstdint>

namespace trasbas {

// Both files are sequences of 512-byte blocks numbered from 1.
inline constexpr int kBlockSize = 512;
// Two consecutive master blocks read as one run of positions 1..1024.
inline constexpr int kWindowSize = 2 * kBlockSize;

// Control record: the first 64 bytes of master block 1. Only bytes 1..16
// (CTLMFN, NXTMFN, NXTMFB, NXTMFP, MFTYPE) are ever read or written.
inline constexpr int kControlRecordSize = 64;
inline constexpr int kControlFieldsSize = 16;
// Offsets of its fields: CTLMFN (4), NXTMFN (4), NXTMFB (4), NXTMFP (2), MFTYPE (2).
inline constexpr int kCtlmfnOffset = 0;
inline constexpr int kNxtmfnOffset = 4;
inline constexpr int kNxtmfbOffset = 8;
inline constexpr int kNxtmfpOffset = 12;
inline constexpr int kMftypeOffset = 14;
// A new master file's first record begins right after the control record.
inline constexpr int kFirstRecordPosition = kControlRecordSize + 1;  // 65

// Record leader: MFN (4), MFRL (2), MFBWB (4), MFBWP (2), BASE (2), NVF (2),
// STATUS (2). Directory entries: TAG (2), POS (2), LEN (2).
inline constexpr int kLeaderSize = 18;
inline constexpr int kMfnOffset = 0;
inline constexpr int kMfrlOffset = 4;
inline constexpr int kMfbwbOffset = 6;
inline constexpr int kMfbwpOffset = 10;
inline constexpr int kBaseOffset = 12;
inline constexpr int kNvfOffset = 14;
inline constexpr int kStatusOffset = 16;
inline constexpr int kDirectoryEntrySize = 6;
inline constexpr int kTagOffset = 0;
inline constexpr int kPosOffset = 2;
inline constexpr int kLenOffset = 4;

// A place in the master file (block 1.., position 1..512) as one number:
// the 0-based byte offset.
inline constexpr int64_t masterOffset(int64_t block, int64_t position) {
  return (block - 1) * kBlockSize + position - 1;
}

// A place in the master file: a block (1..) and a position in it (1..512).
struct MasterPlace {
  int64_t block = 0;
  int position = 0;
  friend bool operator==(const MasterPlace&, const MasterPlace&) = default;
};

// The place of a 0-based byte offset: masterOffset's inverse. REQUIRES:
// offset >= 0.
inline constexpr MasterPlace masterPlace(int64_t offset) {
  return MasterPlace{offset / kBlockSize + 1, static_cast<int>(offset % kBlockSize) + 1};
}

// A position counted on past the end of its block (513 is position 1 of the
// next block, 1100 position 76 of the one after) as the place it names; a
// position up to 512 is left as it is, whatever it is.
inline constexpr MasterPlace carriedPlace(int64_t block, int64_t position) {
  if (position <= kBlockSize) return MasterPlace{block, static_cast<int>(position)};
  return MasterPlace{block + (position - 1) / kBlockSize,
                     static_cast<int>((position - 1) % kBlockSize) + 1};
}

// A record's length on disk is even: a record of odd length takes one pad
// byte after its data.
inline constexpr int evenLength(int length) { return length + (length % 2 != 0 ? 1 : 0); }

// A record never begins at position 500 or later: the next free place moves
// on to the next block when it would.
inline constexpr int kLastStartPosition = 499;

// Cross-reference block: block number (4), then 127 pointers of 4 bytes;
// pointer e (1..127) is at offset 4 * e.
inline constexpr int kPointersPerXrfBlock = 127;
inline constexpr int kXrfBlockNumberOffset = 0;
inline constexpr int kPointerSize = 4;

// pointer = block * 2048 + offset + flag; offset is 0-based (0..511).
inline constexpr int32_t kPointerBlockUnit = 2048;
inline constexpr int32_t kFlagUpdated = 512;  // rewritten at a new place
inline constexpr int32_t kFlagAdded = 1024;   // added record
inline constexpr int32_t kPhysicallyDeleted = -2048;
// The highest master block a pointer can address without leaving int32.
inline constexpr int32_t kMaxPointerBlock =
    (INT32_MAX - kFlagAdded - (kBlockSize - 1)) / kPointerBlockUnit;

// Limits of a record held in memory (read.h, output_record.h).
inline constexpr int kMaxFields = 200;
inline constexpr int kMaxDataBytes = 8000;

// Record status codes.
inline constexpr uint8_t kStatusActive = 0;
inline constexpr uint8_t kStatusLogicallyDeleted = 1;
inline constexpr uint8_t kStatusPhysicallyDeleted = 2;
inline constexpr uint8_t kStatusInexistent = 3;

// The control record, as a database holds it. RECCNT and MFCXX1..3 are never
// read from the file and never written; they stay 0 in the copy.
struct ControlRecord {
  int32_t CTLMFN = 0;
  int32_t NXTMFN = 0;
  int32_t NXTMFB = 0;
  int16_t NXTMFP = 0;
  int16_t MFTYPE = 0;
  int32_t RECCNT = 0;
  int32_t MFCXX1 = 0;
  int32_t MFCXX2 = 0;
  int32_t MFCXX3 = 0;
};

// A record's leader as held in memory.
struct Leader {
  int32_t MFN = 0;
  int16_t MFRL = 0;
  int32_t MFBWB = 0;
  int16_t MFBWP = 0;
  int16_t BASE = 0;
  int16_t NVF = 0;
  int16_t STATUS = 0;
};

// One entry of a record's directory as it lies in the master file.
struct DirectoryEntry {
  int16_t TAG = 0;
  int16_t POS = 0;
  int16_t LEN = 0;
};

// Little-endian coding, one byte at a time (byte 0 least significant).
inline int16_t loadInt16(const uint8_t* at) {
  return static_cast<int16_t>(static_cast<uint16_t>(at[0] | (at[1] << 8)));
}
inline int32_t loadInt32(const uint8_t* at) {
  return static_cast<int32_t>(static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
                              (static_cast<uint32_t>(at[2]) << 16) |
                              (static_cast<uint32_t>(at[3]) << 24));
}
inline void storeInt16(uint8_t* at, int16_t value) {
  const auto v = static_cast<uint16_t>(value);
  at[0] = static_cast<uint8_t>(v & 0xFF);
  at[1] = static_cast<uint8_t>(v >> 8);
}
inline void storeInt32(uint8_t* at, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  at[0] = static_cast<uint8_t>(v & 0xFF);
  at[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
  at[2] = static_cast<uint8_t>((v >> 16) & 0xFF);
  at[3] = static_cast<uint8_t>(v >> 24);
}

// ---- The codec: fields and pointers to and from their bytes.

// Bytes 1..16 of master block 1. RECCNT and MFCXX1..3 are never read: they
// come out 0.
inline ControlRecord decodeControlRecord(const uint8_t* block) {
  ControlRecord c;
  c.CTLMFN = loadInt32(block + kCtlmfnOffset);
  c.NXTMFN = loadInt32(block + kNxtmfnOffset);
  c.NXTMFB = loadInt32(block + kNxtmfbOffset);
  c.NXTMFP = loadInt16(block + kNxtmfpOffset);
  c.MFTYPE = loadInt16(block + kMftypeOffset);
  return c;
}
// Stores CTLMFN, NXTMFN, NXTMFB, NXTMFP and MFTYPE into bytes 1..16; the
// bytes after them are not touched.
inline void encodeControlRecord(const ControlRecord& c, uint8_t* block) {
  storeInt32(block + kCtlmfnOffset, c.CTLMFN);
  storeInt32(block + kNxtmfnOffset, c.NXTMFN);
  storeInt32(block + kNxtmfbOffset, c.NXTMFB);
  storeInt16(block + kNxtmfpOffset, c.NXTMFP);
  storeInt16(block + kMftypeOffset, c.MFTYPE);
}

// The kLeaderSize bytes of a leader.
inline Leader decodeLeader(const uint8_t* bytes) {
  Leader l;
  l.MFN = loadInt32(bytes + kMfnOffset);
  l.MFRL = loadInt16(bytes + kMfrlOffset);
  l.MFBWB = loadInt32(bytes + kMfbwbOffset);
  l.MFBWP = loadInt16(bytes + kMfbwpOffset);
  l.BASE = loadInt16(bytes + kBaseOffset);
  l.NVF = loadInt16(bytes + kNvfOffset);
  l.STATUS = loadInt16(bytes + kStatusOffset);
  return l;
}
inline void encodeLeader(const Leader& l, uint8_t* bytes) {
  storeInt32(bytes + kMfnOffset, l.MFN);
  storeInt16(bytes + kMfrlOffset, l.MFRL);
  storeInt32(bytes + kMfbwbOffset, l.MFBWB);
  storeInt16(bytes + kMfbwpOffset, l.MFBWP);
  storeInt16(bytes + kBaseOffset, l.BASE);
  storeInt16(bytes + kNvfOffset, l.NVF);
  storeInt16(bytes + kStatusOffset, l.STATUS);
}

// The kDirectoryEntrySize bytes of a directory entry.
inline DirectoryEntry decodeDirectoryEntry(const uint8_t* bytes) {
  return DirectoryEntry{loadInt16(bytes + kTagOffset), loadInt16(bytes + kPosOffset),
                        loadInt16(bytes + kLenOffset)};
}
inline void encodeDirectoryEntry(const DirectoryEntry& e, uint8_t* bytes) {
  storeInt16(bytes + kTagOffset, e.TAG);
  storeInt16(bytes + kPosOffset, e.POS);
  storeInt16(bytes + kLenOffset, e.LEN);
}

// pointer = block * 2048 + (position - 1) + flag, negated for a logically
// deleted record. REQUIRES: the value fits in 32 bits (block up to
// kMaxPointerBlock).
inline int32_t encodePointer(int32_t block, int position, int32_t flag, bool deleted = false) {
  const int32_t value = block * kPointerBlockUnit + flag + (position - 1);
  return deleted ? -value : value;
}

// What a cross-reference pointer says.
struct DecodedPointer {
  int32_t block = 0;     // the block part; 1 or more when the record has a place
  int16_t position = 0;  // 1-based position in that block, flags removed
  int32_t flag = 0;      // kFlagAdded, kFlagUpdated or 0
  uint8_t status = 0;    // kStatusActive .. kStatusInexistent
};

// The position (1..512) and the flag that a pointer's offset part
// (0..2047) gives. An offset that carries both flags is read with both
// removed.
struct PointerOffset {
  int16_t position = 0;
  int32_t flag = 0;
};
inline PointerOffset decodePointerOffset(int32_t offset) {
  PointerOffset d;
  int p = offset + 1;
  if (p > kFlagAdded) {
    p -= kFlagAdded;
    d.flag = kFlagAdded;
    // Both flags: the 512 flag is removed as well, so the place stays in the block.
    if (p > kBlockSize) p -= kFlagUpdated;
  } else if (p > kFlagUpdated) {
    p -= kFlagUpdated;
    d.flag = kFlagUpdated;
  }
  d.position = static_cast<int16_t>(p);
  return d;
}

// A pointer that fits none of the rules (block part 0 with an offset, or a
// block part below -1) gives status 1 and a block part below 1, a place no
// block holds. An offset that carries both flags is read with both removed.
inline DecodedPointer decodePointer(int32_t value) {
  DecodedPointer d;
  // Division truncates toward zero: a negative pointer gives a negative block
  // part, and the remainder takes the pointer's sign before it is made positive.
  int32_t block = value / kPointerBlockUnit;
  const int32_t remainder = value % kPointerBlockUnit;
  const int32_t offset = remainder < 0 ? -remainder : remainder;
  if (block == -1 && offset == 0) {
    d.status = kStatusPhysicallyDeleted;
  } else if (block == 0 && offset == 0) {
    d.status = kStatusInexistent;
  } else if (block < 0 && offset > 0) {
    d.status = kStatusLogicallyDeleted;
    block = -block;
  } else if (block > 0) {
    d.status = kStatusActive;
  } else {
    // Block part 0 with an offset, or below -1 with none: no record place.
    d.status = kStatusLogicallyDeleted;
  }
  d.block = block;
  const PointerOffset place = decodePointerOffset(offset);
  d.position = place.position;
  d.flag = place.flag;
  return d;
}

// The 0-based offset of the record that a pointer locates, deleted or not:
// the place its magnitude gives. -1 for a pointer that locates none: 0,
// physically deleted, or a block part below 1.
inline int64_t pointedOffset(int32_t value) {
  if (value == 0 || value == kPhysicallyDeleted) return -1;
  // The magnitude of the smallest pointer does not fit in 32 bits.
  const int64_t magnitude = value < 0 ? -int64_t{value} : int64_t{value};
  const int64_t block = magnitude / kPointerBlockUnit;
  if (block < 1) return -1;
  const int32_t offset = static_cast<int32_t>(magnitude % kPointerBlockUnit);
  return masterOffset(block, decodePointerOffset(offset).position);
}

}  // namespace trasbas
