// A copy run cut off before each one of its writes, on the fake platform: a
// failed write leaves the files as a kill right before it would, and then
// the run's end commits what it wrote whole. Every cut leaves a valid
// database holding a prefix of the uninterrupted copy, perhaps with an
// uncommitted tail after it, and an appending run from the next input MFN
// completes it; a cut before the new database's first record leaves a pair
// that an appending run refuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/copy_run.h"
#include "engine/check.h"
#include "engine/database.h"
#include "platform/fake_platform.h"
#include "screen/screen.h"
#include "tests/support/database_check.h"
#include "tests/support/db_builder.h"
#include "tests/support/keys_from_poll.h"
#include "tests/support/output_checks.h"

namespace trasbas {
namespace {

using support::CraftedRecord;
using support::DatabaseView;
using support::DbBuilder;
using support::KeysFromPoll;

// 300 input records of many lengths (some over a block, one of 6000 bytes),
// every 23rd logically deleted: 287 are copied, so the output's MFNs cross
// the cross-reference boundaries after 127 and 254.
DbBuilder inputDatabase() {
  DbBuilder db;
  for (int32_t mfn = 1; mfn <= 300; ++mfn) {
    CraftedRecord r{mfn,
                    {{static_cast<int16_t>(mfn % 7 + 1),
                      std::string(mfn * 53 % 700 + 1, static_cast<char>('a' + mfn % 26))},
                     {3, std::string(mfn % 4, 'z')}}};
    if (mfn == 150) r.fields.push_back({9, std::string(6000, 'w')});
    r.fields.erase(std::remove_if(r.fields.begin(), r.fields.end(),
                                  [](const auto& f) { return f.data.empty(); }),
                   r.fields.end());
    if (mfn % 23 == 0) r.status = 1;
    db.appendRecord(r, 1024);
  }
  return db;
}

int run(const std::vector<std::string>& words) {
  return exitCodeOf([&] { return runMainBlock(words); });
}

// The words after "trasbas" of the command that the run's last error line
// names after "to go on: "; empty when there is no such line.
std::vector<std::string> goOnWords(const std::vector<std::string>& errors) {
  const std::string marker = "; to go on: trasbas ";
  if (errors.empty()) return {};
  const size_t at = errors.back().find(marker);
  if (at == std::string::npos) return {};
  std::vector<std::string> words;
  std::string rest = errors.back().substr(at + marker.size()) + " ";
  for (size_t space = rest.find(' '); space != std::string::npos; space = rest.find(' ')) {
    words.push_back(rest.substr(0, space));
    rest.erase(0, space + 1);
  }
  return words;
}

int writesLogged(const FakePlatform& fake) {
  return static_cast<int>(std::count_if(fake.fileLog.begin(), fake.fileLog.end(),
                                        [](const auto& l) { return l.rfind("write ", 0) == 0; }));
}

TEST(CutOffTest, EveryWriteOfARunIsACutThatLeavesAValidDatabase) {
  FakePlatform fake;
  fake.install();
  const DbBuilder input = inputDatabase();
  const auto fresh = [&] {
    fake.files.clear();
    fake.errors.clear();
    fake.fileLog.clear();
    input.install(fake, "IN");
  };
  const std::vector<std::string> create = {"IN", "OUT", "CRIA", "VER=0"};

  fresh();
  ASSERT_EQ(run(create), 0);
  const int writes = writesLogged(fake);
  const std::vector<uint8_t> referenceMst = fake.files["OUT.MST"];
  const std::vector<uint8_t> referenceXrf = fake.files["OUT.XRF"];
  const DatabaseView reference =
      support::checkWrittenDatabase(fake.files["OUT.MST"], fake.files["OUT.XRF"]);
  ASSERT_TRUE(reference.problems.empty()) << support::describeProblems(reference);
  ASSERT_TRUE(reference.holes.empty());
  ASSERT_GE(reference.records.size(), 255u);
  ASSERT_GE(reference.xrfBlocks, 3);
  const std::vector<int32_t> active =
      support::activeMfns(support::readDatabase(input.mstBytes(), input.xrfBytes()));
  ASSERT_EQ(active.size(), reference.records.size());

  int tails = 0;
  int refused = 0;
  for (int n = 1; n <= writes; ++n) {
    const std::string what =
        "cut before write " + std::to_string(n) + " of " + std::to_string(writes);
    SCOPED_TRACE(what);
    fresh();
    fake.failNthWrite(n);
    ASSERT_EQ(run(create), kErrorShortWrite);
    const std::vector<uint8_t> mst = fake.files["OUT.MST"];
    const std::vector<uint8_t> xrf = fake.files["OUT.XRF"];

    if (mst.empty() || xrf.empty()) {
      // Cut while the two files were made: appending is refused and changes
      // nothing.
      fake.errors.clear();
      EXPECT_EQ(run({"IN", "OUT", "ANX", "VER=0"}), kExitOutputInconsistent);
      ASSERT_EQ(fake.errors.size(), 1u);
      EXPECT_NE(fake.errors[0].find(mst.empty() ? "OUT.MST" : "OUT.XRF"), std::string::npos)
          << fake.errors[0];
      EXPECT_EQ(fake.files["OUT.MST"], mst);
      EXPECT_EQ(fake.files["OUT.XRF"], xrf);
      ++refused;
      continue;
    }

    const DatabaseView cut = support::checkCommittedDatabase(mst, xrf);
    // The control record comes after the pointers it counts: no MFN below
    // NXTMFN lacks its pointer.
    support::expectPrefixOf(cut, reference, {}, what);
    if (::testing::Test::HasFailure()) return;  // the first bad cut tells enough
    if (!cut.tail.empty()) ++tails;

    // Appending from the input MFN after the last record that reads back
    // completes the copy, over the tail. A run that committed a record
    // names the command itself: from the input MFN of the record it was
    // writing, the deleted ones before it dealt with.
    const int32_t restart = cut.records.empty() ? 1 : active[cut.records.size() - 1] + 1;
    std::vector<std::string> goOn = {"IN", "OUT", "ANX", "INI=" + std::to_string(restart), "VER=0"};
    if (cut.records.empty()) {
      EXPECT_EQ(goOnWords(fake.errors), std::vector<std::string>{});
    } else {
      const int32_t next = active[cut.records.size()];
      EXPECT_EQ(fake.errors.back(), "trasbas: stopped after input MFN " + std::to_string(next - 1) +
                                        " (" + std::to_string(cut.records.size()) +
                                        (cut.records.size() == 1 ? " record" : " records") +
                                        " written); to go on: trasbas IN OUT ANX INI=" +
                                        std::to_string(next) + " VER=0");
      goOn = goOnWords(fake.errors);
    }
    ASSERT_EQ(run(goOn), 0);
    const DatabaseView completed =
        support::checkWrittenDatabase(fake.files["OUT.MST"], fake.files["OUT.XRF"]);
    ASSERT_TRUE(completed.problems.empty()) << support::describeProblems(completed);
    EXPECT_TRUE(completed.holes.empty());
    support::expectSameRecords(completed, reference, what);
    if (::testing::Test::HasFailure()) return;
    // The files are the uninterrupted copy's, byte for byte.
    EXPECT_TRUE(fake.files["OUT.MST"] == referenceMst);
    EXPECT_TRUE(fake.files["OUT.XRF"] == referenceXrf);
  }
  EXPECT_EQ(refused, 2);  // the master file's block, then the cross-reference file's
  EXPECT_GE(tails, 1);
}

// A run stopped at the pause prompt (N, X, or H and the credits screen)
// ends with the line that names where it stopped and the command that goes
// on; that command, run next, completes the copy byte for byte, options and
// all. The stop lands after a deleted input record, so that the next input
// MFN is not the one after the last copied.
TEST(CutOffTest, TheCommandNamedAtAStopCompletesTheCopy) {
  const DbBuilder input = inputDatabase();
  struct Case {
    std::string answer;
    int pausedAfter;  // the input MFN after which the run pauses (46, 92: deleted)
    std::vector<std::string> options;
    std::string goOn;  // the command's options after INI=
    std::string dash;  // its dash options, after ANX
  } cases[] = {
      {"n",
       46,
       {"INI=3", "VER=0", "TAG=1,3,9", "CND=[V3]=[T0]@#"},
       " VER=0 TAG=1,3,9 'CND=[V3]=[T0]@#'",
       ""},
      // Four words of options and no INI=: VER= makes room for it.
      {"X",
       46,
       {"VER=5", "FIM=280", "TAG=1,3,9", "CND=[V3]=[T0]@#"},
       " FIM=280 TAG=1,3,9 'CND=[V3]=[T0]@#'",
       ""},
      {"h", 92, {"VER=-10", "FIM=280"}, " VER=-10 FIM=280", ""},
      // A dash option is not among the four and goes on with the run.
      {"n",
       46,
       {"VER=5", "--codepage=CP850", "FIM=280", "TAG=1,3,9", "CND=[V3]=[T0]@#"},
       " FIM=280 TAG=1,3,9 'CND=[V3]=[T0]@#'",
       " --codepage=CP850"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    std::vector<std::string> create = {"IN", "OUT", "CRIA"};
    create.insert(create.end(), c.options.begin(), c.options.end());
    std::vector<uint8_t> referenceMst;
    std::vector<uint8_t> referenceXrf;
    {
      FakePlatform fake;
      fake.install();
      input.install(fake, "IN");
      ASSERT_EQ(run(create), 0);
      referenceMst = fake.files["OUT.MST"];
      referenceXrf = fake.files["OUT.XRF"];
    }
    KeysFromPoll fake;
    fake.install();
    input.install(fake, "IN");
    fake.firstPoll = c.pausedAfter - (c.options[0] == "INI=3" ? 2 : 0);
    fake.keys = {'k', static_cast<uint8_t>(c.answer[0])};
    ASSERT_EQ(run(create), 0);
    const DatabaseView stopped =
        support::checkWrittenDatabase(fake.files["OUT.MST"], fake.files["OUT.XRF"]);
    ASSERT_TRUE(stopped.problems.empty()) << support::describeProblems(stopped);
    const int32_t written = stopped.nxtmfn - 1;
    ASSERT_GT(written, 0);
    ASSERT_FALSE(fake.errors.empty());
    EXPECT_EQ(fake.errors.back(),
              "trasbas: stopped after input MFN " + std::to_string(c.pausedAfter) + " (" +
                  std::to_string(written) + " records written); to go on: " + "trasbas IN OUT ANX" +
                  c.dash + " INI=" + std::to_string(c.pausedAfter + 1) + c.goOn);
    // The shell's quotes of the condition are the test's to take off.
    std::vector<std::string> goOn = goOnWords(fake.errors);
    for (std::string& w : goOn) {
      if (w.size() > 1 && w.front() == '\'' && w.back() == '\'') w = w.substr(1, w.size() - 2);
    }
    fake.errors.clear();
    ASSERT_EQ(run(goOn), 0);
    EXPECT_EQ(goOnWords(fake.errors), std::vector<std::string>{});
    EXPECT_TRUE(fake.files["OUT.MST"] == referenceMst);
    EXPECT_TRUE(fake.files["OUT.XRF"] == referenceXrf);
  }
}

}  // namespace
}  // namespace trasbas
