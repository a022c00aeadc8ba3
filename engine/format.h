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
// A new master file's first record begins right after the control record.
inline constexpr int kFirstRecordPosition = kControlRecordSize + 1;  // 65

// Record leader: MFN (4), MFRL (2), MFBWB (4), MFBWP (2), BASE (2), NVF (2),
// STATUS (2). Directory entries: TAG (2), POS (2), LEN (2).
inline constexpr int kLeaderSize = 18;
inline constexpr int kDirectoryEntrySize = 6;

// A record never begins at position 500 or later: the next free place moves
// on to the next block when it would.
inline constexpr int kLastStartPosition = 499;

// Cross-reference block: block number (4), then 127 pointers of 4 bytes.
inline constexpr int kPointersPerXrfBlock = 127;

// pointer = block * 2048 + offset + flag; offset is 0-based (0..511).
inline constexpr int32_t kPointerBlockUnit = 2048;
inline constexpr int32_t kFlagUpdated = 512;   // rewritten at a new place
inline constexpr int32_t kFlagAdded = 1024;    // added record
inline constexpr int32_t kPhysicallyDeleted = -2048;
// The highest master block a pointer can address without leaving int32.
inline constexpr int32_t kMaxPointerBlock = (INT32_MAX - kFlagAdded - (kBlockSize - 1)) /
                                            kPointerBlockUnit;

// Limits of the records held in a slot.
inline constexpr int kMaxFields = 200;
inline constexpr int kMaxDataBytes = 8000;

// Record status codes.
inline constexpr uint8_t kStatusActive = 0;
inline constexpr uint8_t kStatusLogicallyDeleted = 1;
inline constexpr uint8_t kStatusPhysicallyDeleted = 2;
inline constexpr uint8_t kStatusInexistent = 3;

// Pointer flag codes kept in recFlag.
inline constexpr uint8_t kRecFlagNone = 0;
inline constexpr uint8_t kRecFlagUpdated = 1;   // the 512 flag
inline constexpr uint8_t kRecFlagAdded = 2;     // the 1024 flag
inline constexpr uint8_t kRecFlagStored = 3;    // the writer has set the pointer

// The control record, as held in a slot. RECCNT and MFCXX1..3 are never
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

// A record's leader as held in a slot.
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

}  // namespace trasbas
