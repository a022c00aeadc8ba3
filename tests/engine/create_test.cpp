#include <gtest/gtest.h>

#include <map>

#include <string>
#include <vector>

#include "engine/database.h"
#include "tests/support/db_builder.h"
#include "tests/support/engine_fixture.h"

namespace trasbas {
namespace {

using support::DbBuilder;
using support::EngineTest;

using CreateTest = EngineTest;

std::vector<uint8_t> newMasterFile() {
  std::vector<uint8_t> mst(512, 0);
  const uint8_t head[16] = {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0x41, 0, 0, 0};
  std::copy(head, head + 16, mst.begin());
  return mst;
}

std::vector<uint8_t> newCrossReferenceFile() {
  std::vector<uint8_t> xrf(512, 0);
  std::fill(xrf.begin(), xrf.begin() + 4, 0xFF);
  return xrf;
}

TEST_F(CreateTest, WritesANewDatabaseAndLeavesItOpen) {
  const auto db = Database::createDatabase("", "OUT");
  EXPECT_EQ(fake.files["OUT.MST"], newMasterFile());
  EXPECT_EQ(fake.files["OUT.XRF"], newCrossReferenceFile());
  // Written beside the names, which they take once both are written.
  EXPECT_EQ(fake.fileLog, (std::vector<std::string>{"write OUT.MST~new 1", "write OUT.XRF~new 1",
                                                    "read OUT.MST 1", "read OUT.XRF 1"}));
  EXPECT_TRUE(db->isOpen());
  EXPECT_EQ(db->nextMfn(), 1);
  EXPECT_EQ(fake.openFiles(), 2);
}

TEST_F(CreateTest, EmptiesFilesThatExist) {
  fake.files["OUT.XRF"] = std::vector<uint8_t>(size_t{3} * 512, 0x77);
  const auto db = Database::createDatabase("", "OUT");
  EXPECT_EQ(fake.files["OUT.MST"], newMasterFile());
  EXPECT_EQ(fake.files["OUT.XRF"], newCrossReferenceFile());
}

TEST_F(CreateTest, LeavesAnotherOpenDatabaseAsItIs) {
  DbBuilder db;
  db.appendRecord({1, {{10, "keep"}}});
  db.install(fake, "OLD");
  const auto oldMst = fake.files["OLD.MST"];
  const auto old = Database::openDatabase("", "OLD");
  const auto created = Database::createDatabase("", "OUT");
  EXPECT_EQ(fake.files["OLD.MST"], oldMst);
  EXPECT_EQ(fake.openFiles(), 4);
  EXPECT_EQ(created->masterName(), "OUT.MST");
  EXPECT_EQ(old->masterName(), "OLD.MST");
}

TEST_F(CreateTest, AFileThatCannotBeCreatedEndsTheProgram) {
  fake.files["OUT.XRF"] = {1, 2, 3};
  fake.readOnlyFiles = {"OUT.XRF"};
  EXPECT_EQ(exitCodeOf([] { Database::createDatabase("", "OUT"); }), 5);
  EXPECT_EQ(fake.errors.back(), "Runtime error 5 at createDatabase OUT.XRF.");
  EXPECT_EQ(fake.files["OUT.XRF"], (std::vector<uint8_t>{1, 2, 3}));
  // Nothing made stays: the master file's replacement went with the failure.
  EXPECT_EQ(fake.files.size(), 1u);
}

// Both new files take their names together, or neither does, and what the
// creation made goes.
TEST_F(CreateTest, AFailureBeforeBothFilesAreWrittenLeavesTheOldDatabase) {
  const std::map<std::string, std::vector<uint8_t>> old = {
      {"OUT.MST", std::vector<uint8_t>(size_t{2} * 512, 0x55)},
      {"OUT.XRF", std::vector<uint8_t>(512, 0x66)}};
  for (int nth = 1; nth <= 3; ++nth) {
    SCOPED_TRACE(nth);
    fake.files = old;
    fake.unrenamable.clear();
    if (nth <= 2) {
      fake.failNthWrite(nth);
    } else {
      fake.unrenamable = {"OUT.XRF"};
    }
    EXPECT_NE(exitCodeOf([] { Database::createDatabase("", "OUT"); }), -1);
    EXPECT_TRUE(fake.files == old);
  }
}

}  // namespace
}  // namespace trasbas
