// Records written under MFNs of their own choosing (Database::reserveMfn):
// each record takes the MFN given, the MFNs skipped are inexistent
// (pointer 0), the cross-reference blocks of a gap are added with their
// numbers (the last one negative, every one before it positive once a commit
// names an MFN past them), NXTMFN is one past the last MFN written, and
// every state a kill can leave on the way is a valid database with at most
// an uncommitted tail, checked independently of the engine.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/database.h"
#include "engine/output_record.h"
#include "engine/read.h"
#include "tests/support/crash_states.h"
#include "tests/support/database_check.h"
#include "tests/support/db_builder.h"
#include "tests/support/engine_fixture.h"

namespace trasbas {
namespace {

using support::CraftedRecord;
using support::CutMoment;
using support::DatabaseView;
using support::DbBuilder;
using support::EngineTest;
using support::FileMap;

constexpr int32_t kPerBlock = 127;

int32_t xrfBlockOf(int32_t mfn) { return (mfn - 1) / kPerBlock + 1; }

class KeptMfnTest : public EngineTest {
 protected:
  // Writes one record under the MFN, as the copy run does: the next MFN was
  // reserved after the record before (or when the output was opened). Then
  // commits it, as the end of a run does.
  void writeAt(int32_t mfn) {
    built.clear();
    out->reserveMfn(mfn);
    built.addField(24, "record " + std::to_string(mfn));
    out->writeRecord(built);
    out->startOutputRecord();
    out->commit(false);
  }
  const std::vector<uint8_t>& mst() { return fake.files["OUT.MST"]; }
  const std::vector<uint8_t>& xrf() { return fake.files["OUT.XRF"]; }
  DatabaseView check() { return support::checkWrittenDatabase(mst(), xrf()); }

  // The MFNs of the records a view holds.
  static std::vector<int32_t> mfnsOf(const DatabaseView& view) {
    std::vector<int32_t> mfns;
    for (const support::RecordView& r : view.records) mfns.push_back(r.mfn);
    return mfns;
  }

  // Every state a kill can leave since `start` is a valid database, perhaps
  // with an uncommitted tail, whose records are written ones and whose holes
  // are MFNs not written.
  void expectEveryCutStateValid(const FileMap& start, const std::set<int32_t>& written) {
    int32_t lastNext = 0;
    support::forEachCutState(
        start, fake.stores, fake.grownAhead, [&](const FileMap& files, const CutMoment& moment) {
          if (::testing::Test::HasFatalFailure()) return;
          const DatabaseView view =
              support::checkCommittedDatabase(files.at("OUT.MST"), files.at("OUT.XRF"));
          ASSERT_TRUE(view.problems.empty()) << moment.text() << "\n"
                                             << support::describeProblems(view);
          for (const int32_t hole : view.holes) {
            ASSERT_FALSE(written.contains(hole)) << moment.text() << ": MFN " << hole;
          }
          for (const int32_t mfn : mfnsOf(view)) {
            ASSERT_TRUE(written.contains(mfn)) << moment.text() << ": MFN " << mfn;
          }
          ASSERT_GE(view.nxtmfn, lastNext) << moment.text();
          lastNext = view.nxtmfn;
        });
  }

