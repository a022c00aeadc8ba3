// Crash simulation of whole copy runs on the fake platform: the run is made
// once with every store and flush recorded, in commits of a few KiB, and
// then every state in which a kill could have left the output, and states
// that a power cut could leave (tests/support/crash_states.h), are checked.
// Each is a valid database whose control record names records of the
// uninterrupted run, at the same places, every one with its pointer, and
// past them at most an uncommitted tail. From some of the states, with zero
// blocks of reserved space left behind the master file as a killed run may
// leave them, an appending run completes the copy byte for byte.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/copy_run.h"
#include "engine/database.h"
#include "platform/fake_platform.h"
#include "platform/text_ops.h"
#include "screen/screen.h"
#include "tests/support/crash_states.h"
#include "tests/support/database_check.h"
#include "tests/support/output_checks.h"
#include "tools/db_source.h"

namespace trasbas {
namespace {

using support::CutMoment;
using support::DatabaseView;
using support::FileMap;

// Records of many lengths, from one byte of data to several blocks, odd and
// even, one in 20 deleted: every way a record can meet a block boundary.
std::vector<SourceRecord> makeRecords(int count, uint32_t seed) {
  uint32_t state = seed;
  const auto next = [&state](uint32_t range) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % range;
  };
  std::vector<SourceRecord> records;
  for (int i = 0; i < count; ++i) {
    SourceRecord r;
    r.deleted = next(20) == 0;
    const int fields = 1 + static_cast<int>(next(4));
    for (int f = 0; f < fields; ++f) {
      const int length =
          next(12) == 0 ? 600 + static_cast<int>(next(1500)) : 1 + static_cast<int>(next(120));
      std::string text;
      for (int b = 0; b < length; ++b) text += static_cast<char>('a' + next(26));
      r.fields.push_back(SourceField{static_cast<int16_t>(10 + next(60)), text});
    }
    records.push_back(r);
  }
  return records;
}

void writeDatabase(const std::string& base, const std::vector<SourceRecord>& records) {
  NewDatabase database(base);
  for (const SourceRecord& r : records) database.addRecord(r);
  database.endDatabase();
}

// Runs the program's main block on the fake and gives its exit code.
int runCopy(const std::vector<std::string>& words) {
  return exitCodeOf([&] { return runMainBlock(words); });
}

bool databaseExists(const FileMap& files) {
  const auto mst = files.find("OUT.MST");
  const auto xrf = files.find("OUT.XRF");
  return mst != files.end() && xrf != files.end() && mst->second.size() >= 512 &&
         xrf->second.size() >= 512;
}

// A commit every few records, so that a small run has many.
constexpr int64_t kSmallBatch = 1024;

class CrashSimulationTest : public ::testing::Test {
 protected:
  CrashSimulationTest() {
    fake.install();
    fake.commitStep = kSmallBatch;
  }

  // The state is a prefix of the reference copy that its control record
  // commits, with no MFN below NXTMFN lacking its pointer.
  static void expectCommittedPrefix(const FileMap& files, const DatabaseView& reference,
                                    const std::string& moment, DatabaseView* seen = nullptr) {
    const DatabaseView view =
        support::checkCommittedDatabase(files.at("OUT.MST"), files.at("OUT.XRF"));
    ASSERT_TRUE(view.problems.empty()) << moment << "\n" << support::describeProblems(view);
    ASSERT_TRUE(view.holes.empty()) << moment;
    ASSERT_LE(view.nxtmfn, reference.nxtmfn) << moment;
    for (const support::RecordView& r : view.records) {
      const support::RecordView* expected = reference.record(r.mfn);
      ASSERT_NE(expected, nullptr) << moment << ": MFN " << r.mfn;
      ASSERT_TRUE(r.sameContent(*expected) && r.place.block == expected->place.block &&
                  r.place.position == expected->place.position)
          << moment << ": MFN " << r.mfn;
    }
    if (seen != nullptr) *seen = view;
  }

