// The checker that the cut-off, full-disk and fuzz tests rely on: a database
// written by the engine passes it, and each kind of damage is reported.

#include "tests/support/database_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/database.h"
#include "engine/output_record.h"
#include "engine/write.h"
#include "tests/support/db_builder.h"
#include "tests/support/engine_fixture.h"

namespace trasbas {
namespace {

using Bytes = std::vector<uint8_t>;

// 300 records of 1 to 3 fields, some of odd length, some long enough to
// span blocks: three cross-reference blocks.
class DatabaseCheckTest : public support::EngineTest {
 protected:
  // Runs the engine's own write path, so the images under test are real output: startOutputRecord
  // comes before each writeRecord, and the files are copied only after the commit. Tag 24 is added
  // before tag 10 on purpose of order: the stored directory must come out sorted.
  DatabaseCheckTest() {
    const auto out = Database::createDatabase("", "OUT");
    OutputRecord record;
    for (int mfn = 1; mfn <= 300; ++mfn) {
      record.clear();
      out->startOutputRecord();
      // The lengths cycle through 1 to 7, so odd and even records mix. MFN 7 gets one byte: 18 + 6
      // + 1 = 25, which MFRL rounds up to 26.
      record.addField(24, std::string(static_cast<size_t>(mfn % 7 + 1), 't'));
      if (mfn % 3 == 0) record.addField(10, std::string(static_cast<size_t>(mfn % 250 + 5), 'a'));
      if (mfn % 50 == 0) record.addField(70, std::string(255, 'x'));
      out->writeRecord(record);
    }
    out->commit(false);
    mst = fake.files["OUT.MST"];
    xrf = fake.files["OUT.XRF"];
  }

  // The 0-based offset of MFN m's record in the master file.
  size_t recordOffset(int32_t mfn) const {
    // A pointer holds block * 2048 + 1024 + offset, so 3136 gives 3136 / 2048 - 1 = 0 whole blocks
    // before the record and 3136 % 2048 - 1024 = 64 bytes into its block. This needs a positive
    // pointer with the added flag, and it reads the fixture's own image, not a test's damaged
    // copy.
    const int32_t pointer = support::xrfPointerOf(xrf, mfn);
    return static_cast<size_t>(pointer / 2048 - 1) * 512 +
           static_cast<size_t>(pointer % 2048 - 1024);
  }

