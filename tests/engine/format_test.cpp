#include "engine/format.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace trasbas {
namespace {

TEST(FormatTest, EncodesAndDecodesPointers) {
  struct Case {
    int32_t block;
    int position;
    int32_t flag;
    bool deleted;
    int32_t pointer;
  };
  const Case cases[] = {
      {1, 65, kFlagAdded, false, 3136},     // the first record of a new database
      {3, 101, kFlagAdded, false, 7268},    // block 3, position 101
      {3, 101, kFlagAdded, true, -7268},    // the same record logically deleted
      {3, 101, kFlagUpdated, false, 6756},  // rewritten elsewhere
      {3, 101, 0, false, 6244},             // no flag
      {2, 512, kFlagAdded, false, 5631},    // the last position of a block
      {kMaxPointerBlock, 512, kFlagAdded, false, kMaxPointerBlock * 2048 + 1024 + 511},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encodePointer(c.block, c.position, c.flag, c.deleted), c.pointer) << c.pointer;
    const DecodedPointer d = decodePointer(c.pointer);
    EXPECT_EQ(d.block, c.block) << c.pointer;
    EXPECT_EQ(d.position, c.position) << c.pointer;
    EXPECT_EQ(d.flag, c.flag) << c.pointer;
    EXPECT_EQ(d.status, c.deleted ? kStatusLogicallyDeleted : kStatusActive) << c.pointer;
  }
}

TEST(FormatTest, DecodesPointersWithoutAPlace) {
  struct Case {
    int32_t pointer;
    int32_t block;
    int16_t position;
    int32_t flag;
    uint8_t status;
  };
  const Case cases[] = {
      {0, 0, 1, 0, kStatusInexistent},
      {kPhysicallyDeleted, -1, 1, 0, kStatusPhysicallyDeleted},
      {100, 0, 101, 0, kStatusLogicallyDeleted},       // block part 0 with an offset
      {-4096, -2, 1, 0, kStatusLogicallyDeleted},      // block part below -1
      {3 * 2048 + 1536 + 100, 3, 101, kFlagAdded, 0},  // both flags: both removed
  };
  for (const Case& c : cases) {
    const DecodedPointer d = decodePointer(c.pointer);
    EXPECT_EQ(d.block, c.block) << c.pointer;
    EXPECT_EQ(d.position, c.position) << c.pointer;
    EXPECT_EQ(d.flag, c.flag) << c.pointer;
    EXPECT_EQ(d.status, c.status) << c.pointer;
  }
}

// A place and its offset, each the other's inverse; a position past its
// block carried into the blocks after it.
TEST(FormatTest, PlacesAndOffsetsOfTheMasterFile) {
  struct Case {
    int64_t block;
    int position;
    int64_t offset;
  };
  const Case cases[] = {
      {1, 1, 0}, {1, 512, 511}, {2, 1, 512}, {3, 77, 1100}, {1048577, 1, 536870912}};
  for (const Case& c : cases) {
    EXPECT_EQ(masterOffset(c.block, c.position), c.offset) << c.offset;
    EXPECT_EQ(masterPlace(c.offset), (MasterPlace{c.block, c.position})) << c.offset;
  }
  struct Carry {
    int64_t block;
    int64_t position;
    MasterPlace carried;
  };
  const Carry carries[] = {{1, 65, {1, 65}},    {1, 512, {1, 512}}, {1, 513, {2, 1}},
                           {2, 1100, {4, 76}},  {5, 0, {5, 0}},     {5, -7, {5, -7}},
                           {1, 1024, {2, 512}}, {1, 1025, {3, 1}}};
  for (const Carry& c : carries) {
    EXPECT_EQ(carriedPlace(c.block, c.position), c.carried) << c.block << "," << c.position;
  }
}

