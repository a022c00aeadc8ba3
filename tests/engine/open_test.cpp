#include "engine/open.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/blocks.h"
#include "engine/output_record.h"
#include "engine/read.h"
#include "engine/write.h"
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
  currentSlot = 3;
  openDatabase(2, "\\DB\\", "cds");
  EXPECT_EQ(currentSlot, 2);
  EXPECT_EQ(fake.fileLog, (std::vector<std::string>{"read \\DB\\cds.MST 1", "read \\DB\\cds.XRF 1"}));
  EXPECT_EQ(currentMfn(2), 0);
  EXPECT_EQ(nextMfn(2), 3);
  EXPECT_EQ(slotAt(2)->isOpen, 1);
  EXPECT_EQ(slotAt(2)->control.NXTMFP, db.nextPlace().position);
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
      {"no master file", [](FakePlatform& f) { f.files.erase("DB.MST"); }, FileAccess::kReadOnly,
       2, "Runtime error 2 at openDatabase DB.MST."},
      {"no cross-reference file", [](FakePlatform& f) { f.files.erase("DB.XRF"); },
       FileAccess::kReadOnly, 2, "Runtime error 2 at openDatabase DB.XRF."},
      {"cross-reference file without blocks", [](FakePlatform& f) { f.files["DB.XRF"].clear(); },
       FileAccess::kReadOnly, 100, "Runtime error 100 at loadXrfBlock DB.XRF."},
      {"read-only files opened for writing",
       [](FakePlatform& f) { f.readOnlyFiles = {"DB.MST", "DB.XRF"}; }, FileAccess::kReadWrite, 5,
       "Runtime error 5 at openDatabase DB.MST."},
  };
  for (const Case& c : cases) {
    FakePlatform local;
    local.install();
    resetSlots();
    DbBuilder().install(local, "DB");
    c.prepare(local);
    EXPECT_EQ(exitCodeOf([&] { openDatabase(1, "", "DB", c.access); }), c.code) << c.name;
    ASSERT_FALSE(local.errors.empty()) << c.name;
    EXPECT_EQ(local.errors.back(), c.report) << c.name;
  }
}

TEST_F(OpenTest, ReadOnlyFilesOpenForReading) {
  DbBuilder db;
  db.appendRecord(CraftedRecord{1, {{10, "abc"}}});
  db.install(fake, "DB");
  fake.readOnlyFiles = {"DB.MST", "DB.XRF"};
  openDatabase(1, "", "DB", FileAccess::kReadOnly);
  readRecord(1, 1);
  EXPECT_EQ(recordStatus(1), 0);
  EXPECT_EQ(fieldCount(1), 1);
}

TEST_F(OpenTest, ZeroLengthMasterFileOpensAsAnEmptyDatabase) {
  DbBuilder().install(fake, "DB");
  fake.files["DB.MST"].clear();
  openDatabase(1, "", "DB");
  EXPECT_EQ(nextMfn(1), 1);
  EXPECT_EQ(slotAt(1)->control.NXTMFB, 1);
  EXPECT_EQ(slotAt(1)->control.NXTMFP, 65);
  EXPECT_EQ(slotAt(1)->isOpen, 1);

  // Records can be appended to it; block 1 gets the control record.
  clearOutputRecord();
  startOutputRecord();
  addField(1, "x");
  writeRecord(1);
  const auto& mst = fake.files["DB.MST"];
  ASSERT_EQ(mst.size(), 512u);
  EXPECT_EQ(support::int32At(mst, 4), 2);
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
    resetSlots();
    fake.errors.clear();
    DbBuilder db;
    for (int32_t mfn = 1; mfn <= c.records; ++mfn) {
      db.appendRecord(CraftedRecord{mfn, {{24, "gone"}}}, 1024);
    }
    db.install(fake, "DB");
    fake.files["DB.MST"].clear();
    openDatabase(1, "", "DB", FileAccess::kReadOnly);
    EXPECT_EQ(nextMfn(1), c.records + 1);
    EXPECT_EQ(slotAt(1)->xrfHeldBlock, 1);
    for (int32_t mfn = 1; mfn <= c.records; ++mfn) {
      readRecord(1, mfn);
      EXPECT_NE(recordStatus(1), kStatusActive) << mfn;
    }
    ASSERT_EQ(fake.errors.size(), static_cast<size_t>(c.records));
    EXPECT_EQ(fake.errors[0],
              "trasbas: MFN 1 left out: its pointer gives block 1, position 65, outside the master file");
  }
}

TEST_F(OpenTest, ClosingAllSlotsClosesEveryOpenDatabase) {
  DbBuilder().install(fake, "A");
  DbBuilder().install(fake, "B");
  openDatabase(1, "", "A");
  openDatabase(2, "", "B");
  EXPECT_EQ(fake.openFiles(), 4);
  currentSlot = 1;
  closeDatabase(kAllSlots);
  EXPECT_EQ(fake.openFiles(), 0);
  EXPECT_EQ(slotAt(1), nullptr);
  EXPECT_EQ(slotAt(2), nullptr);
  EXPECT_EQ(currentSlot, 1);
  closeDatabase(0);  // an empty place: nothing happens
  closeDatabase(3);
}

TEST_F(OpenTest, ClosingTheCurrentSlotAndReopeningAPlace) {
  DbBuilder().install(fake, "A");
  DbBuilder().install(fake, "B");
  openDatabase(1, "", "A");
  openDatabase(1, "", "B");  // closes A first
  EXPECT_EQ(fake.openFiles(), 2);
  openDatabase(2, "", "A");
  currentSlot = 2;
  closeDatabase(0);
  EXPECT_EQ(slotAt(2), nullptr);
  EXPECT_NE(slotAt(1), nullptr);
  EXPECT_EQ(fake.openFiles(), 2);
  EXPECT_EQ(currentSlot, 2);
}

TEST_F(OpenTest, FileExistsOnlyForAFileThatOpensForWriting) {
  fake.files["THERE.CFG"] = {1, 2, 3};
  fake.files["LOCKED.CFG"] = {1};
  fake.readOnlyFiles = {"LOCKED.CFG"};
  EXPECT_TRUE(fileExists("THERE.CFG"));
  EXPECT_FALSE(fileExists("MISSING.CFG"));
  EXPECT_FALSE(fileExists("LOCKED.CFG"));
  EXPECT_EQ(fake.openFiles(), 0);
  EXPECT_TRUE(fake.errors.empty());
}

}  // namespace
}  // namespace trasbas
