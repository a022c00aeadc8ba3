// How the copy run opens its databases, on the fake platform: which master
// files a run locks and how, in what order; that a run whose lock is
// refused writes nothing and ends with its own exit code; and that "CRIA"
// refuses an output name taken by something other than a file before it
// deletes or creates anything; how each way out of a run leaves its
// databases. Also the text of a progress line.

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "app/copy_run.h"
#include "engine/database.h"
#include "platform/fake_platform.h"
#include "tests/support/db_builder.h"

namespace trasbas {
namespace {

using Words = std::vector<std::string>;

class CopyRunOpenTest : public ::testing::Test {
 protected:
  CopyRunOpenTest() {
    fake.install();
    support::DbBuilder db;
    db.appendRecord(support::CraftedRecord{1, {{24, "First"}}});
    db.appendRecord(support::CraftedRecord{2, {{24, "Second"}}});
    db.install(fake, "IN");
    db.install(fake, "OUT");
  }

  static int run(const Words& words) {
    return exitCodeOf([&] { return runMainBlock(words); });
  }

  FakePlatform fake;
};

TEST_F(CopyRunOpenTest, EachRunLocksTheMasterFilesItReadsAndWrites) {
  struct Case {
    Words words;
    std::vector<std::string> locks;
  };
  const Case cases[] = {
      // The existing output before anything is made, then each new file
      // before it takes its name.
      {{"IN", "OUT", "CRIA", "VER=0"},
       {"shared IN.MST", "exclusive OUT.MST", "exclusive OUT.MST~new", "exclusive OUT.XRF~new"}},
      // Without one, an empty master file made under the name.
      {{"IN", "NEW", "CRIA", "VER=0"},
       {"shared IN.MST", "exclusive NEW.MST", "exclusive NEW.MST~new", "exclusive NEW.XRF~new"}},
      {{"IN", "OUT", "ANX", "VER=0"}, {"shared IN.MST", "exclusive OUT.MST"}},
      // Onto itself: one lock, the exclusive one.
      {{"IN", "IN", "ANX", "VER=0"}, {"exclusive IN.MST"}},
  };
  for (const Case& c : cases) {
    fake.locks.clear();
    EXPECT_EQ(run(c.words), 0) << c.words[1] << " " << c.words[2];
    EXPECT_EQ(fake.locks, c.locks) << c.words[1] << " " << c.words[2];
  }
}

TEST_F(CopyRunOpenTest, ARefusedLockEndsTheRunBeforeAnythingIsWritten) {
  struct Case {
    const char* inUse;
    Words words;
  };
  const Case cases[] = {
      {"IN.MST", {"IN", "NEW", "CRIA", "VER=0"}},
      // Another run made the new output a moment ago and is writing it.
      {"NEW.MST", {"IN", "NEW", "CRIA", "VER=0"}},
      {"OUT.MST", {"IN", "OUT", "CRIA", "VER=0"}},
      {"OUT.MST", {"IN", "OUT", "ANX", "VER=0"}},
      {"IN.MST", {"IN", "IN", "ANX", "VER=0"}},
  };
  for (const Case& c : cases) {
    fake.filesInUse = {c.inUse};
    fake.errors.clear();
    fake.console.clear();
    const std::map<std::string, std::vector<uint8_t>> before = fake.files;
    EXPECT_EQ(run(c.words), kExitInUse) << c.inUse;
    EXPECT_EQ(fake.errors, std::vector<std::string>{std::string("trasbas: ") + c.inUse +
                                                    ": another run is using this file; "
                                                    "nothing was changed"});
    EXPECT_TRUE(fake.files == before) << c.inUse;
    EXPECT_EQ(fake.console, "") << c.inUse;
    EXPECT_EQ(fake.openFiles(), 0) << c.inUse;
  }
}

TEST_F(CopyRunOpenTest, CreatingBesideADirectoryOrFifoChangesNothing) {
  for (const char* special : {"OUT.MST", "OUT.XRF"}) {
    fake.specialFiles = {special};
    fake.errors.clear();
    fake.locks.clear();
    const std::map<std::string, std::vector<uint8_t>> before = fake.files;
    EXPECT_EQ(run({"IN", "OUT", "CRIA", "VER=0"}), 5) << special;
    EXPECT_EQ(fake.errors, (std::vector<std::string>{
                               std::string("Runtime error 5 at createDatabase ") + special + ".",
                               std::string("trasbas: ") + special + ": not a regular file"}));
    EXPECT_TRUE(fake.files == before) << special;
    EXPECT_EQ(fake.locks, std::vector<std::string>{"shared IN.MST"}) << special;
  }
}

// Both old files are looked at before anything is made; then both new
// files are made beside them and written, and only then take the names.
TEST_F(CopyRunOpenTest, CreatingReplacesBothOldFilesOrNeither) {
  for (const char* readOnly : {"OUT.MST", "OUT.XRF"}) {
    fake.readOnlyFiles = {readOnly};
    fake.errors.clear();
    fake.stores.clear();
    const std::map<std::string, std::vector<uint8_t>> before = fake.files;
    EXPECT_EQ(run({"IN", "OUT", "CRIA", "VER=0"}), 5) << readOnly;
    EXPECT_EQ(fake.errors, std::vector<std::string>{
                               std::string("Runtime error 5 at createDatabase ") + readOnly + "."});
    EXPECT_TRUE(fake.files == before) << readOnly;
    EXPECT_TRUE(fake.stores.empty()) << readOnly;
  }
  fake.readOnlyFiles.clear();
  fake.stores.clear();
  EXPECT_EQ(run({"IN", "OUT", "CRIA", "VER=0"}), 0);
  std::vector<std::string> first;
  for (size_t i = 0; i < fake.stores.size() && i < 6; ++i) {
    const FakePlatform::Store& store = fake.stores[i];
    first.push_back(store.name + (store.record == FakePlatform::Store::kErased    ? " erased"
                                  : store.record == FakePlatform::Store::kEmptied ? " emptied"
                                  : store.record == FakePlatform::Store::kRenamed
                                      ? " from " + store.from
                                      : " written"));
  }
  EXPECT_EQ(first,
            (std::vector<std::string>{"OUT.MST~new emptied", "OUT.XRF~new emptied",
                                      "OUT.MST~new written", "OUT.XRF~new written",
                                      "OUT.MST from OUT.MST~new", "OUT.XRF from OUT.XRF~new"}));
}

// The run's own end, a stop at the pause, the credits and a refusal close
// every database, in the order the run opened them (the output half open
// for appending as the refusal comes from its check, first); a run-time
// error lets go of them without a flush, as it leaves them on the disk.
TEST_F(CopyRunOpenTest, EachWayOutClosesOrLetsGoOfTheDatabases) {
  const std::vector<std::string> closed = {"close IN.MST", "close IN.XRF", "close OUT.MST",
                                           "close OUT.XRF"};
  struct Case {
    const char* name;
    std::deque<uint8_t> keys;
    bool damagedOutput;  // NXTMFN 0: appending is refused
    bool failedWrite;
    int code;
    std::vector<std::string> closings;
  };
  const Case cases[] = {
      {"the end of the range", {}, false, false, 0, closed},
      {"a stop at the pause", {'k', 'n'}, false, false, 0, closed},
      {"the credits", {'k', 'h'}, false, false, 0, closed},
      {"a refusal",
       {},
       true,
       false,
       kExitOutputInconsistent,
       {"close OUT.MST", "close OUT.XRF", "close IN.MST", "close IN.XRF"}},
      {"a run-time error",
       {},
       false,
       true,
       kErrorShortWrite,
       {"abandon IN.MST", "abandon IN.XRF", "abandon OUT.MST", "abandon OUT.XRF"}},
  };
  const std::vector<uint8_t> master = fake.files["OUT.MST"];
  const std::vector<uint8_t> crossReference = fake.files["OUT.XRF"];
  for (const Case& c : cases) {
    fake.files["OUT.MST"] = master;
    fake.files["OUT.XRF"] = crossReference;
    if (c.damagedOutput) support::pokeInt32(fake.files["OUT.MST"], 4, 0);
    if (c.failedWrite) fake.failWrite("OUT.MST", 1);
    fake.keys = c.keys;
    fake.closings.clear();
    EXPECT_EQ(run({"IN", "OUT", "ANX", "VER=0"}), c.code) << c.name;
    EXPECT_EQ(fake.closings, c.closings) << c.name;
    EXPECT_EQ(fake.openFiles(), 0) << c.name;
  }
}

TEST(ProgressLineTest, GivesTheMfnAndLengthAsWholeNumbers) {
  struct Case {
    int32_t mfn;
    int32_t length;
    const char* expected;
  };
  const Case cases[] = {
      {1, 28, "### 1, 28 bytes"},
      {0, 0, "### 0, 0 bytes"},
      {196039, 8018, "### 196039, 8018 bytes"},
      {-7, -18, "### -7, -18 bytes"},
      {INT32_MAX, INT32_MIN, "### 2147483647, -2147483648 bytes"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(progressLine(c.mfn, c.length), Text(c.expected)) << c.expected;
  }
}

}  // namespace
}  // namespace trasbas
