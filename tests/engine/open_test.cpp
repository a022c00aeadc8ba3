#include "engine/open.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/database.h"
#include "engine/output_record.h"
#include "engine/read.h"
#include "tests/support/db_builder.h"
#include "tests/support/engine_fixture.h"

namespace trasbas {
namespace {

using support::CraftedRecord;
using support::DbBuilder;
using support::EngineTest;

using OpenTest = EngineTest;

TEST_F(OpenTest, FormsTheFileNamesFromDirectoryAndBaseName) {
  DbBuilder db;
  db.appendRecord(CraftedRecord{1, {{10, "abc"}}});
  db.appendRecord(CraftedRecord{2, {{10, "def"}}});
  db.install(fake, "\\DB\\cds");
  const auto opened = Database::openDatabase("\\DB\\", "cds");
  EXPECT_EQ(fake.fileLog,
            (std::vector<std::string>{"read \\DB\\cds.MST 1", "read \\DB\\cds.XRF 1"}));
  EXPECT_EQ(opened->masterName(), "\\DB\\cds.MST");
  EXPECT_EQ(opened->crossReferenceName(), "\\DB\\cds.XRF");
  EXPECT_EQ(Record().currentMfn(), 0);
  EXPECT_EQ(opened->nextMfn(), 3);
  EXPECT_TRUE(opened->isOpen());
  // The control record's free place is where the next record goes.
  OutputRecord next;
  opened->startOutputRecord();
  next.addField(10, "ghi");
  opened->writeRecord(next);
  EXPECT_EQ(support::xrfPointerAt(fake.files["\\DB\\cds.XRF"], 1, 3),
            DbBuilder::pointerFor(db.nextPlace(), kFlagAdded));
}

TEST_F(OpenTest, FailuresEndTheProgramWithTheirReport) {
  struct Case {
    const char* name;
    void (*prepare)(FakePlatform&);
    FileAccess access;
    int code;
    const char* report;
  };
  const Case cases[] = {
      {"no master file", [](FakePlatform& f) { f.files.erase("DB.MST"); }, FileAccess::kReadOnly, 2,
       "Runtime error 2 at openDatabase DB.MST."},
      {"no cross-reference file", [](FakePlatform& f) { f.files.erase("DB.XRF"); },
       FileAccess::kReadOnly, 2, "Runtime error 2 at openDatabase DB.XRF."},
      {"cross-reference file without blocks", [](FakePlatform& f) { f.files["DB.XRF"].clear(); },
       FileAccess::kReadOnly, 100, "Runtime error 100 at loadXrfBlock DB.XRF."},
      {"read-only files opened for writing",
       [](FakePlatform& f) {
         f.readOnlyFiles = {"DB.MST", "DB.XRF"};
       },
       FileAccess::kReadWrite, 5, "Runtime error 5 at openDatabase DB.MST."},
  };
  for (const Case& c : cases) {
    FakePlatform local;
    local.install();
    DbBuilder().install(local, "DB");
    c.prepare(local);
    EXPECT_EQ(exitCodeOf([&] { Database::openDatabase("", "DB", c.access); }), c.code) << c.name;
    ASSERT_FALSE(local.errors.empty()) << c.name;
    EXPECT_EQ(local.errors.back(), c.report) << c.name;
  }
}

TEST_F(OpenTest, ReadOnlyFilesOpenForReading) {
  DbBuilder db;
  db.appendRecord(CraftedRecord{1, {{10, "abc"}}});
  db.install(fake, "DB");
  fake.readOnlyFiles = {"DB.MST", "DB.XRF"};
  const auto in = Database::openDatabase("", "DB", FileAccess::kReadOnly);
  Record record;
  in->readRecord(1, record);
  EXPECT_EQ(record.recordStatus(), 0);
  EXPECT_EQ(record.fieldCount(), 1);
}

TEST_F(OpenTest, ZeroLengthMasterFileOpensAsAnEmptyDatabase) {
  DbBuilder().install(fake, "DB");
  fake.files["DB.MST"].clear();
  const auto db = Database::openDatabase("", "DB");
  EXPECT_EQ(db->nextMfn(), 1);
  EXPECT_TRUE(db->isOpen());

  // Records can be appended to it; block 1 gets the control record.
  OutputRecord out;
  db->startOutputRecord();
  out.addField(1, "x");
  db->writeRecord(out);
  db->commit(false);
  const auto& mst = fake.files["DB.MST"];
  ASSERT_EQ(mst.size(), 512u);
  EXPECT_EQ(support::int32At(mst, 4), 2);
  // NXTMFB 1 and NXTMFP 65: the record went to position 65 of block 1.
  EXPECT_EQ(support::xrfPointerAt(fake.files["DB.XRF"], 1, 1),
            DbBuilder::pointerFor({1, 65}, kFlagAdded));
  EXPECT_EQ(support::int32At(mst, 64), 1);
}

// The cross-reference file of an empty master file points to records that
// the file cannot hold: each is read as left out, with a warning, never as
// a silently empty database.
TEST_F(OpenTest, AZeroLengthMasterFileWithPointersLeavesEachRecordOutWithAWarning) {
  struct Case {
    const char* name;
    int32_t records;
  };
  const Case cases[] = {{"36 records", 36}, {"the last in block 3", 300}, {"127 records", 127}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.errors.clear();
    DbBuilder db;
    for (int32_t mfn = 1; mfn <= c.records; ++mfn) {
      db.appendRecord(CraftedRecord{mfn, {{24, "gone"}}}, 1024);
    }
    db.install(fake, "DB");
    fake.files["DB.MST"].clear();
    const auto in = Database::openDatabase("", "DB", FileAccess::kReadOnly);
    EXPECT_EQ(in->nextMfn(), c.records + 1);
    Record record;
    // Cross-reference block 1 is held: the first record's pointer needs no read.
    fake.fileLog.clear();
    in->readRecord(1, record);
    EXPECT_EQ(logged("read"), std::vector<std::string>{});
    fake.errors.clear();
    for (int32_t mfn = 1; mfn <= c.records; ++mfn) {
      in->readRecord(mfn, record);
      EXPECT_NE(record.recordStatus(), kStatusActive) << mfn;
    }
    ASSERT_EQ(fake.errors.size(), static_cast<size_t>(c.records));
    EXPECT_EQ(
        fake.errors[0],
        "trasbas: MFN 1 left out: its pointer gives block 1, position 65, outside the master file");
  }
}

// Closing a database closes both its files, and closing it again does
// nothing; one that goes without being closed lets go of its files without
// a flush, as a run that a run-time error ends leaves them.
TEST_F(OpenTest, ClosingClosesBothFilesAndADatabaseNotClosedLetsThemGo) {
  DbBuilder().install(fake, "A");
  DbBuilder().install(fake, "B");
  const auto a = Database::openDatabase("", "A");
  auto b = Database::openDatabase("", "B");
  EXPECT_EQ(fake.openFiles(), 4);
  a->closeDatabase();
  EXPECT_EQ(fake.openFiles(), 2);
  a->closeDatabase();  // closed already: nothing happens
  EXPECT_FALSE(a->isOpen());
  b.reset();
  EXPECT_EQ(fake.openFiles(), 0);
  EXPECT_EQ(fake.closings, (std::vector<std::string>{"close A.MST", "close A.XRF", "abandon B.MST",
                                                     "abandon B.XRF"}));
}

// A refusal says why in one line and ends with its code; the database half
// open for appending is closed, as the run closes its others after it.
TEST_F(OpenTest, ARefusalClosesTheHalfOpenDatabaseAndEndsWithItsCode) {
  DbBuilder().install(fake, "OUT");
  support::pokeInt32(fake.files["OUT.MST"], 4, 0);  // NXTMFN 0
  EXPECT_EQ(exitCodeOf([] { Database::openDatabaseForAppending("", "OUT"); }),
            kExitOutputInconsistent);
  EXPECT_EQ(
      fake.errors,
      (std::vector<std::string>{"trasbas: OUT.MST: NXTMFN 0 is below 1; nothing was appended"}));
  EXPECT_EQ(fake.openFiles(), 0);
  EXPECT_EQ(fake.closings, (std::vector<std::string>{"close OUT.MST", "close OUT.XRF"}));

  fake.errors.clear();
  EXPECT_EQ(exitCodeOf([] { refuseRun(kExitInUse, "IN.MST: in use"); }), kExitInUse);
  EXPECT_EQ(fake.errors, (std::vector<std::string>{"trasbas: IN.MST: in use"}));
}

TEST_F(OpenTest, ADatabaseLeftWithoutClosingClosesItsFiles) {
  DbBuilder().install(fake, "A");
  Database::openDatabase("", "A");
  EXPECT_EQ(fake.openFiles(), 0);
}

TEST_F(OpenTest, OnlyAFileThatOpensForWritingCanBeOpenedReadWrite) {
  fake.files["THERE.CFG"] = {1, 2, 3};
  fake.files["LOCKED.CFG"] = {1};
  fake.readOnlyFiles = {"LOCKED.CFG"};
  EXPECT_TRUE(canOpenReadWrite("THERE.CFG"));
  EXPECT_FALSE(canOpenReadWrite("MISSING.CFG"));
  EXPECT_FALSE(canOpenReadWrite("LOCKED.CFG"));
  EXPECT_EQ(fake.openFiles(), 0);
  EXPECT_TRUE(fake.errors.empty());
}

}  // namespace
}  // namespace trasbas
