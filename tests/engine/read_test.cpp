#include "engine/read.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/database.h"
#include "engine/open.h"
#include "tests/support/db_builder.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/fields.h"

namespace trasbas {
namespace {

using support::CraftedRecord;
using support::DbBuilder;
using support::EngineTest;
using support::Place;

using support::Fields;

class ReadTest : public EngineTest {
 protected:
  // Starts one case of a table afresh: a fake platform of its own, installed
  // until the next case or the end of the test, and no database open.
  FakePlatform& freshCase() {
    in.reset();
    caseFake_.reset();
    caseFake_ = std::make_unique<FakePlatform>();
    caseFake_->install();
    return *caseFake_;
  }
  // The platform of the current case, or the test's own outside a table.
  FakePlatform& platform() { return caseFake_ ? *caseFake_ : fake; }

  // Gives the database to the platform as IN and opens it as `in`.
  void open(const DbBuilder& db) {
    db.install(platform(), "IN");
    in = Database::openDatabase("", "IN", FileAccess::kReadOnly);
  }
  void open(const std::vector<uint8_t>& mst, const std::vector<uint8_t>& xrf) {
    platform().files["IN.MST"] = mst;
    platform().files["IN.XRF"] = xrf;
    in = Database::openDatabase("", "IN", FileAccess::kReadOnly);
  }
  // The fields of the record read.
  Fields fields() const {
    Fields list;
    const OutputRecord& out = rec.fields;
    for (int i = 0; i < out.outFieldCount; ++i) {
      const OutputEntry& e = out.outDirectory[i];
      list.emplace_back(e.tag, std::string(out.outData.begin() + e.position - 1,
                                           out.outData.begin() + e.position - 1 + e.length));
    }
    return list;
  }

 private:
  std::unique_ptr<FakePlatform> caseFake_;

