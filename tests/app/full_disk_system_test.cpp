// A copy run whose output does not fit: on a small file system (a tmpfs
// mounted in a private mount namespace, where the machine allows it) and
// under a file-size limit (the write then fails with EFBIG, since the
// program ignores SIGXFSZ). The run ends with run-time error 101, and the
// output holds every record written before the failure, valid.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/database_check.h"
#include "tests/support/output_checks.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/skip.h"
#include "tests/support/whole_file.h"

namespace trasbas {
namespace {

namespace fs = std::filesystem;
using support::DatabaseView;
using support::ProgramRun;
using support::RecordView;
using support::ScratchDirectory;

constexpr int64_t kLimitBytes = int64_t{100} * 512;

std::string findProgram(const std::string& name) {
  for (const char* dir : {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/"}) {
    std::string path = dir + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

class FullDiskTest : public ::testing::Test {
 protected:
  FullDiskTest() : dir(directory.prefix()) {
    support::generateDatabase(directory.path(), "IN", 400, 3);
    fs::create_directory(dir + "disk");
    fs::create_directory(dir + "saved");
    const ProgramRun r =
        support::runProgram(TRASBAS_BINARY, {"IN", "REF", "CRIA", "VER=0"}, directory.path());
    EXPECT_EQ(r.exitCode, 0);
    reference = support::checkWrittenDatabaseFiles(dir, "REF");
    EXPECT_TRUE(reference.problems.empty()) << support::describeProblems(reference);
    EXPECT_GT(support::readFileBytes(dir + "REF.MST").size(), static_cast<size_t>(2 * kLimitBytes));
  }

  // The run failed with 101 after writing some records, which are those of
  // the uninterrupted copy, valid and readable.
  DatabaseView expectFailedRunKeptItsRecords(const ProgramRun& run, const std::string& outDir,
                                             const std::string& what) {
    EXPECT_EQ(run.exitCode, 101) << what << ": " << run.err;
    EXPECT_EQ(run.err.rfind("Runtime error 101 at write", 0), 0u) << what << ": " << run.err;
    EXPECT_EQ(run.out.find("OK"), std::string::npos) << what;
    DatabaseView output = support::checkWrittenDatabaseFiles(outDir, "OUT");
    support::expectPrefixOf(output, reference, {}, what);
    EXPECT_GE(output.records.size(), 10u) << what;
    EXPECT_LT(output.records.size(), reference.records.size()) << what;
    support::expectIndependentReaderAgrees(outDir, "OUT", output, what);
    return output;
  }

  ScratchDirectory directory;
  const std::string dir;
  DatabaseView reference;
};

// The limit stops the first record that needs a master block beyond it:
// every record before it is there.
TEST_F(FullDiskTest, AFileSizeLimitEndsTheRunWithError101) {
  const std::string prlimit = findProgram("prlimit");
  REQUIRE_OR_SKIP(!prlimit.empty(), "prlimit is not installed");
  const ProgramRun run = support::runProgram(prlimit,
                                             {"--fsize=" + std::to_string(kLimitBytes), "--",
                                              TRASBAS_BINARY, "IN", "OUT", "CRIA", "VER=1"},
                                             directory.path());
  const DatabaseView output = expectFailedRunKeptItsRecords(run, dir, "file-size limit");
  EXPECT_EQ(support::readFileBytes(dir + "OUT.MST").size(), static_cast<size_t>(kLimitBytes));
  // The run stopped before the input record of the first output MFN it
  // could not write, and names the command that goes on from it.
  const int32_t written = output.nxtmfn - 1;
  const std::vector<int32_t> active = support::activeMfns(support::readDatabaseFiles(dir, "IN"));
  ASSERT_LT(static_cast<size_t>(written), active.size());
  const int32_t firstNotWritten = active[static_cast<size_t>(written)];
  EXPECT_EQ(run.err,
            "Runtime error 101 at writeMasterBlock OUT.MST.\ntrasbas: OUT.MST: File too large\n"
            "trasbas: stopped after input MFN " +
                std::to_string(firstNotWritten - 1) + " (" + std::to_string(written) +
                " records written); to go on: " + TRASBAS_BINARY +
                " IN OUT ANX INI=" + std::to_string(firstNotWritten) + " VER=1\n");
  // Without the limit, that command completes the copy to the uninterrupted
  // run's bytes.
  const ProgramRun goOn = support::runGoOnCommand(support::goOnCommand(run.err), directory.path());
  EXPECT_EQ(goOn.exitCode, 0) << goOn.err;
  EXPECT_EQ(goOn.err, "");
  EXPECT_TRUE(support::readFileBytes(dir + "OUT.MST") == support::readFileBytes(dir + "REF.MST"));
  EXPECT_TRUE(support::readFileBytes(dir + "OUT.XRF") == support::readFileBytes(dir + "REF.XRF"));
  // A progress line for every record written, none for the one that failed.
  EXPECT_NE(run.out.find("### " + std::to_string(written) + ", "), std::string::npos);
  EXPECT_EQ(run.out.find("### " + std::to_string(written + 1) + ", "), std::string::npos);

  // The first record left out needs a block past the limit: the one its
  // last byte falls in, or the next when the byte after it is stored there
  // too (which happens unless the next record begins in a later block and
  // that byte would land on positions 501 to 511).
  const RecordView* missing = reference.record(written + 1);
  ASSERT_NE(missing, nullptr);
  const RecordView* after = reference.record(written + 2);
  const support::Place next =
      after != nullptr ? after->place : support::Place{reference.nxtmfb, reference.nxtmfp};
  const int64_t end = static_cast<int64_t>(support::offsetOf(missing->place)) + missing->length();
  const int64_t w = end % 512 + 1;
  const bool byteAfterStored = !(next.position == 1 && w >= 501 && w <= 511);
  const int64_t lastBlock = byteAfterStored ? end / 512 + 1 : (end - 1) / 512 + 1;
  EXPECT_GT(lastBlock * 512, kLimitBytes);
}

TEST_F(FullDiskTest, ASmallFileSystemEndsTheRunWithError101) {
  // A tmpfs of 64 KiB mounted over disk/ in a mount namespace of its own;
  // the output is saved out of it before the namespace goes.
  const std::string unshare = findProgram("unshare");
  const std::string mount = "mount -t tmpfs -o size=64k tmpfs disk";
  if (unshare.empty() ||
      support::runProgram(unshare, {"-m", "sh", "-c", mount}, directory.path()).exitCode != 0) {
    GTEST_SKIP() << "this machine does not let the test mount a small file system";
  }
  const std::string script = mount +
                             " && \"$0\" IN disk/OUT CRIA VER=0; code=$?;"
                             " cp disk/OUT.MST disk/OUT.XRF saved/ && exit $code";
  const ProgramRun run =
      support::runProgram(unshare, {"-m", "sh", "-c", script, TRASBAS_BINARY}, directory.path());
  const DatabaseView output =
      expectFailedRunKeptItsRecords(run, dir + "saved/", "small file system");
  // The command that goes on names the path as given and the MFN after the
  // last input record dealt with, whose copy the output holds last.
  const std::string command = support::goOnCommand(run.err);
  const std::vector<int32_t> active = support::activeMfns(support::readDatabaseFiles(dir, "IN"));
  ASSERT_LT(output.records.size(), active.size());
  // The program was run by its path, and the command names it so.
  EXPECT_EQ(command, std::string(TRASBAS_BINARY) + " IN disk/OUT ANX INI=" +
                         std::to_string(active[output.records.size()]) + " VER=0")
      << run.err;
}

}  // namespace
}  // namespace trasbas