  // Both images stay as the engine wrote them; tests that damage a file work on a copy.
  Bytes mst;
  Bytes xrf;
};

TEST_F(DatabaseCheckTest, AWrittenDatabasePasses) {
  const support::DatabaseView view = support::checkWrittenDatabase(mst, xrf);
  EXPECT_TRUE(view.problems.empty()) << support::describeProblems(view);
  EXPECT_EQ(view.nxtmfn, 301);
  // A block holds 127 pointers, so block 3 covers MFNs 255 to 381 and already has room for NXTMFN
  // 301.
  EXPECT_EQ(view.xrfBlocks, 3);
  // Fatal on failure, because the index below relies on it: with no holes, MFN n is at index n -
  // 1.
  ASSERT_EQ(view.records.size(), 300u);
  EXPECT_TRUE(view.holes.empty());
  const support::RecordView& r = view.records[149];  // MFN 150: tags 10, 24, 70 after the sort
  ASSERT_EQ(r.fields.size(), 3u);
  EXPECT_EQ(r.fields[0].tag, 10);
  // 150 % 250 + 5 = 155 bytes.
  EXPECT_EQ(r.data(r.fields[0]), std::string(155, 'a'));
  EXPECT_EQ(r.fields[2].tag, 70);
  EXPECT_EQ(r.data(r.fields[2]), std::string(255, 'x'));
}

TEST_F(DatabaseCheckTest, ReportsEachDeparture) {
  // The pokes address the stored leader: MFRL at byte 4, the back pointer at 6, BASE at 12, STATUS
  // at 16, and 6-byte directory entries from 18. MFN 6 has tags 10 and 24, so 18 + 6 is its second
  // entry, whose true POS is 11.
  struct Case {
    const char* name;
    std::function<void(Bytes& mst, Bytes& xrf)> poke;
    std::string problem;  // a part of the first problem reported
  } cases[] = {
      {"pointer without the added flag",
       [&](Bytes&, Bytes& x) { support::setXrfPointer(x, 5, support::xrfPointerOf(x, 5) - 1024); },
       "MFN 5: pointer"},
      {"negative pointer",
       [&](Bytes&, Bytes& x) { support::setXrfPointer(x, 5, -support::xrfPointerOf(x, 5)); },
       "MFN 5: pointer"},
      {"leader of another MFN",
       [&](Bytes& m, Bytes&) { support::pokeInt32(m, recordOffset(7), 8); },
       "MFN 7: its leader carries MFN 8"},
      {"MFRL off", [&](Bytes& m, Bytes&) { support::pokeInt16(m, recordOffset(7) + 4, 40); },
       "MFN 7: MFRL 40"},
      {"back pointer", [&](Bytes& m, Bytes&) { support::pokeInt32(m, recordOffset(7) + 6, 3); },
       "MFN 7: a back pointer"},
      {"BASE off", [&](Bytes& m, Bytes&) { support::pokeInt16(m, recordOffset(7) + 12, 30); },
       "MFN 7: BASE 30"},
      {"logically deleted",
       [&](Bytes& m, Bytes&) { support::pokeInt16(m, recordOffset(7) + 16, 1); },
       "MFN 7: STATUS 1"},
      {"POS off", [&](Bytes& m, Bytes&) { support::pokeInt16(m, recordOffset(6) + 18 + 6 + 2, 0); },
       "MFN 6: field 2 has POS 0"},
      {"directory out of tag order",
       [&](Bytes& m, Bytes&) { support::pokeInt16(m, recordOffset(6) + 18 + 6, 5); },
       "MFN 6: directory not in tag order"},
      {"record moved on by two bytes",
       [&](Bytes&, Bytes& x) { support::setXrfPointer(x, 9, support::xrfPointerOf(x, 9) + 2); },
       "MFN 9: its leader carries MFN"},
      {"a record at an odd offset",
       [&](Bytes&, Bytes& x) { support::setXrfPointer(x, 9, support::xrfPointerOf(x, 9) + 1); },
       "MFN 9 begins at offset"},
      {"the free place on the last record's pad byte",
       [](Bytes& m, Bytes&) {
         // MFN 300 takes 18 + 18 + 55 + 7 + 255 = 353 bytes, padded to 354. One position back from
         // the free place is therefore an odd offset.
         support::pokeInt16(m, 12, static_cast<int16_t>(support::int16At(m, 12) - 1));
       },
       "is an odd offset"},
      {"the most negative pointer",
       [&](Bytes&, Bytes& x) { support::setXrfPointer(x, 5, INT32_MIN); },
       "MFN 5: its leader at block 1048576 position 1 is not in the master file"},
      {"NXTMFP 0", [](Bytes& m, Bytes&) { support::pokeInt16(m, 12, 0); }, "NXTMFP 0"},
      {"free place elsewhere",
       [](Bytes& m, Bytes&) { support::pokeInt32(m, 8, support::int32At(m, 8) + 1); },
       "the free place"},
      {"a pointer at NXTMFN", [](Bytes& m, Bytes&) { support::pokeInt32(m, 4, 300); },
       "a pointer for MFN 300, at or past NXTMFN"},
      {"first block negative", [](Bytes&, Bytes& x) { support::pokeInt32(x, 0, -1); },
       "cross-reference block 1 numbered -1"},
      {"last block positive", [](Bytes&, Bytes& x) { support::pokeInt32(x, 1024, 3); },
       "cross-reference block 3 numbered 3"},
      {"a block too many",
       [](Bytes&, Bytes& x) {
         // Block 3 turns positive and block 4 gets -4, so the numbering stays valid and the added
         // zeros hold no pointers. Only the count is wrong: NXTMFN 301 allows at most the block of
         // MFN 302, which is still block 3.
         support::pokeInt32(x, 1024, 3);
         x.resize(x.size() + 512, 0);
         support::pokeInt32(x, 1536, -4);
       },
       "4 cross-reference blocks for NXTMFN 301"},
      {"master file not whole blocks", [](Bytes& m, Bytes&) { m.resize(m.size() - 1); },
       "the master file is not whole blocks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh copies for each case, so that damage does not add up from one to the next.
    Bytes m = mst;
    Bytes x = xrf;
    c.poke(m, x);
    const support::DatabaseView view = support::checkWrittenDatabase(m, x);
    ASSERT_FALSE(view.problems.empty());
    // Searches all the problems, since one poke can cause several: a pointer moved by one byte
    // also makes the leader read wrongly, and the odd offset is listed last.
    EXPECT_NE(support::describeProblems(view).find(c.problem), std::string::npos)
        << support::describeProblems(view);
  }
}

// A pointer that a cut left unwritten is a hole, not a problem; only the
// order of places is checked across it.
TEST_F(DatabaseCheckTest, AMissingPointerIsAHole) {
  // The first, a middle and the last MFN take different paths in the order check: MFN 2 need only
  // begin at or after block 1 position 65, MFN 151 at or after the end of MFN 149, and the free
  // place at or after the end of MFN 299.
  for (const int32_t mfn : {1, 150, 300}) {
    SCOPED_TRACE(mfn);
    Bytes x = xrf;
    // Only the pointer is cleared; the record's bytes stay in the master file, which is why its
    // neighbours are no longer adjacent.
    support::setXrfPointer(x, mfn, 0);
    const support::DatabaseView view = support::checkWrittenDatabase(mst, x);
    EXPECT_TRUE(view.problems.empty()) << support::describeProblems(view);
    EXPECT_EQ(view.holes, std::vector<int32_t>{mfn});
    EXPECT_EQ(view.records.size(), 299u);
  }
}

}  // namespace
}  // namespace trasbas
