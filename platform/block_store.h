// How a 512-byte record is stored into a file that is mapped into memory.
//
// A store into a shared mapping is in the page cache the moment it is made,
// so a program killed at any instant leaves exactly the stores made before
// that instant. The record is stored as 32 pieces of 16 aligned bytes, in
// ascending order, each by one machine store: a kill falls between two
// instructions, so every piece is either all old or all new (a piece stored
// over equal bytes changes nothing, so the states a kill can leave are those
// of storing, in order, the pieces that differ). The changes that a database write
// makes to a record it wrote before (the next free place in the control
// record, one cross-reference pointer, a block number) each lie within one
// piece, so a kill leaves them whole or not at all.

#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/platform.h"

namespace trasbas {

inline constexpr int kStorePieceBytes = 16;
inline constexpr int kStorePieces = kFileRecordSize / kStorePieceBytes;

// The byte offset of piece i (0-based) in a record.
inline std::ptrdiff_t pieceOffset(int i) { return std::ptrdiff_t{i} * kStorePieceBytes; }

// Whether piece i (0-based) of the record at `to` differs from `from`.
inline bool pieceDiffers(const uint8_t* to, const uint8_t* from, int i) {
  return std::memcmp(to + pieceOffset(i), from + pieceOffset(i), kStorePieceBytes) != 0;
}

// Stores piece i of `from` at `to` (16-byte aligned) by one instruction.
inline void storePiece(uint8_t* to, const uint8_t* from, int i) {
  uint8_t* at = to + pieceOffset(i);
#if defined(__SSE2__)
  const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + pieceOffset(i)));
  _mm_store_si128(reinterpret_cast<__m128i*>(at), value);
#else
  std::memcpy(at, from + pieceOffset(i), kStorePieceBytes);
#endif
  // The pieces reach memory in this order, as a kill would see them.
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

// Stores the record `from` over the record at `to` (16-byte aligned), piece by
// piece as above. It does not read `to`, so a page that the file has not
// brought into memory yet costs one fault, not two.
inline void storeRecord(uint8_t* to, const uint8_t* from) {
  for (int i = 0; i < kStorePieces; ++i) storePiece(to, from, i);
}

}  // namespace trasbas
