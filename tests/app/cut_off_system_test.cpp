// A copy run of some thousands of records killed with SIGKILL at many moments
// spread over the run: after every kill the output is a valid database that
// holds the records its control record commits, perhaps with an uncommitted
// tail after them, and an appending run that starts at the next input MFN
// completes it to the uninterrupted copy.
//
// The run is traced and killed right before one of its block writes, on a
// file system that cannot reserve space, where the program writes each block
// (traced_run.h); since the files change only by those writes, this stands
// for a kill at any moment since the write before. Stores into mappings and
// the gathered writes of the records are cut by the crash simulation
// (crash_simulation_test.cpp) and by kills at random moments and right before
// a gathered write (kill_system_test.cpp). The moments are spread evenly over
// all the writes, and include those that matter most: every write around the
// commit (the renumbered cross-reference blocks, then the control record)
// and around the first two new cross-reference blocks, which reach the file
// before any control record names an MFN in them.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/database_check.h"
#include "tests/support/output_checks.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/skip.h"
#include "tests/support/traced_run.h"
#include "tests/support/whole_file.h"

namespace trasbas {
namespace {

namespace fs = std::filesystem;
using support::DatabaseView;
using support::ScratchDirectory;
using support::TracedWrite;

constexpr int32_t kRecords = 3000;
constexpr int kSpreadKills = 32;

bool isFile(const TracedWrite& w, const std::string& path) {
  return fs::path(w.path).filename() == fs::path(path).filename();
}

// The moments to kill the copy at (1-based write numbers), and whether they
// hold those that matter most.
struct KillMoments {
  std::set<int> kills;
  bool commitMoment = false;  // a control record written after the first records
  int newBlocks = 0;          // new cross-reference blocks met
};

// The first two writes make the new database; every later one comes after a
// complete database exists.
KillMoments killMomentsOf(const std::vector<TracedWrite>& writes) {
  KillMoments moments;
  std::set<int>& kills = moments.kills;
  const int first = 3;
  const int last = static_cast<int>(writes.size());
  for (int i = 0; i < kSpreadKills; ++i) {
    kills.insert(first +
                 static_cast<int>(static_cast<int64_t>(last - first) * i / (kSpreadKills - 1)));
  }
  int64_t xrfEnd = 512;  // the cross-reference file's size so far
  for (int n = first; n <= last; ++n) {
    const TracedWrite& w = writes[static_cast<size_t>(n - 1)];
    // A control record stored by a commit, and the writes before it.
    if (isFile(w, "OUT.MST") && w.offset == 0 && n > first + 10) {
      for (int k = std::max(first, n - 4); k <= n; ++k) kills.insert(k);
      moments.commitMoment = true;
    }
    // A new cross-reference block. Around the first two, every write is a
    // moment.
    if (isFile(w, "OUT.XRF") && w.offset >= xrfEnd) {
      xrfEnd = w.offset + 512;
      if (++moments.newBlocks <= 2) {
        for (int k = std::max(first, n - 6); k <= std::min(last, n + 6); ++k) kills.insert(k);
      }
    }
  }
  return moments;
}

TEST(CutOffRunTest, EveryKillLeavesAValidDatabaseThatAnAppendCompletes) {
  REQUIRE_OR_SKIP(support::tracingAllowed(), "this machine does not let a test trace its children");
  ScratchDirectory directory;
  const std::string dir = directory.prefix();
  support::generateDatabase(directory.path(), "IN", kRecords, 20);
  const std::vector<uint8_t> inputMst = support::readFileBytes(dir + "IN.MST");
  const std::vector<uint8_t> inputXrf = support::readFileBytes(dir + "IN.XRF");
  const DatabaseView input = support::readDatabase(inputMst, inputXrf);
  const std::vector<int32_t> active = support::activeMfns(input);
  ASSERT_GT(active.size(), static_cast<size_t>(kRecords * 9 / 10));

  // The uninterrupted copy, traced to see every block write it makes.
  const support::TracedRun whole =
      support::recordWrites(TRASBAS_BINARY, {"IN", "OUT", "CRIA", "VER=0"}, directory.path());
  ASSERT_EQ(whole.exitCode, 0);
  fs::rename(dir + "OUT.MST", dir + "REF.MST");
  fs::rename(dir + "OUT.XRF", dir + "REF.XRF");
  const DatabaseView reference = support::checkWrittenDatabaseFiles(dir, "REF");
  ASSERT_TRUE(reference.problems.empty()) << support::describeProblems(reference);
  ASSERT_EQ(reference.records.size(), active.size());
  ASSERT_TRUE(reference.holes.empty());
  support::expectIndependentReaderAgrees(dir, "REF", reference, "the uninterrupted copy");
  const std::vector<TracedWrite>& writes = whole.writes;
  for (size_t i = 0; i < writes.size(); ++i) {
    const TracedWrite& w = writes[i];
    // The creation writes the new files beside the names they then take.
    const std::string name = fs::path(w.path).filename().string();
    const bool made = i < 2 && (name.starts_with(".OUT.MST.") || name.starts_with(".OUT.XRF."));
    ASSERT_TRUE(made || isFile(w, "OUT.MST") || isFile(w, "OUT.XRF")) << "a write to " << w.path;
    ASSERT_EQ(w.size, 512);
    ASSERT_EQ(w.offset % 512, 0);
  }

  // Kill moments (1-based write numbers).
  const KillMoments moments = killMomentsOf(writes);
  const std::set<int>& kills = moments.kills;
  const int last = static_cast<int>(writes.size());
  const bool newBlockMoment = moments.newBlocks >= 2;
  ASSERT_TRUE(moments.commitMoment && newBlockMoment) << "the run has no such moments";

  int tails = 0;
  for (const int n : kills) {
    const std::string what =
        "killed before write " + std::to_string(n) + " of " + std::to_string(last);
    SCOPED_TRACE(what);
    fs::remove(dir + "OUT.MST");
    fs::remove(dir + "OUT.XRF");
    const support::TracedRun cut = support::killBeforeWrite(
        TRASBAS_BINARY, {"IN", "OUT", "CRIA", "VER=0"}, directory.path(), writes, n);
    ASSERT_TRUE(cut.killed);

    // No MFN below NXTMFN lacks its pointer: the control record comes after
    // the pointers it counts.
    const DatabaseView output = support::checkCommittedDatabase(
        support::readFileBytes(dir + "OUT.MST"), support::readFileBytes(dir + "OUT.XRF"));
    support::expectPrefixOf(output, reference, {}, what);
    EXPECT_TRUE(output.holes.empty());
    if (!output.tail.empty()) ++tails;
    support::expectIndependentReaderAgrees(dir, "OUT", output, what);

    // Appending from the input MFN after the last record committed completes
    // the copy, over the tail, to the reference byte for byte.
    const int32_t restart = output.records.empty() ? 1 : active[output.records.size() - 1] + 1;
    ASSERT_EQ(support::runQuietly(TRASBAS_BINARY,
                                  {"IN", "OUT", "ANX", "INI=" + std::to_string(restart), "VER=0"},
                                  directory.path()),
              0);
    const DatabaseView completed = support::checkWrittenDatabaseFiles(dir, "OUT");
    EXPECT_TRUE(completed.problems.empty()) << support::describeProblems(completed);
    EXPECT_TRUE(completed.holes.empty());
    support::expectSameRecords(completed, reference, what);
    EXPECT_TRUE(support::readFileBytes(dir + "OUT.MST") == support::readFileBytes(dir + "REF.MST"));
    EXPECT_TRUE(support::readFileBytes(dir + "OUT.XRF") == support::readFileBytes(dir + "REF.XRF"));
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GE(kills.size(), 30u);
  EXPECT_GE(tails, 1);
  EXPECT_EQ(support::readFileBytes(dir + "IN.MST"), inputMst);
  EXPECT_EQ(support::readFileBytes(dir + "IN.XRF"), inputXrf);
}

}  // namespace
}  // namespace trasbas
