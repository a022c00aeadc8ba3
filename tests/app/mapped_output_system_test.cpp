// The files as the program maps them: the output's master file grows ahead
// by reserved zeros while the run goes on and is cut to its records at the
// end; a page of the output or the input that cannot be had (here: the file
// was cut short behind the program's back) is a run-time error report, not
// a crash.
//
// The run is paused at its prompt by a key typed ahead, so the test looks at
// the files, or cuts one, while the program waits: nothing depends on timing.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/database_check.h"
#include "tests/support/output_checks.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/terminal_program.h"
#include "tests/support/whole_file.h"

namespace trasbas {
namespace {

namespace fs = std::filesystem;
using support::ScratchDirectory;

// The program with a key typed ahead on its terminal, which pauses the run
// after its first MFN; standard output and error on pipes.
support::TerminalLaunch pausedRun(const std::vector<std::string>& arguments,
                                  const std::string& directory) {
  return support::TerminalLaunch{arguments, directory, "x", false, false, {}};
}

class MappedOutputTest : public ::testing::Test {
 protected:
  MappedOutputTest() : dir(directory.prefix()) {
    support::generateDatabase(directory.path(), "IN", 3000, 6);
  }
  ScratchDirectory directory;
  const std::string dir;
};

TEST_F(MappedOutputTest, TheMasterFileGrowsAheadAndIsCutToItsRecordsAtTheEnd) {
  support::TerminalProgram run(pausedRun({"IN", "OUT", "CRIA", "VER=0"}, directory.path()));
  ASSERT_TRUE(run.waitForOutput("Continua"));
  const support::DatabaseView paused = support::checkWrittenDatabaseFiles(dir, "OUT");
  EXPECT_TRUE(paused.problems.empty()) << support::describeProblems(paused);
  EXPECT_EQ(paused.nxtmfn, 2);
  // Space reserved past the first record, all zeros.
  const std::vector<uint8_t> mst = support::readFileBytes(dir + "OUT.MST");
  EXPECT_GT(mst.size(), 100u * 512);
  EXPECT_EQ(std::count(mst.begin() + std::ptrdiff_t{2} * 512, mst.end(), 0),
            static_cast<std::ptrdiff_t>(mst.size() - size_t{2} * 512));
  // The cross-reference file holds its one block only.
  EXPECT_EQ(fs::file_size(dir + "OUT.XRF"), 512u);
  run.type("s");
  ASSERT_EQ(run.finish(), 0) << run.err;
  const support::DatabaseView output = support::checkWrittenDatabaseFiles(dir, "OUT");
  EXPECT_TRUE(output.problems.empty()) << support::describeProblems(output);
  // At the end the file stops with the last block a record was stored into.
  const uint64_t size = fs::file_size(dir + "OUT.MST");
  EXPECT_EQ(size % 512, 0u);
  EXPECT_GE(size / 512, static_cast<uint64_t>(output.nxtmfb));
  EXPECT_LE(size / 512, static_cast<uint64_t>(output.nxtmfb) + 1);
}

TEST_F(MappedOutputTest, AnOutputPageThatCannotBeHadIsARunTimeErrorReport) {
  support::TerminalProgram run(pausedRun({"IN", "OUT", "CRIA", "VER=0"}, directory.path()));
  ASSERT_TRUE(run.waitForOutput("Continua"));
  // Behind the program's back: the master file loses everything.
  ASSERT_EQ(::truncate((dir + "OUT.MST").c_str(), 0), 0);
  run.type("s");
  EXPECT_EQ(run.finish(), 160);
  EXPECT_EQ(run.err,
            "Runtime error 160 at writeMasterBlock OUT.MST.\n"
            "trasbas: OUT.MST: Input/output error\n"
            "trasbas: stopped after input MFN 1 (1 record written); to go on: trasbas IN OUT ANX "
            "INI=2 VER=0\n");
}

// The input is read through views of the file: a page of it that cannot
// be had is a read fault.
// The pages of an input cut meanwhile cannot be had: the report says that
// the file became shorter, with the size it had.
TEST_F(MappedOutputTest, AnInputPageThatCannotBeHadIsARunTimeErrorReport) {
  support::TerminalProgram run(pausedRun({"IN", "OUT", "CRIA", "VER=0"}, directory.path()));
  ASSERT_TRUE(run.waitForOutput("Continua"));
  const std::string size = std::to_string(fs::file_size(dir + "IN.MST"));
  ASSERT_EQ(::truncate((dir + "IN.MST").c_str(), 0), 0);
  run.type("s");
  EXPECT_EQ(run.finish(), 100);
  EXPECT_EQ(run.err.rfind("Runtime error 100 at ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find(" IN.MST.\ntrasbas: IN.MST: the file became shorter while it was read: "
                         "it had " +
                         size + " bytes, now 0\n"),
            std::string::npos)
      << run.err;
}

}  // namespace
}  // namespace trasbas
