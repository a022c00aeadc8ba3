#include "engine/blocks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/database.h"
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
    db = Database::openDatabase("", "DB");
    fake.fileLog.clear();
  }
  std::unique_ptr<Database> db;
};

TEST_F(BlockWindowTest, LoadsEachBlockFromTheFileOnce) {
  Database& window = *db;
  window.loadMasterBlocks(1);  // held since opening
  EXPECT_TRUE(fake.fileLog.empty());

  // The window's second half comes in when a reader first needs it.
  char across[4];
  BlockReader(window, 1, 511).take(reinterpret_cast<uint8_t*>(across), 4);
  EXPECT_EQ(std::string(across, 4), std::string("\x01\x01\x02\x02", 4));
  EXPECT_EQ(fake.fileLog, (std::vector<std::string>{"read DB.MST 2"}));

  // Moving on to the block the window already has costs no read.
  window.loadMasterBlocks(2);
  EXPECT_EQ(window.mstBuffer1[0], 2);
  EXPECT_EQ(fake.fileLog.size(), 1u);

  // The last block: mstBuffer1 takes it, mstBuffer2 stays as it was.
  window.loadMasterBlocks(3);
  EXPECT_EQ(window.mstBuffer1[100], 3);
  EXPECT_EQ(window.mstBuffer2[100], 2);
  EXPECT_FALSE(window.loadWindowSecondBlock());
  EXPECT_EQ(window.mstBuffer2[100], 2);

  // The block after the last one: two buffers of zeros, held, nothing read.
  window.loadMasterBlocks(4);
  EXPECT_EQ(window.mstHeldBlock, 4);
  EXPECT_EQ(window.currentBlock, 4);
  EXPECT_EQ(window.mstBuffer1, Block{});
  EXPECT_EQ(window.mstBuffer2, Block{});

  // Block 1 and block 3 were read before: going back reads nothing.
  window.loadMasterBlocks(1);
  window.loadMasterBlocks(3);
  EXPECT_EQ(fake.fileLog, (std::vector<std::string>{"read DB.MST 2", "read DB.MST 3"}));
  EXPECT_EQ(window.mstBuffer1[0], 3);
}

TEST_F(BlockWindowTest, BlockZeroIsARunTimeError) {
  db->mstHeldBlock = 5;
  EXPECT_EQ(exitCodeOf([&] { db->loadMasterBlocks(0); }), 100);
  EXPECT_EQ(fake.errors.back(), "Runtime error 100 at loadMasterBlocks DB.MST.");
}

TEST_F(BlockWindowTest, PacksOnlyTheFirstSixteenBytesOfTheControlRecord) {
  Database& window = *db;
  window.control.CTLMFN = 7;
  window.control.NXTMFN = 300;
  window.control.NXTMFB = 0x01020304;
  window.control.NXTMFP = 499;
  window.control.MFTYPE = -1;
  window.control.RECCNT = 9;
  window.loadMasterBlocks(1);
  window.packControlRecord();
  const std::vector<uint8_t> head(window.mstBuffer1.begin(), window.mstBuffer1.begin() + 17);
  EXPECT_EQ(head,
            (std::vector<uint8_t>{7, 0, 0, 0, 0x2C, 1, 0, 0, 4, 3, 2, 1, 0xF3, 1, 0xFF, 0xFF, 1}));
  EXPECT_EQ(window.mstBuffer1[511], 1);
  EXPECT_EQ(window.control.RECCNT, 0);
}

TEST_F(BlockWindowTest, NewCrossReferenceBlockIsNumberedFromTheFileSize) {
  fake.files["DB.XRF"].resize(size_t{3} * 512);
  XrfFile& xrf = db->xrf;
  xrf.buffer.fill(0x55);
  xrf.newXrfBlock();
  EXPECT_EQ(support::int32At(std::vector<uint8_t>(xrf.buffer.begin(), xrf.buffer.end()), 0), -4);
  for (int e = 1; e <= 127; ++e) EXPECT_EQ(xrfPointer(xrf.buffer, e), 0) << e;
  EXPECT_EQ(xrf.heldBlock, 1);
  EXPECT_TRUE(fake.fileLog.empty());
}

}  // namespace
}  // namespace trasbas