// The place a pointer's magnitude gives, whether its record is deleted or
// not: what the check before appending holds the free place against.
TEST(FormatTest, TheRecordAPointerLocatesDeletedOrNot) {
  struct Case {
    int32_t pointer;
    int64_t offset;
  };
  const Case cases[] = {
      {2 * 2048 + 64, 512 + 64},              // block 2, position 65
      {2 * 2048 + 1024 + 64, 512 + 64},       // the same, flagged as added
      {-(2 * 2048 + 1024 + 64), 512 + 64},    // logically deleted
      {-(3 * 2048), 1024},                    // deleted, at position 1 of block 3
      {INT32_MIN, masterOffset(1048576, 1)},  // the one magnitude past 32 bits
      {0, -1},                                // unused
      {-2048, -1},                            // physically deleted
      {700, -1},                              // block part 0
  };
  for (const Case& c : cases) EXPECT_EQ(pointedOffset(c.pointer), c.offset) << c.pointer;
}

TEST(FormatTest, TheControlRecordOfANewMasterFile) {
  // 00000000 01000000 01000000 4100 0000, then bytes the codec leaves alone.
  std::array<uint8_t, 20> bytes{};
  bytes.fill(0xAA);
  ControlRecord c;
  c.NXTMFN = 1;
  c.NXTMFB = 1;
  c.NXTMFP = kFirstRecordPosition;
  c.RECCNT = 9;  // never written
  encodeControlRecord(c, bytes.data());
  const std::array<uint8_t, 20> expected = {0, 0, 0,    0, 1, 0, 0,    0,    1,    0,
                                            0, 0, 0x41, 0, 0, 0, 0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(bytes, expected);

  bytes[16] = 5;  // RECCNT in the file is never read
  const ControlRecord d = decodeControlRecord(bytes.data());
  EXPECT_EQ(d.CTLMFN, 0);
  EXPECT_EQ(d.NXTMFN, 1);
  EXPECT_EQ(d.NXTMFB, 1);
  EXPECT_EQ(d.NXTMFP, 65);
  EXPECT_EQ(d.MFTYPE, 0);
  EXPECT_EQ(d.RECCNT, 0);
}

TEST(FormatTest, LeaderAndDirectoryEntryBytes) {
  // The first record of a new database: MFN 1, one field, tag 24, 10 bytes.
  Leader l;
  l.MFN = 1;
  l.MFRL = 34;
  l.MFBWB = 0x01020304;
  l.MFBWP = -2;
  l.BASE = 24;
  l.NVF = 1;
  l.STATUS = 1;
  std::array<uint8_t, kLeaderSize> bytes{};
  encodeLeader(l, bytes.data());
  const std::array<uint8_t, kLeaderSize> expected = {1, 0,    0,    0,  34, 0, 4, 3, 2,
                                                     1, 0xFE, 0xFF, 24, 0,  1, 0, 1, 0};
  EXPECT_EQ(bytes, expected);
  const Leader d = decodeLeader(bytes.data());
  EXPECT_EQ(d.MFN, 1);
  EXPECT_EQ(d.MFRL, 34);
  EXPECT_EQ(d.MFBWB, 0x01020304);
  EXPECT_EQ(d.MFBWP, -2);
  EXPECT_EQ(d.BASE, 24);
  EXPECT_EQ(d.NVF, 1);
  EXPECT_EQ(d.STATUS, 1);

  std::array<uint8_t, kDirectoryEntrySize> entry{};
  encodeDirectoryEntry(DirectoryEntry{24, 300, -1}, entry.data());
  EXPECT_EQ(entry, (std::array<uint8_t, kDirectoryEntrySize>{24, 0, 0x2C, 1, 0xFF, 0xFF}));
  const DirectoryEntry e = decodeDirectoryEntry(entry.data());
  EXPECT_EQ(e.TAG, 24);
  EXPECT_EQ(e.POS, 300);
  EXPECT_EQ(e.LEN, -1);
}

}  // namespace
}  // namespace trasbas