  std::unique_ptr<Database> out;
  OutputRecord built;
};

// A first record kept as MFN 1000 in a new database: the cross-reference
// file grows block by block to block 8, each a new last block; then the
// record as any other; then the commit gives blocks 1 to 7 their positive
// numbers and stores the control record.
TEST_F(KeptMfnTest, ARecordFarAboveNextMfnInANewDatabase) {
  out = Database::createDatabase("", "OUT");
  out->startOutputRecord();
  const FileMap start = fake.files;
  fake.fileLog.clear();
  fake.stores.clear();
  writeAt(1000);

  std::vector<std::string> log;
  for (int k = 2; k <= 8; ++k) log.push_back("write OUT.XRF " + std::to_string(k));
  log.insert(log.end(), {"write OUT.MST 1", "write OUT.XRF 8"});
  for (int k = 1; k <= 7; ++k) log.push_back("write OUT.XRF " + std::to_string(k));
  log.push_back("write OUT.MST 1");
  EXPECT_EQ(fake.fileLog, log);

  ASSERT_EQ(xrf().size(), 8u * 512);
  for (int k = 1; k <= 8; ++k) {
    EXPECT_EQ(support::xrfBlockNumber(xrf(), k), k == 8 ? -8 : k) << k;
    for (int e = 1; e <= kPerBlock; ++e) {
      const bool kept = k == 8 && e == 1000 - 7 * kPerBlock;
      EXPECT_EQ(support::xrfPointerAt(xrf(), k, e), kept ? DbBuilder::pointerFor({1, 65}, 1024) : 0)
          << k << "/" << e;
    }
  }
  // NXTMFN 1001; the record at block 1, position 65, under its own MFN.
  EXPECT_EQ(support::int32At(mst(), 4), 1001);
  EXPECT_EQ(support::int32At(mst(), 64), 1000);
  const DatabaseView view = check();
  EXPECT_TRUE(view.problems.empty()) << support::describeProblems(view);
  EXPECT_EQ(mfnsOf(view), std::vector<int32_t>{1000});
  EXPECT_EQ(view.holes.size(), 999u);

  const auto in = Database::openDatabase("", "OUT", FileAccess::kReadOnly);
  Record record;
  for (const int32_t mfn : {1, 127, 128, 999}) {
    in->readRecord(mfn, record);
    EXPECT_EQ(record.recordStatus(), kStatusInexistent) << mfn;
  }
  in->readRecord(1000, record);
  ASSERT_EQ(record.recordStatus(), kStatusActive);
  uint8_t slice = 0;
  EXPECT_EQ(record.fieldText(1, slice), Text("record 1000"));
  EXPECT_TRUE(fake.errors.empty());

  expectEveryCutStateValid(start, {1000});
}

// Sequences of kept MFNs, into a new database and onto one that holds
// records: after each record the database is valid, holds exactly the
// records written, every other MFN below NXTMFN is inexistent, NXTMFN is one
// past the last MFN written and the cross-reference file ends with NXTMFN's
// block; every state a kill can leave on the way is valid.
TEST_F(KeptMfnTest, GapsWithinABlockAndOverManyBlocks) {
  struct Case {
    const char* name;
    int32_t baseRecords;  // records of OUT before; 0: a new database
    std::vector<int32_t> mfns;
  };
  const Case cases[] = {
      {"the first MFNs, no gap", 0, {1, 2, 3}},
      {"a gap within the first block", 0, {3, 9, 10}},
      {"the last MFN of a block, then the first of the next", 0, {127, 128}},
      {"over a block's end", 0, {120, 130}},
      {"onto the last MFN of a far block", 0, {2, 1016}},
      {"gaps of several blocks", 0, {5, 700, 701, 2000}},
      {"right after the records there", 40, {41, 42}},
      {"above the records there, into new blocks", 126, {127, 300, 301, 900}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.files.clear();
    if (c.baseRecords == 0) {
      out = Database::createDatabase("", "OUT");
    } else {
      DbBuilder base;
      for (int32_t mfn = 1; mfn <= c.baseRecords; ++mfn) {
        base.appendRecord(CraftedRecord{mfn, {{24, std::string(40, 'b')}}}, 1024);
      }
      base.install(fake, "OUT");
      out = Database::openDatabaseForAppending("", "OUT");
    }
    out->startOutputRecord();
    const FileMap start = fake.files;
    fake.stores.clear();
    std::set<int32_t> written;
    for (int32_t mfn = 1; mfn <= c.baseRecords; ++mfn) written.insert(mfn);
    for (const int32_t mfn : c.mfns) {
      writeAt(mfn);
      written.insert(mfn);
      const DatabaseView view = check();
      ASSERT_TRUE(view.problems.empty()) << mfn << "\n" << support::describeProblems(view);
      EXPECT_EQ(view.nxtmfn, mfn + 1);
      EXPECT_EQ(view.xrfBlocks, xrfBlockOf(mfn + 1));
      EXPECT_EQ(mfnsOf(view), std::vector<int32_t>(written.begin(), written.end()));
      EXPECT_EQ(view.holes.size(), static_cast<size_t>(mfn) - written.size());
      for (const int32_t hole : view.holes) EXPECT_FALSE(written.contains(hole)) << hole;
    }
    out.reset();
    expectEveryCutStateValid(start, written);
  }
  EXPECT_TRUE(fake.errors.empty());
}

// An output that a run cut off right after it began cross-reference block 2
// for the MFN after MFN 127, before the control record named it: NXTMFN 127,
// blocks 1 and 2 both negative. The commit after a gap that adds blocks
// renumbers block 1 with the others.
TEST_F(KeptMfnTest, AGapAfterACutOffOutputRenumbersTheBlockBeforeTheLast) {
  DbBuilder base;
  for (int32_t mfn = 1; mfn <= 126; ++mfn) {
    base.appendRecord(CraftedRecord{mfn, {{24, std::string(20, 'c')}}}, 1024);
  }
  base.xrfBlocks = 2;
  base.install(fake, "OUT");
  support::pokeInt32(fake.files["OUT.XRF"], 0, -1);
  ASSERT_EQ(support::xrfBlockNumber(xrf(), 2), -2);
  out = Database::openDatabaseForAppending("", "OUT");
  out->startOutputRecord();
  const FileMap start = fake.files;
  fake.stores.clear();
  writeAt(600);
  ASSERT_EQ(xrf().size(), 5u * 512);
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(support::xrfBlockNumber(xrf(), k), k == 5 ? -5 : k) << k;
  const DatabaseView view = check();
  EXPECT_TRUE(view.problems.empty()) << support::describeProblems(view);
  EXPECT_EQ(view.nxtmfn, 601);
  std::set<int32_t> written{600};
  for (int32_t mfn = 1; mfn <= 126; ++mfn) written.insert(mfn);
  expectEveryCutStateValid(start, written);
}

// An MFN below the one reserved would replace or hide a record: refused
// before anything is written. The reserved MFN itself changes nothing.
TEST_F(KeptMfnTest, AnMfnBelowTheReservedOneIsRefused) {
  out = Database::createDatabase("", "OUT");
  out->startOutputRecord();
  writeAt(10);
  const FileMap before = fake.files;
  fake.fileLog.clear();
  EXPECT_EQ(exitCodeOf([&] { out->reserveMfn(11); }), -1);
  EXPECT_TRUE(fake.fileLog.empty());
  EXPECT_EQ(exitCodeOf([&] { out->reserveMfn(10); }), 101);
  EXPECT_EQ(fake.errors, (std::vector<std::string>{
                             "Runtime error 101 at writeRecord OUT.MST.",
                             "trasbas: OUT.MST: MFN 10 cannot be written below NXTMFN 11"}));
  EXPECT_TRUE(fake.fileLog.empty());
  EXPECT_EQ(fake.files, before);
}

}  // namespace
}  // namespace trasbas
