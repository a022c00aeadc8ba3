#include "engine/blocks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/database.h"
#include "engine/master_file.h"
#include "engine/xrf.h"
#include "tests/support/db_builder.h"
#include "tests/support/engine_fixture.h"

namespace trasbas {
namespace {

using support::DbBuilder;
using support::EngineTest;

TEST(BlocksTest, LocatesTheCrossReferenceEntryOfAnMfn) {
  struct Case {
    int32_t mfn;
    int32_t block;
    int entry;
  };
  const Case cases[] = {{1, 1, 1},     {126, 1, 126}, {127, 1, 127}, {128, 2, 1},
                        {254, 2, 127}, {255, 3, 1},   {0, 0, 0},     {-5, 0, 0}};
  for (const Case& c : cases) {
    const XrfEntry at = locateXrfEntry(c.mfn);
    EXPECT_EQ(at.block, c.block) << "MFN " << c.mfn;
    EXPECT_EQ(at.entry, c.entry) << "MFN " << c.mfn;
    if (c.block > 0) {
      EXPECT_EQ(mfnOfXrfEntry(at.block, at.entry), c.mfn) << "MFN " << c.mfn;
    }
  }
}

TEST(BlocksTest, ReadsLittleEndianNumbers) {
  const uint8_t sixtyFive[] = {0x41, 0x00};
  const uint8_t minusOne[] = {0xFF, 0xFF};
  const uint8_t deleted[] = {0x00, 0xF8, 0xFF, 0xFF};
  const uint8_t counting[] = {0x01, 0x02, 0x03, 0x04};
  EXPECT_EQ(loadInt16(sixtyFive), 65);
  EXPECT_EQ(loadInt32(deleted), -2048);
  EXPECT_EQ(loadInt16(minusOne), -1);
  EXPECT_EQ(loadInt32(counting), 0x04030201);
}

// A database whose master file has three blocks filled with 0x01, 0x02 and
// 0x03 behind a control record, so that every buffer shows where it came from.
class BlockWindowTest : public EngineTest {
 protected:
  void SetUp() override {
    DbBuilder().install(fake, "DB");
    auto& mst = fake.files["DB.MST"];
    const std::vector<uint8_t> control(mst.begin(), mst.begin() + 16);
    mst.assign(size_t{3} * 512, 0);
    for (uint8_t b = 0; b < 3; ++b) {
      std::fill(mst.begin() + std::ptrdiff_t{b} * 512, mst.begin() + std::ptrdiff_t{b + 1} * 512,
                static_cast<uint8_t>(b + 1));
    }
    std::copy(control.begin(), control.end(), mst.begin());
    window.name = "DB.MST";
    window.file = openFile("DB.MST", FileAccess::kReadWrite, "openDatabase");
    window.loadBlock(1);
    fake.fileLog.clear();
  }
  // Byte k (1..1024) of the window.
  uint8_t windowByte(int k) { return window.windowFrom(k)[0]; }

  MasterFile window;
};

TEST_F(BlockWindowTest, LoadsEachBlockFromTheFileOnce) {
  window.loadBlock(1);  // held already
  EXPECT_TRUE(fake.fileLog.empty());

  // The window's second half comes in when a reader first needs it.
  char across[4];
  BlockReader(window, 1, 511).take(reinterpret_cast<uint8_t*>(across), 4);
  EXPECT_EQ(std::string(across, 4), std::string("\x01\x01\x02\x02", 4));
  EXPECT_EQ(fake.fileLog, (std::vector<std::string>{"read DB.MST 2"}));

  // Moving on to the block the window already has costs no read.
  window.loadBlock(2);
  EXPECT_EQ(window.heldBytes()[0], 2);
  EXPECT_EQ(fake.fileLog.size(), 1u);

  // The last block: the window's first half takes it; there is no second.
  window.loadBlock(3);
  EXPECT_EQ(window.heldBytes()[100], 3);
  EXPECT_FALSE(window.loadSecondBlock());
  EXPECT_EQ(fake.fileLog.size(), 2u);

  // The block after the last one: two halves of zeros, held, nothing read.
  window.loadBlock(4);
  EXPECT_EQ(window.heldBlock(), 4);
  EXPECT_EQ(window.heldBytes(), Block{});
  EXPECT_EQ(windowByte(513 + 100), 0);

  // Block 1 and block 3 were read before: going back reads nothing.
  window.loadBlock(1);
  window.loadBlock(3);
  EXPECT_EQ(fake.fileLog, (std::vector<std::string>{"read DB.MST 2", "read DB.MST 3"}));
  EXPECT_EQ(window.heldBytes()[0], 3);
}

TEST_F(BlockWindowTest, BlockZeroIsARunTimeError) {
  window.loadBlock(3);
  EXPECT_EQ(exitCodeOf([&] { window.loadBlock(0); }), 100);
  EXPECT_EQ(fake.errors.back(), "Runtime error 100 at loadMasterBlocks DB.MST.");
}

// Writing the control record writes bytes 1..16 of block 1 and keeps the
// rest of the block as the file has it (RECCNT and what follows).
TEST_F(BlockWindowTest, WritesOnlyTheFirstSixteenBytesOfTheControlRecord) {
  window.file = -1;
  auto& mst = fake.files["DB.MST"];
  support::pokeInt32(mst, 0, 7);    // CTLMFN
  support::pokeInt32(mst, 8, 4);    // NXTMFB: the record goes into block 4
  support::pokeInt16(mst, 12, 1);   // NXTMFP
  support::pokeInt16(mst, 14, -1);  // MFTYPE
  support::pokeInt32(mst, 16, 9);   // RECCNT
  const auto db = Database::openDatabase("", "DB");
  OutputRecord record;
  db->startOutputRecord();
  ASSERT_FALSE(record.addField(1, Text("far")));
  db->writeRecord(record);
  db->commit(false);
  // MFN 1 from block 4, position 1, 28 bytes: NXTMFN 2, NXTMFP 29.
  const std::vector<uint8_t> head(mst.begin(), mst.begin() + 21);
  EXPECT_EQ(head, (std::vector<uint8_t>{7, 0,  0, 0,    2,    0, 0, 0, 4, 0, 0,
                                        0, 29, 0, 0xFF, 0xFF, 9, 0, 0, 0, 1}));
  EXPECT_EQ(mst[511], 1);
}

TEST_F(BlockWindowTest, NewCrossReferenceBlockIsNumberedFromTheFileSize) {
  fake.files["DB.XRF"].resize(size_t{3} * 512);
  XrfFile xrf;
  xrf.name = "DB.XRF";
  xrf.file = openFile("DB.XRF", FileAccess::kReadWrite, "openDatabase");
  xrf.loadXrfBlock(1);
  fake.fileLog.clear();
  xrf.buffer.fill(0x55);
  xrf.newXrfBlock();
  EXPECT_EQ(support::int32At(std::vector<uint8_t>(xrf.buffer.begin(), xrf.buffer.end()), 0), -4);
  for (int e = 1; e <= 127; ++e) EXPECT_EQ(xrfPointer(xrf.buffer, e), 0) << e;
  EXPECT_EQ(xrf.heldBlock, 1);
  EXPECT_TRUE(fake.fileLog.empty());
}

}  // namespace
}  // namespace trasbas
