// The check before appending: an output whose control record does not match
// its files is refused with exit code 8 and one line naming the file and the
// mismatch, before anything is written; a matching one is read once and
// opened for the first record. The same pass finds an input's pointers past
// its NXTMFN.

#include "engine/check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/database.h"
#include "engine/output_record.h"
#include "tests/support/database_check.h"
#include "tests/support/db_builder.h"
#include "tests/support/engine_fixture.h"

namespace trasbas {
namespace {

using support::CraftedRecord;
using support::DbBuilder;
using support::EngineTest;
using support::Place;

class CheckTest : public EngineTest {
 protected:
  // 36 records over six master blocks and one cross-reference block; the
  // last, MFN 36, is 101 bytes long, MFRL 102.
  static DbBuilder thirtySixRecords() {
    DbBuilder db;
    for (int32_t mfn = 1; mfn <= 36; ++mfn) {
      const int size = mfn == 36 ? 77 : 60 + mfn % 9;
      db.appendRecord(CraftedRecord{mfn, {{24, std::string(static_cast<size_t>(size), 'r')}}},
                      1024);
    }
    return db;
  }

  // Opens OUT for appending into `out` and gives the exit code (-1: it opened).
  int openForAppending() {
    out.reset();
    return exitCodeOf([&] { out = Database::openDatabaseForAppending("", "OUT"); });
  }
  std::unique_ptr<Database> out;
};

TEST_F(CheckTest, AMismatchIsRefusedBeforeAnythingIsWritten) {
  const DbBuilder base = thirtySixRecords();
  const Place last{base.nextPlace()};  // free place after MFN 36
  const auto mstBlocks = static_cast<int32_t>(base.mstBytes().size() / 512);
  const int32_t pointer36 = support::xrfPointerAt(base.xrfBytes(), 1, 36);
  const Place start36{pointer36 / 2048, pointer36 % 2048 - 1024 + 1};
  ASSERT_EQ(start36.block, last.block);
  ASSERT_EQ(start36.position + 102, last.position);
  const auto at = [](Place p) {
    return "block " + std::to_string(p.block) + ", position " + std::to_string(p.position);
  };
  const std::string blocks = "1.." + std::to_string(mstBlocks + 1);
  const std::string end36 = " lies before the end of MFN 36, which runs from " + at(start36) +
                            " to " + at(Place{last.block, last.position - 1});
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>& mst, std::vector<uint8_t>& xrf)> damage;
    std::string error;
  };
  const std::string nothing = "; nothing was appended";
  const Case cases[] = {
      {"NXTMFP 0", [](auto& mst, auto&) { support::pokeInt16(mst, 12, 0); },
       "trasbas: OUT.MST: NXTMFP 0 is outside 1..512" + nothing},
      {"NXTMFP 513", [](auto& mst, auto&) { support::pokeInt16(mst, 12, 513); },
       "trasbas: OUT.MST: NXTMFP 513 is outside 1..512" + nothing},
      {"NXTMFB 0", [](auto& mst, auto&) { support::pokeInt32(mst, 8, 0); },
       "trasbas: OUT.MST: NXTMFB 0 is outside the file's blocks " + blocks + nothing},
      {"NXTMFB -5", [](auto& mst, auto&) { support::pokeInt32(mst, 8, -5); },
       "trasbas: OUT.MST: NXTMFB -5 is outside the file's blocks " + blocks + nothing},
      {"NXTMFB two past the file",
       [&](auto& mst, auto&) { support::pokeInt32(mst, 8, mstBlocks + 2); },
       "trasbas: OUT.MST: NXTMFB " + std::to_string(mstBlocks + 2) +
           " is outside the file's blocks " + blocks + nothing},
      {"NXTMFN 0", [](auto& mst, auto&) { support::pokeInt32(mst, 4, 0); },
       "trasbas: OUT.MST: NXTMFN 0 is below 1" + nothing},
      {"NXTMFN 10 with 36 pointers", [](auto& mst, auto&) { support::pokeInt32(mst, 4, 10); },
       "trasbas: OUT.XRF: MFNs 10 to 36 have pointers, but NXTMFN is 10" + nothing},
      {"NXTMFN two blocks past the cross-reference file",
       [](auto& mst, auto&) { support::pokeInt32(mst, 4, 2 * 127 + 1); },
       "trasbas: OUT.XRF: NXTMFN 255 has its pointer in block 3, but the file has 1 block" +
           nothing},
      {"NXTMFN at the largest number",
       [](auto& mst, auto&) { support::pokeInt32(mst, 4, 2147483647); },
       "trasbas: OUT.XRF: NXTMFN 2147483647 has its pointer in block 16909321, but the file has 1 "
       "block" +
           nothing},
      {"NXTMFN 36", [](auto& mst, auto&) { support::pokeInt32(mst, 4, 36); },
       "trasbas: OUT.XRF: MFN 36 has a pointer, but NXTMFN is 36" + nothing},
      {"a physically deleted MFN past NXTMFN",
       [](auto&, auto& xrf) { support::pokeInt32(xrf, 4 * 40, -2048); },
       "trasbas: OUT.XRF: MFN 40 has a pointer, but NXTMFN is 37" + nothing},
      {"NXTMFB 2, the records run further", [](auto& mst, auto&) { support::pokeInt32(mst, 8, 2); },
       "trasbas: OUT.MST: the free place (" + at(Place{2, last.position}) + ")" + end36 + nothing},
      {"the free place inside the last record",
       [&](auto& mst, auto&) {
         support::pokeInt16(mst, 12, static_cast<int16_t>(last.position - 60));
       },
       "trasbas: OUT.MST: the free place (" + at(Place{last.block, last.position - 60}) + ")" +
           end36 + nothing},
      {"the free place inside the last record, which is locked",
       [&](auto& mst, auto&) {
         support::pokeInt16(mst, 12, static_cast<int16_t>(last.position - 60));
         support::pokeInt16(mst, support::offsetOf(start36) + 4, -102);
       },
       "trasbas: OUT.MST: the free place (" + at(Place{last.block, last.position - 60}) + ")" +
           end36 + nothing},
      // MFN 36 made 100 bytes long, even, with no pad byte: a free place one
      // short of its MFRL is on its last data byte.
      {"the free place on the last byte of a record of even length",
       [&](auto& mst, auto&) {
         support::pokeInt16(mst, support::offsetOf(start36) + 4, 100);
         support::pokeInt16(mst, support::offsetOf(start36) + 18 + 4, 76);
         support::pokeInt16(mst, 12, static_cast<int16_t>(last.position - 3));
       },
       "trasbas: OUT.MST: the free place (" + at(Place{last.block, last.position - 3}) +
           ") lies before the end of MFN 36, which runs from " + at(start36) + " to " +
           at(Place{last.block, last.position - 3}) + nothing},
      {"no cross-reference block", [](auto&, auto& xrf) { xrf.clear(); },
       "trasbas: OUT.XRF: the cross-reference file has no block" + nothing},
      {"both files empty",
       [](auto& mst, auto& xrf) {
         mst.clear();
         xrf.clear();
       },
       "trasbas: OUT.MST: the master file and the cross-reference file are empty" + nothing},
      {"an empty master file whose cross-reference file has pointers",
       [](auto& mst, auto&) { mst.clear(); },
       "trasbas: OUT.XRF: MFNs 1 to 36 have pointers, but the master file is empty" + nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.errors.clear();
    auto mst = base.mstBytes();
    auto xrf = base.xrfBytes();
    c.damage(mst, xrf);
    fake.files["OUT.MST"] = mst;
    fake.files["OUT.XRF"] = xrf;
    fake.fileLog.clear();
    EXPECT_EQ(openForAppending(), kExitOutputInconsistent);
    EXPECT_EQ(fake.errors, std::vector<std::string>{c.error});
    EXPECT_TRUE(logged("write").empty());
    EXPECT_EQ(fake.openFiles(), 0);
  }
}

TEST_F(CheckTest, AMatchingOutputIsReadOnceAndTheFirstRecordNeedsNoRead) {
  // Where the control record puts the free place.
  enum Free { kAfterTheRecords, kOnThePadByte, kPosition512 };
  struct Case {
    const char* name;
    int32_t records;
    bool lockedLast;  // the last record carries a negative MFRL
    Free free = kAfterTheRecords;
    bool allDeleted = false;  // every pointer -2048: each record physically deleted
  };
  const Case cases[] = {
      {"an empty database", 0, false},
      {"36 records", 36, false},
      {"the last record locked", 36, true},
      {"400 records, four cross-reference blocks", 400, false},
      // What other software leaves: NXTMFN 128 opens a block that the file
      // does not have yet.
      {"127 records, one cross-reference block", 127, false},
      // MFN 37 is 18 + 6 + 77 = 101 bytes long. A writer that counts the
      // unrounded length leaves the free place on its pad byte; the first
      // record begins after it.
      {"the free place on the pad byte of a record of odd length", 37, false, kOnThePadByte},
      // The last position of a block: the first record begins in the next.
      {"NXTMFP 512", 36, false, kPosition512},
      // A physically deleted record has no place: none lies before the free
      // place, not even one at offset 0, where the control record would
      // read as a leader whose MFRL (NXTMFN's low half, 101) runs past it.
      {"100 MFNs, each physically deleted, no record", 100, false, kAfterTheRecords, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DbBuilder db;
    for (int32_t mfn = 1; mfn <= c.records && !c.allDeleted; ++mfn) {
      CraftedRecord r{mfn, {{24, std::string(static_cast<size_t>(40 + mfn % 51), 'q')}}};
      if (c.lockedLast && mfn == c.records)
        r.mfrl = static_cast<int16_t>(-(r.length() + r.length() % 2));
      db.appendRecord(r, 1024);
    }
    if (c.allDeleted) {
      for (int32_t mfn = 1; mfn <= c.records; ++mfn) db.setPointer(mfn, -2048);
      db.nxtmfn = c.records + 1;
    }
    db.install(fake, "OUT");
    Place start = db.nextPlace();
    if (c.free == kOnThePadByte) {
      support::pokeInt16(fake.files["OUT.MST"], 12, static_cast<int16_t>(start.position - 1));
    }
    if (c.free == kPosition512) {
      support::pokeInt16(fake.files["OUT.MST"], 12, 512);
      start = Place{start.block + 1, 1};
    }
    const auto xrfBlocks = static_cast<int>(fake.files["OUT.XRF"].size() / 512);
    fake.fileLog.clear();
    ASSERT_EQ(openForAppending(), -1);
    EXPECT_TRUE(fake.errors.empty());
    std::vector<std::string> xrfReads;
    for (const auto& line : logged("read")) {
      if (line.find(".XRF") != std::string::npos) xrfReads.push_back(line);
    }
    std::vector<std::string> once;
    for (int k = 1; k <= xrfBlocks; ++k) once.push_back("read OUT.XRF " + std::to_string(k));
    EXPECT_EQ(xrfReads, once);

    fake.fileLog.clear();
    OutputRecord record;
    out->startOutputRecord();
    // A block the file lacks is written at once, new last block first,
    // from what the check kept.
    const std::vector<std::string> opened = {"write OUT.XRF 2", "write OUT.XRF 1"};
    EXPECT_EQ(fake.fileLog, c.records == 127 ? opened : std::vector<std::string>{});
    record.addField(1, "appended");
    out->writeRecord(record);
    EXPECT_TRUE(logged("read").empty());
    EXPECT_EQ(support::xrfPointerOf(fake.files["OUT.XRF"], c.records + 1),
              DbBuilder::pointerFor(start, 1024));
  }
}

// What a run cut off leaves past its last commit is free space to the next
// append: pointers at or past NXTMFN to records at or after the free place,
// cross-reference blocks past NXTMFN's (zeros too, when the file's size
// reached the disk before the block did) and the bytes after the free place.
// The append goes on over them, and the database it leaves holds no trace of
// the tail. A pointer past NXTMFN that no tail explains stays refused.
TEST_F(CheckTest, AnUncommittedTailIsFreeSpace) {
  struct Case {
    const char* name;
    int32_t records;    // records laid out, with their pointers
    int32_t committed;  // NXTMFN of the control record: the tail's first MFN
    int zeroBlocks;     // zero blocks added to the cross-reference file
    std::function<void(std::vector<uint8_t>& mst, std::vector<uint8_t>& xrf)> damage;
    bool refused;
  };
  const auto none = [](auto&, auto&) {};
  const Case cases[] = {
      {"pointers in NXTMFN's block and the blocks past it", 300, 200, 0, none, false},
      {"pointers in NXTMFN's block only", 250, 200, 0, none, false},
      {"a tail that begins a block", 300, 255, 0, none, false},
      {"blocks past NXTMFN's of zeros", 100, 101, 2, none, false},
      {"the tail's last record cut short", 300, 200, 0,
       [](auto& mst, auto&) { mst.resize(mst.size() - 1024); }, false},
      {"a logically deleted pointer in the tail", 300, 200, 0,
       [](auto&, auto& xrf) {
         const size_t at = 512 + 4 * size_t{250 - 127};
         support::pokeInt32(xrf, at, -support::int32At(xrf, at));
       },
       true},
      {"a pointer in the tail to a committed record", 300, 200, 0,
       [](auto&, auto& xrf) { support::pokeInt32(xrf, 512 + 4 * size_t{240 - 127}, 3136); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.files.clear();
    fake.errors.clear();
    DbBuilder db;
    std::vector<Place> places;
    for (int32_t mfn = 1; mfn <= c.records; ++mfn) {
      places.push_back(
          db.appendRecord(CraftedRecord{mfn, {{24, std::string(40 + mfn % 50, 'o')}}}, 1024));
    }
    const Place free =
        c.committed <= c.records ? places[static_cast<size_t>(c.committed - 1)] : db.nextPlace();
    db.nxtmfn = c.committed;
    db.nxtmfb = free.block;
    db.nxtmfp = static_cast<int16_t>(free.position);
    db.install(fake, "OUT");
    fake.files["OUT.XRF"].resize(fake.files["OUT.XRF"].size() + size_t{512} * c.zeroBlocks, 0);
    c.damage(fake.files["OUT.MST"], fake.files["OUT.XRF"]);
    if (c.refused) {
      EXPECT_EQ(openForAppending(), kExitOutputInconsistent);
      ASSERT_EQ(fake.errors.size(), 1u);
      EXPECT_NE(fake.errors[0].find("OUT.XRF: MFN"), std::string::npos) << fake.errors[0];
      continue;
    }
    ASSERT_EQ(openForAppending(), -1);
    EXPECT_TRUE(fake.errors.empty());
    // Ten records of their own from the free place on.
    OutputRecord record;
    for (int i = 0; i < 10; ++i) {
      record.clear();
      out->startOutputRecord();
      record.addField(70, "appended " + std::to_string(i));
      out->writeRecord(record);
    }
    out->commit(false);
    const auto view = support::checkWrittenDatabase(fake.files["OUT.MST"], fake.files["OUT.XRF"]);
    EXPECT_TRUE(view.problems.empty()) << support::describeProblems(view);
    EXPECT_TRUE(view.holes.empty());
    EXPECT_EQ(view.nxtmfn, c.committed + 10);
    ASSERT_EQ(view.records.size(), static_cast<size_t>(c.committed + 9));
    EXPECT_EQ(view.records.back().fieldList(), (support::Fields{{70, "appended 9"}}));
    const Place first = view.records[static_cast<size_t>(c.committed) - 1].place;
    EXPECT_TRUE(first.block == free.block && first.position == free.position);
  }
}

// An input whose control record lags its cross-reference file: 300 records
// in three blocks, NXTMFN 140, MFN 200 physically deleted, MFN 210 never
// used and MFN 220 logically deleted. The MFNs asked for at or past NXTMFN
// with an active record's pointer are found, reading only the blocks that
// hold them.
TEST_F(CheckTest, FindsAnInputsPointersPastNextMfnInTheRangeAsked) {
  DbBuilder db;
  for (int32_t mfn = 1; mfn <= 300; ++mfn) {
    const Place at = db.appendRecord(CraftedRecord{mfn, {{24, std::string(30, 'p')}}}, 1024);
    if (mfn == 220) db.setPointer(mfn, DbBuilder::pointerFor(at, 1024, true));
  }
  db.nxtmfn = 140;
  db.setPointer(200, -2048);
  db.setPointer(210, 0);
  db.install(fake, "IN");
  ASSERT_EQ(fake.files["IN.XRF"].size(), 3u * 512);
  constexpr int64_t kUnlimited = INT64_MAX;
  struct Case {
    const char* name;
    int64_t from;
    int64_t to;
    int32_t first;
    int32_t last;
    size_t count;
    std::vector<int> blocksRead;
  };
  const Case cases[] = {
      {"the whole file", 1, kUnlimited, 140, 300, 158, {2, 3}},
      {"a last MFN past the file", 1, 1000, 140, 300, 158, {2, 3}},
      {"a range ending in block 2", 1, 150, 140, 150, 11, {2}},
      {"a range ending on NXTMFN", 100, 140, 140, 140, 1, {2}},
      {"a range ending below NXTMFN", 1, 139, 0, 0, 0, {}},
      {"a range beginning past NXTMFN", 250, kUnlimited, 250, 300, 51, {2, 3}},
      {"a range ending on the deleted MFN", 215, 220, 215, 219, 5, {2}},
      {"a range beginning in block 3", 256, 260, 256, 260, 5, {3}},
      {"a range past the file's last block", 400, kUnlimited, 0, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Opened afresh: it holds cross-reference block 1, which no case needs.
    const auto in = Database::openDatabase("", "IN", FileAccess::kReadOnly);
    fake.fileLog.clear();
    const std::vector<int32_t> mfns = in->mfnsPastNextMfn(c.from, c.to);
    ASSERT_EQ(mfns.size(), c.count);
    if (c.count > 0) {
      EXPECT_EQ(mfns.front(), c.first);
      EXPECT_EQ(mfns.back(), c.last);
    }
    EXPECT_EQ(std::count(mfns.begin(), mfns.end(), 200), 0);
    EXPECT_EQ(std::count(mfns.begin(), mfns.end(), 210), 0);
    EXPECT_EQ(std::count(mfns.begin(), mfns.end(), 220), 0);
    std::vector<std::string> reads;
    for (int k : c.blocksRead) reads.push_back("read IN.XRF " + std::to_string(k));
    EXPECT_EQ(logged("read"), reads);
  }
  EXPECT_TRUE(fake.errors.empty());
}

// The first MFN of a range whose pointer is positive, the record a copy of
// the range would copy: 300 records in three blocks, MFNs 5 to 7 unused,
// physically deleted and logically deleted, MFN 200 and on unused.
TEST_F(CheckTest, FindsTheFirstMfnWithAPositivePointerInARange) {
  DbBuilder db;
  for (int32_t mfn = 1; mfn <= 300; ++mfn) {
    db.appendRecord(CraftedRecord{mfn, {{24, std::string(30, 'p')}}}, 1024);
  }
  db.setPointer(5, 0);
  db.setPointer(6, -2048);
  db.setPointer(7, -DbBuilder::pointerFor({1, 65}, 1024));
  for (int32_t mfn = 200; mfn <= 300; ++mfn) db.setPointer(mfn, 0);
  db.install(fake, "IN");
  const auto in = Database::openDatabase("", "IN", FileAccess::kReadOnly);
  struct Case {
    int64_t from;
    int64_t to;
    int32_t first;
    std::vector<int> blocksRead;
  };
  const Case cases[] = {
      {1, 300, 1, {1}},       {0, 3, 1, {1}},          {5, 7, 0, {1}},        {5, 8, 8, {1}},
      {127, 140, 127, {1}},   {128, 140, 128, {2}},    {190, 1000, 190, {2}}, {199, 1000, 199, {2}},
      {200, 1000, 0, {2, 3}}, {400, INT64_MAX, 0, {}}, {10, 9, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
    // Cross-reference block 3 held, which no case begins with.
    Record record;
    in->readRecord(255, record);
    fake.fileLog.clear();
    EXPECT_EQ(in->firstMfnWithPositivePointer(c.from, c.to), c.first);
    std::vector<std::string> reads;
    for (int k : c.blocksRead) reads.push_back("read IN.XRF " + std::to_string(k));
    EXPECT_EQ(logged("read"), reads);
  }
  EXPECT_TRUE(fake.errors.empty());
}

}  // namespace
}  // namespace trasbas