  // The fake's files anew: IN with the input and, when baseRecords > 0, OUT
  // with a base of the form the program writes (no deleted records).
  void writeInputAndBase(const std::vector<SourceRecord>& input, int baseRecords) {
    fake.files.clear();
    writeDatabase("IN", input);
    if (baseRecords > 0) {
      std::vector<SourceRecord> base = makeRecords(baseRecords, 11);
      for (SourceRecord& r : base) r.deleted = false;
      writeDatabase("OUT", base);
    }
  }

  FakePlatform fake;
};

struct RunCase {
  const char* name;
  int baseRecords;  // records of OUT before the run; 0: the run creates OUT
  std::vector<std::string> words;
};

const std::vector<RunCase>& runCases() {
  static const std::vector<RunCase> cases = {
      {"whole copy into a new database", 0, {"IN", "OUT", "CRIA", "VER=0"}},
      // 126 records: the run's second record opens cross-reference block 2.
      {"append with a tag list", 126, {"IN", "OUT", "ANX", "VER=0", "TAG=10,20,30,40,50,60"}},
      {"append with a condition", 254, {"IN", "OUT", "ANX", "VER=0", "CND=[V12]:['a']@:"}},
  };
  return cases;
}

TEST_F(CrashSimulationTest, EveryStateAKillCanLeaveIsACommittedPrefixOfTheCopy) {
  const std::vector<SourceRecord> input = makeRecords(330, 7);
  for (const RunCase& c : runCases()) {
    SCOPED_TRACE(c.name);
    writeInputAndBase(input, c.baseRecords);
    const FileMap start = fake.files;
    fake.stores.clear();
    fake.grownAhead.clear();
    ASSERT_EQ(runCopy(c.words), 0);
    ASSERT_EQ(fake.grownAhead, std::set<std::string>{"OUT.MST"});
    const DatabaseView reference =
        support::checkWrittenDatabase(fake.files["OUT.MST"], fake.files["OUT.XRF"]);
    ASSERT_TRUE(reference.problems.empty()) << support::describeProblems(reference);
    ASSERT_GT(reference.nxtmfn - 1, c.baseRecords + 10);
    ASSERT_TRUE(reference.holes.empty());

    int states = 0;
    int tails = 0;
    std::set<int32_t> commits;
    int32_t lastNext = 0;
    support::forEachCutState(start, fake.stores, fake.grownAhead,
                             [&](const FileMap& files, const CutMoment& moment) {
                               // The first state that fails tells enough.
                               if (::testing::Test::HasFailure() || !databaseExists(files)) return;
                               ++states;
                               DatabaseView view;
                               expectCommittedPrefix(files, reference, moment.text(), &view);
                               ASSERT_GE(view.nxtmfn, lastNext) << moment.text();
                               lastNext = view.nxtmfn;
                               commits.insert(view.nxtmfn);
                               if (!view.tail.empty()) ++tails;
                             });
    EXPECT_EQ(lastNext, reference.nxtmfn);
    EXPECT_GT(states, 3 * (reference.nxtmfn - 1 - c.baseRecords));
    EXPECT_GE(tails, 1);
    // Commits within the run, not only at its end.
    EXPECT_GT(commits.size(), 3u);
  }
}

// At each store and flush of the run, the files as a power cut could leave
// them: the content of each at its last completed flush and any of the
// pages written since. The control record on the disk is always one whose
// records and pointers are on the disk too.
TEST_F(CrashSimulationTest, EveryStateAPowerCutCanLeaveIsACommittedPrefixOfTheCopy) {
  const std::vector<SourceRecord> input = makeRecords(330, 7);
  for (const RunCase& c : runCases()) {
    SCOPED_TRACE(c.name);
    fake.newFilesFlushed.clear();
    writeInputAndBase(input, c.baseRecords);
    const FileMap start = fake.files;
    fake.stores.clear();
    fake.newFilesFlushed.clear();
    ASSERT_EQ(runCopy(c.words), 0);
    if (c.baseRecords == 0) {
      EXPECT_EQ(fake.newFilesFlushed, (std::set<std::string>{"OUT.MST", "OUT.XRF"}));
    }
    const DatabaseView reference =
        support::checkWrittenDatabase(fake.files["OUT.MST"], fake.files["OUT.XRF"]);
    ASSERT_TRUE(reference.problems.empty()) << support::describeProblems(reference);

    int states = 0;
    std::set<int32_t> commits;
    support::forEachPowerCutState(start, fake.stores, {"OUT.MST", "OUT.XRF"}, 4, 99,
                                  [&](const FileMap& files, size_t moment) {
                                    if (::testing::Test::HasFatalFailure()) return;
                                    ++states;
                                    DatabaseView view;
                                    expectCommittedPrefix(
                                        files, reference,
                                        "after " + std::to_string(moment) + " stores", &view);
                                    commits.insert(view.nxtmfn);
                                  });
    EXPECT_GT(states, 4 * (reference.nxtmfn - 1 - c.baseRecords));
    EXPECT_GT(commits.size(), 3u);
    EXPECT_TRUE(commits.contains(reference.nxtmfn));
  }
}

// From states spread over a whole copy, left by kills (with reserved zero
// blocks behind the master file) and by power cuts, appending from the input
// MFN after the last record committed completes the copy byte for byte, over
// any uncommitted tail.
TEST_F(CrashSimulationTest, AnAppendAfterAKillOrAPowerCutCompletesTheCopy) {
  const std::vector<SourceRecord> input = makeRecords(200, 3);
  fake.files.clear();
  writeDatabase("IN", input);
  std::vector<int32_t> active;
  for (size_t i = 0; i < input.size(); ++i) {
    if (!input[i].deleted) active.push_back(static_cast<int32_t>(i + 1));
  }
  const FileMap start = fake.files;
  fake.stores.clear();
  ASSERT_EQ(runCopy({"IN", "OUT", "CRIA", "VER=0"}), 0);
  const DatabaseView reference =
      support::checkWrittenDatabase(fake.files["OUT.MST"], fake.files["OUT.XRF"]);
  ASSERT_TRUE(reference.problems.empty());

  const FileMap referenceFiles = fake.files;
  std::vector<FileMap> cuts;
  size_t seen = 0;
  support::forEachCutState(start, fake.stores, fake.grownAhead,
                           [&](const FileMap& files, const CutMoment&) {
                             if (databaseExists(files) && seen++ % 97 == 0) cuts.push_back(files);
                           });
  seen = 0;
  support::forEachPowerCutState(start, fake.stores, {"OUT.MST", "OUT.XRF"}, 1, 5,
                                [&](const FileMap& files, size_t) {
                                  if (seen++ % 89 == 0) cuts.push_back(files);
                                });
  ASSERT_GE(cuts.size(), 20u);
  for (size_t i = 0; i < cuts.size(); ++i) {
    SCOPED_TRACE("cut " + std::to_string(i));
    fake.files = cuts[i];
    // Reserved space: up to some zero blocks past the last one written.
    fake.files["OUT.MST"].resize(fake.files["OUT.MST"].size() + 512 * (i % 4), 0);
    const DatabaseView cut =
        support::checkCommittedDatabase(fake.files["OUT.MST"], fake.files["OUT.XRF"]);
    ASSERT_TRUE(cut.problems.empty()) << support::describeProblems(cut);
    const int32_t restart = cut.records.empty() ? 1 : active[cut.records.size() - 1] + 1;
    ASSERT_EQ(runCopy({"IN", "OUT", "ANX", "INI=" + std::to_string(restart), "VER=0"}), 0);
    const DatabaseView completed =
        support::checkWrittenDatabase(fake.files["OUT.MST"], fake.files["OUT.XRF"]);
    EXPECT_TRUE(completed.problems.empty()) << support::describeProblems(completed);
    EXPECT_TRUE(completed.holes.empty());
    support::expectSameRecords(completed, reference, "cut " + std::to_string(i));
    EXPECT_TRUE(fake.files["OUT.MST"] == referenceFiles.at("OUT.MST"));
    EXPECT_TRUE(fake.files["OUT.XRF"] == referenceFiles.at("OUT.XRF"));
  }
}

}  // namespace
}  // namespace trasbas