 protected:
  // Declared after the platforms, so that it is closed before they go.
  std::unique_ptr<Database> in;
  Record rec;
};

TEST_F(ReadTest, DecidesTheStatusFromPointerAndLeader) {
  DbBuilder db;
  db.appendRecord(CraftedRecord{1, {{10, "active"}}});
  CraftedRecord deleted{2, {{10, "deleted"}}};
  deleted.status = 1;
  db.setPointer(2, DbBuilder::pointerFor(db.appendRecord(deleted), 0, true));
  db.setPointer(3, DbBuilder::pointerFor(
                       db.appendRecord(CraftedRecord{3, {{10, "negative pointer"}}}), 0, true));
  CraftedRecord statusOnly{4, {{10, "status 1"}}};
  statusOnly.status = 1;
  db.appendRecord(statusOnly);
  db.setPointer(5, -2048);
  db.setPointer(6, 0);
  db.nxtmfn = 7;
  open(db);

  struct Case {
    int32_t mfn;
    uint8_t status;
    Fields fields;
  };
  const Case cases[] = {
      {1, 0, {{10, "active"}}},
      {2, 1, {{10, "deleted"}}},
      {3, 0, {{10, "negative pointer"}}},  // STATUS 0 has the last word
      {4, 1, {{10, "status 1"}}},
      {5, 2, {}},
      {6, 3, {}},
  };
  for (const Case& c : cases) {
    in->readRecord(c.mfn, rec);
    EXPECT_EQ(rec.recordStatus(), c.status) << "MFN " << c.mfn;
    EXPECT_EQ(rec.currentMfn(), c.mfn) << "MFN " << c.mfn;
    EXPECT_EQ(fields(), c.fields) << "MFN " << c.mfn;
    EXPECT_EQ(rec.fieldCount(), c.fields.size()) << "MFN " << c.mfn;
  }
  in->readRecord(6, rec);
  EXPECT_EQ(rec.recordLength(), 0);
  EXPECT_EQ(rec.leader.NVF, 0);
  EXPECT_TRUE(fake.errors.empty());

  // Outside 1 .. NXTMFN - 1: status 3, and the previous record stays.
  in->readRecord(1, rec);
  for (int32_t mfn : {0, 7, -1}) {
    in->readRecord(mfn, rec);
    EXPECT_EQ(rec.recordStatus(), 3) << "MFN " << mfn;
    EXPECT_EQ(rec.currentMfn(), 1) << "MFN " << mfn;
    EXPECT_EQ(fields(), (Fields{{10, "active"}})) << "MFN " << mfn;
  }
  EXPECT_EQ(rec.recBlock, 0);
}

TEST_F(ReadTest, DecodesPointerPlacesAndFlags) {
  struct Case {
    int32_t pointer;
    int32_t block;
    int16_t position;
    uint8_t status;
  };
  const Case cases[] = {
      {3 * 2048 + 1024 + 100, 3, 101, 0},
      {3 * 2048 + 512 + 100, 3, 101, 0},
      {3 * 2048 + 100, 3, 101, 0},
      {-(3 * 2048 + 1024 + 100), 3, 101, 1},
      {1 * 2048 + 64 + 1024, 1, 65, 0},
      {3 * 2048 + 1536 + 100, 3, 101, 0},  // both flags: both removed
      {-2048, -1, 1, 2},
      {0, 0, 1, 3},
  };
  open(DbBuilder());
  for (const Case& c : cases) {
    decodeXrfPointer(c.pointer, rec);
    EXPECT_EQ(rec.recBlock, c.block) << c.pointer;
    EXPECT_EQ(rec.recPos, c.position) << c.pointer;
    EXPECT_EQ(rec.recStatus, c.status) << c.pointer;
  }
}

TEST_F(ReadTest, ReadsRecordsAcrossBlockBoundaries) {
  Fields many;
  for (int i = 1; i <= 150; ++i)
    many.emplace_back(i % 7 + 1, std::string(1 + i % 5, static_cast<char>('a' + i % 26)));
  Fields mostARecordHolds;  // 200 fields; 201 are left out (DamagedRecordsAreLeftOutWithAWarning)
  for (int i = 1; i <= 200; ++i)
    mostARecordHolds.emplace_back(i, std::string(1 + i % 3, static_cast<char>('A' + i % 26)));
  struct Case {
    const char* name;
    Place at;
    Fields fields;
  };
  const Case cases[] = {
      {"leader from position 495", {2, 495}, {{1, "split"}, {2, "leader"}}},
      {"leader from position 499", {2, 499}, {{1, "fourteen bytes"}, {2, "then four"}}},
      {"directory across two boundaries", {3, 400}, many},
      {"200 fields, the most a record holds", {2, 100}, mostARecordHolds},
      {"data over many blocks",
       {2, 300},
       {{5, std::string(3000, 'x')}, {6, std::string(2500, 'y')}, {7, "end"}}},
  };
  for (const Case& c : cases) {
    FakePlatform& local = freshCase();
    DbBuilder db;
    db.placeRecord(c.at, CraftedRecord{1, c.fields});
    db.setPointer(1, DbBuilder::pointerFor(c.at, 1024));
    open(db);
    local.fileLog.clear();
    in->readRecord(1, rec);
    EXPECT_EQ(rec.recordStatus(), 0) << c.name;
    EXPECT_EQ(fields(), c.fields) << c.name;
    // Every block of the record was read once, in ascending order.
    std::vector<std::string> reads = local.fileLog;
    std::set<std::string> unique(reads.begin(), reads.end());
    EXPECT_EQ(unique.size(), reads.size()) << c.name;
    EXPECT_EQ(reads.front(), "read IN.MST " + std::to_string(c.at.block)) << c.name;
    EXPECT_TRUE(local.errors.empty()) << c.name;
  }
}

TEST_F(ReadTest, FindsTheDirectoryEntryThatStraddlesTheWindow) {
  // 150 fields from position 400 of block 3: entry 102 begins at window
  // position 1024, so its first byte is the last of block 4 and the other
  // five are the first of block 5; the data begin at position 294 of block 5.
  Fields many;
  for (int i = 1; i <= 150; ++i)
    many.emplace_back(i, std::string(1, static_cast<char>('A' + i % 26)));
  DbBuilder db;
  db.placeRecord({3, 400}, CraftedRecord{1, many});
  db.setPointer(1, DbBuilder::pointerFor({3, 400}));
  auto mst = db.mstBytes();
  EXPECT_EQ(support::int16At(mst, support::offsetOf({4, 512})), 102);  // TAG 102, low byte first
  EXPECT_EQ(support::byteAt(mst, 5, 294), 'A' + 1);                    // data of field 1
  open(mst, db.xrfBytes());
  fake.fileLog.clear();
  in->readRecord(1, rec);
  EXPECT_EQ(rec.fieldTag(102), 102);
  EXPECT_EQ(fields(), many);
  // The window went on to block 5 and no further.
  EXPECT_EQ(logged("read"),
            (std::vector<std::string>{"read IN.MST 3", "read IN.MST 4", "read IN.MST 5"}));
}

TEST_F(ReadTest, GivesFieldTextsBySlices) {
  std::string text;
  for (int i = 0; i < 600; ++i) text += static_cast<char>('a' + i % 26);
  DbBuilder db;
  db.appendRecord(CraftedRecord{1, {{1, "short"}, {2, text}}});
  open(db);
  in->readRecord(1, rec);
  struct Case {
    uint8_t index;
    uint8_t slice;
    std::string text;
    uint8_t sliceAfter;
  };
  const Case cases[] = {
      {2, 0, text.substr(0, 255), 0},
      {2, 1, text.substr(255, 255), 1},
      {2, 2, text.substr(510, 90), 2},
      {2, 3, "", 0},
      {1, 0, "short", 0},
      {0, 4, "", 4},
      {3, 1, "", 1},
  };
  for (const Case& c : cases) {
    uint8_t slice = c.slice;
    EXPECT_EQ(rec.fieldText(c.index, slice).str(), c.text) << int(c.index) << "/" << int(c.slice);
    EXPECT_EQ(slice, c.sliceAfter) << int(c.index) << "/" << int(c.slice);
  }
  EXPECT_EQ(rec.fieldTag(0), 0);
  EXPECT_EQ(rec.fieldTag(1), 1);
  EXPECT_EQ(rec.fieldTag(2), 2);
  EXPECT_EQ(rec.fieldTag(3), 0);
}

TEST_F(ReadTest, TheRecordLengthIsTheRecordsOwnEvenLength) {
  struct Case {
    const char* name;
    int16_t mfrl;
    int recordLength;
  };
  // One field of 3 bytes and one of 4: 18 + 12 + 7 = 37, raised to 38.
  const Case cases[] = {
      {"as written", 38, 38},
      {"marked locked by a negative MFRL", -38, 38},
      {"carrying a wrong MFRL", 500, 38},
  };
  for (const Case& c : cases) {
    freshCase();
    DbBuilder db;
    CraftedRecord r{1, {{1, "abc"}, {2, "defg"}}};
    r.mfrl = c.mfrl;
    db.appendRecord(r);
    open(db);
    in->readRecord(1, rec);
    EXPECT_EQ(rec.recordStatus(), 0) << c.name;
    EXPECT_EQ(rec.recordLength(), c.recordLength) << c.name;
    EXPECT_EQ(rec.leader.MFRL, c.mfrl) << c.name;
  }
}

TEST_F(ReadTest, ReadsAWholeDatabaseWithOneReadPerBlock) {
  DbBuilder db;
  for (int mfn = 1; mfn <= 400; ++mfn) {
    db.appendRecord(CraftedRecord{mfn, {{1, std::string(mfn % 97 + 1, 'd')}, {2, "tail"}}}, 1024);
  }
  open(db);
  fake.fileLog.clear();
  for (int mfn = 1; mfn <= 400; ++mfn) {
    in->readRecord(mfn, rec);
    ASSERT_EQ(rec.recordStatus(), 0) << mfn;
  }
  const int mstBlocks = static_cast<int>(fake.files["IN.MST"].size() / 512);
  std::vector<std::string> expected;
  // Block 1 of each file was read at opening.
  for (int b = 2; b <= mstBlocks; ++b) expected.push_back("read IN.MST " + std::to_string(b));
  std::vector<std::string> mstReads;
  std::vector<std::string> xrfReads;
  for (const auto& line : fake.fileLog) {
    (line.find(".MST") != std::string::npos ? mstReads : xrfReads).push_back(line);
  }
  EXPECT_EQ(mstReads, expected);
  EXPECT_EQ(xrfReads,
            (std::vector<std::string>{"read IN.XRF 2", "read IN.XRF 3", "read IN.XRF 4"}));
}

// The input's blocks are taken where the platform shows them, a run of
// them at a time: whatever the runs, every record reads the same and no
// block is read twice.
TEST_F(ReadTest, ReadsTheSameWhateverRunsOfBlocksTheInputIsShownIn) {
  DbBuilder db;
  std::vector<Fields> written;
  for (int mfn = 1; mfn <= 120; ++mfn) {
    Fields f{{1, std::string(static_cast<size_t>(mfn * 37 % 900 + 1),
                             static_cast<char>('a' + mfn % 26))},
             {2, std::string(static_cast<size_t>(mfn % 3 == 0 ? 1500 : 5), 'z')}};
    db.appendRecord(CraftedRecord{mfn, f});
    written.push_back(f);
  }
  for (const int shown : {1, 2, 3, 8, 1000}) {
    FakePlatform& local = freshCase();
    local.recordsShown = shown;
    open(db);
    local.fileLog.clear();
    for (int mfn = 1; mfn <= 120; ++mfn) {
      in->readRecord(mfn, rec);
      ASSERT_EQ(rec.recordStatus(), 0) << shown << " " << mfn;
      ASSERT_EQ(fields(), written[static_cast<size_t>(mfn - 1)]) << shown << " " << mfn;
    }
    std::vector<std::string> reads = local.fileLog;
    std::set<std::string> unique(reads.begin(), reads.end());
    EXPECT_EQ(unique.size(), reads.size()) << shown;
    EXPECT_TRUE(local.errors.empty()) << shown;
  }
}

// Blocks shown before a cut of the input are still in memory, but the file
// no longer holds them: the read ends with error 100, as a read of them
// would, and does not judge the record on them (no warning).
TEST_F(ReadTest, ACutOfBlocksAlreadyShownEndsTheRead) {
  DbBuilder db;
  db.appendRecord(CraftedRecord{1, {{1, "first"}}});
  // The leader of MFN 2 crosses into block 3, where its directory ends at
  // position 11; its data follow.
  db.placeRecord({2, 500}, CraftedRecord{2, {{7, std::string(300, 'd')}}});
  db.setPointer(2, DbBuilder::pointerFor({2, 500}));
  fake.recordsShown = 100;
  open(db);
  in->readRecord(1, rec);  // every block is shown
  fake.files["IN.MST"].resize(support::offsetOf({3, 12}));
  EXPECT_EQ(exitCodeOf([&] { in->readRecord(2, rec); }), 100);
  EXPECT_EQ(fake.errors,
            (std::vector<std::string>{"Runtime error 100 at loadMasterBlocks IN.MST."}));
}

// Only a record read with a directory whose tags never go down is copied
// straight from the input; any other is sorted into its copy first.
TEST_F(ReadTest, ARecordIsCopiedStraightOnlyWithItsTagsInOrder) {
  struct Case {
    const char* name;
    Fields fields;
    bool straight;
  };
  const Case cases[] = {
      {"tags ascending", {{1, "a"}, {5, "b"}, {900, "c"}}, true},
      {"a tag repeated", {{3, "a"}, {3, "b"}, {4, "c"}}, true},
      {"one field", {{7, "only"}}, true},
      {"the last tag lower", {{1, "a"}, {5, "b"}, {2, "c"}}, false},
      {"the first tag higher", {{9, "a"}, {1, "b"}}, false},
      {"a negative tag after a positive one", {{1, "a"}, {-4, "b"}}, false},
  };
  for (const Case& c : cases) {
    freshCase();
    DbBuilder db;
    db.appendRecord(CraftedRecord{1, c.fields});
    open(db);
    in->readRecord(1, rec, /*leaderOnly=*/true);
    EXPECT_EQ(Database::copiesStraight(rec), c.straight) << c.name;
  }
}

TEST_F(ReadTest, ReadsAShortLastBlockAsPaddedWithZeros) {
  DbBuilder db;
  db.appendRecord(CraftedRecord{1, {{1, std::string(600, 'p')}}});
  db.appendRecord(CraftedRecord{2, {{1, "lasts"}}});  // 29 bytes, MFRL 30
  auto mst = db.mstBytes();
  const size_t end = support::offsetOf(db.nextPlace());
  mst.resize(end - 1);  // the file ends on the last record's last byte: no pad byte
  ASSERT_EQ(mst.back(), 's');
  ASSERT_NE(mst.size() % 512, 0u);
  open(mst, db.xrfBytes());
  in->readRecord(2, rec);
  EXPECT_EQ(rec.recordStatus(), 0);
  EXPECT_EQ(fields(), (Fields{{1, "lasts"}}));
  EXPECT_TRUE(fake.errors.empty());
}

// Each case damages MFN 2 of a small database; the damaged record reads as
// status 1 without fields, with one warning naming it, recordLeftOut says
// so, and MFN 1 and 3 still read as they are.
TEST_F(ReadTest, DamagedRecordsAreLeftOutWithAWarning) {
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>& mst, std::vector<uint8_t>& xrf)> damage;
    const char* reason;
  };
  DbBuilder db;
  db.appendRecord(CraftedRecord{1, {{1, std::string(14, 'a')}}});  // 38 bytes from 65
  db.appendRecord(CraftedRecord{2, {{2, "bbbb"}}});
  db.appendRecord(CraftedRecord{3, {{3, "cccc"}}});
  const size_t leaderOf2 = support::offsetOf({1, 65 + 38});
  ASSERT_EQ(support::int32At(db.mstBytes(), leaderOf2), 2);
  const Case cases[] = {
      {"block part 0 with an offset", [](auto&, auto& xrf) { support::pokeInt32(xrf, 8, 100); },
       "MFN 2 left out: its pointer gives block 0, position 101, outside the master file"},
      {"block part below -1 without offset",
       [](auto&, auto& xrf) { support::pokeInt32(xrf, 8, -4096); },
       "MFN 2 left out: its pointer gives block -2, position 1, outside the master file"},
      {"pointer past the end of the master file",
       [](auto&, auto& xrf) { support::pokeInt32(xrf, 8, 99 * 2048 + 10); },
       "MFN 2 left out: its pointer gives block 99, position 11, outside the master file"},
      {"pointer into other data",
       [](auto&, auto& xrf) { support::pokeInt32(xrf, 8, 1 * 2048 + 80); },
       "MFN 2 left out: the leader at its place carries MFN "},
      {"STATUS 2", [&](auto& mst, auto&) { support::pokeInt16(mst, leaderOf2 + 16, 2); },
       "MFN 2 left out: its leader gives STATUS 2"},
      {"STATUS 256", [&](auto& mst, auto&) { support::pokeInt16(mst, leaderOf2 + 16, 256); },
       "MFN 2 left out: its leader gives STATUS 256"},
      {"STATUS -1", [&](auto& mst, auto&) { support::pokeInt16(mst, leaderOf2 + 16, -1); },
       "MFN 2 left out: its leader gives STATUS -1"},
      {"BASE of two fields", [&](auto& mst, auto&) { support::pokeInt16(mst, leaderOf2 + 12, 30); },
       "MFN 2 left out: its leader gives BASE 30, not 24 for NVF 1"},
      {"NVF 0 under the BASE of one field",
       [&](auto& mst, auto&) { support::pokeInt16(mst, leaderOf2 + 14, 0); },
       "MFN 2 left out: its leader gives BASE 24, not 18 for NVF 0"},
      {"first POS not 0", [&](auto& mst, auto&) { support::pokeInt16(mst, leaderOf2 + 18 + 2, 1); },
       "MFN 2 left out: field 1 has POS 1, not 0"},
      {"negative NVF", [&](auto& mst, auto&) { support::pokeInt16(mst, leaderOf2 + 14, -3); },
       "MFN 2 left out: its leader gives NVF -3"},
      {"201 fields", [&](auto& mst, auto&) { support::pokeInt16(mst, leaderOf2 + 14, 201); },
       "MFN 2 left out: 201 fields, more than 200"},
      {"huge NVF", [&](auto& mst, auto&) { support::pokeInt16(mst, leaderOf2 + 14, 32000); },
       "MFN 2 left out: 32000 fields, more than 200"},
      {"negative LEN", [&](auto& mst, auto&) { support::pokeInt16(mst, leaderOf2 + 18 + 4, -5); },
       "MFN 2 left out: field 1 has LEN -5"},
      {"more than 8000 data bytes",
       [&](auto& mst, auto&) {
         support::pokeInt16(mst, leaderOf2 + 18 + 4, 8001);
         mst.resize(mst.size() + 16 * 512);
       },
       "MFN 2 left out: 8001 data bytes, more than 8000"},
      {"data past the end of the master file",
       [&](auto& mst, auto&) { support::pokeInt16(mst, leaderOf2 + 18 + 4, 700); },
       "MFN 2 left out: its data run past the end of the master file"},
      {"directory past the end of the master file",
       [&](auto& mst, auto&) { support::pokeInt16(mst, leaderOf2 + 14, 100); },
       "MFN 2 left out: its directory runs past the end of the master file"},
      {"leader past the end of the master file",
       [](auto& mst, auto& xrf) {
         support::pokeInt32(xrf, 8, 1 * 2048 + 500);
         mst.resize(505);
       },
       "MFN 2 left out: its leader runs past the end of the master file"},
  };
  for (const Case& c : cases) {
    FakePlatform& local = freshCase();
    auto mst = db.mstBytes();
    auto xrf = db.xrfBytes();
    c.damage(mst, xrf);
    open(mst, xrf);
    in->readRecord(2, rec);
    EXPECT_EQ(rec.recordStatus(), 1) << c.name;
    EXPECT_EQ(rec.currentMfn(), 2) << c.name;
    EXPECT_EQ(rec.fieldCount(), 0) << c.name;
    EXPECT_EQ(rec.leader.NVF, 0) << c.name;
    EXPECT_EQ(rec.recordLength(), 0) << c.name;
    EXPECT_TRUE(rec.recordLeftOut()) << c.name;
    ASSERT_EQ(local.errors.size(), 1u) << c.name;
    EXPECT_EQ(local.errors[0].rfind(std::string("trasbas: ") + c.reason, 0), 0u)
        << c.name << ": " << local.errors[0];
    if (mst.size() >= 512) {
      in->readRecord(1, rec);
      EXPECT_EQ(rec.recordStatus(), 0) << c.name;
      EXPECT_FALSE(rec.recordLeftOut()) << c.name;
    }
  }
}

TEST_F(ReadTest, AMissingCrossReferenceBlockIsARunTimeError) {
  DbBuilder db;
  db.appendRecord(CraftedRecord{1, {{1, "x"}}});
  db.nxtmfn = 500;  // MFN 499 would be in block 4
  open(db);
  EXPECT_EQ(exitCodeOf([&] { in->readRecord(499, rec); }), 100);
  EXPECT_EQ(fake.errors.back(), "Runtime error 100 at loadXrfBlock IN.XRF.");
}

// Databases of random bytes, and real ones with random bytes poked in: no
// read may crash, overrun a buffer or hang; each ends normally or with a
// run-time error report.
TEST_F(ReadTest, SurvivesRandomDamage) {
  std::mt19937 random(20240601);
  for (int round = 0; round < 300; ++round) {
    FakePlatform& local = freshCase();
    DbBuilder db;
    for (int mfn = 1; mfn <= 20; ++mfn) {
      db.appendRecord(CraftedRecord{mfn, {{1, std::string(random() % 700, 'r')}, {2, "s"}}});
    }
    auto mst = db.mstBytes();
    auto xrf = db.xrfBytes();
    const int pokes = 1 + static_cast<int>(random() % 40);
    for (int i = 0; i < pokes; ++i) {
      auto& target = (random() % 3 == 0) ? xrf : mst;
      target[16 + random() % (target.size() - 16)] = static_cast<uint8_t>(random());
    }
    if (round % 5 == 0) mst.resize(16 + random() % (mst.size() - 16));
    if (round % 7 == 0) xrf.resize(4 + random() % (xrf.size() - 4));
    local.files["IN.MST"] = mst;
    local.files["IN.XRF"] = xrf;
    const int code = exitCodeOf([] {
      const auto opened = Database::openDatabase("", "IN");
      Record record;
      for (int mfn = -1; mfn <= 22; ++mfn) {
        opened->readRecord(mfn, record);
        ASSERT_LE(record.fieldCount(), 200);
        uint8_t slice = 0;
        for (uint8_t i = 1; i <= record.fieldCount(); ++i) record.fieldText(i, slice);
      }
    });
    EXPECT_TRUE(code == -1 || code == 100) << "round " << round << " code " << code;
  }
}

}  // namespace
}  // namespace trasbas
