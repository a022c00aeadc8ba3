// The built program's block traffic, from its block trace
// (TRASBAS_BLOCK_TRACE: every read call and every block stored into a
// mapping or the records gathered, or written) and strace for its seeks and flushes, checked by
// bench/io_check.pl: per copied record exactly the master blocks it spans
// and the cross-reference block of its MFN (a new cross-reference block
// first when the next MFN opens one), block 1 at the commits, no output block
// read again, each
// input block read once, no seeks, no fsync per record; both output files
// flushed to stable storage after their last write, before they are closed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/output_checks.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/skip.h"
#include "tests/support/traced_run.h"

namespace trasbas {
namespace {

namespace fs = std::filesystem;
using support::ProgramRun;
using support::ScratchDirectory;

constexpr const char* kStrace = "/usr/bin/strace";

// Whether the trace (strace -y) shows the file flushed to stable storage
// after its last write or size change and before its last close.
bool flushedBeforeClosed(const std::string& log, const std::string& path) {
  std::ifstream in(log);
  const std::string on = "<" + path + ">";
  const auto succeeded = [](const std::string& line) {
    return line.size() >= 3 && line.compare(line.size() - 3, 3, "= 0") == 0;
  };
  bool flushed = false;
  bool closedFlushed = false;
  // A flush that another thread's call interrupts in the trace ends on a
  // line of its own, "PID <... fsync resumed>) = 0", without the file.
  std::string pendingPid;
  for (std::string line; std::getline(in, line);) {
    const std::string pid = line.substr(0, line.find(' '));
    if (!pendingPid.empty() && pid == pendingPid &&
        line.find("sync resumed>") != std::string::npos) {
      flushed = succeeded(line);
      pendingPid.clear();
      continue;
    }
    if (line.find(on) == std::string::npos) continue;
    if (line.find(" pwrite64(") != std::string::npos ||
        line.find(" ftruncate(") != std::string::npos) {
      flushed = closedFlushed = false;
    }
    if (line.find(" fsync(") != std::string::npos ||
        line.find(" fdatasync(") != std::string::npos) {
      flushed = succeeded(line);
      if (line.find("<unfinished ...>") != std::string::npos) pendingPid = pid;
    }
    if (line.find(" close(") != std::string::npos) closedFlushed = flushed;
  }
  return closedFlushed;
}

TEST(BlockTrafficSystemTest, EachKindOfRunMeetsTheBlockTargets) {
  REQUIRE_OR_SKIP(::access(kStrace, X_OK) == 0, "strace is not installed");
  ScratchDirectory directory;
  const std::string dir = directory.prefix();
  support::generateDatabase(directory.path(), "IN", 1500, 11);
  // An output of the first 1000 input records, to append to.
  ASSERT_EQ(support::runProgram(TRASBAS_BINARY, {"IN", "BASE", "CRIA", "VER=0", "FIM=1000"},
                                directory.path())
                .exitCode,
            0);
  const std::string baseNext = std::to_string(support::readDatabaseFiles(dir, "BASE").nxtmfn);
  struct Case {
    const char* name;
    bool append;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"whole copy", false, {}},
      {"append", true, {}},
      {"tag list", false, {"TAG=10,24,69,70"}},
      {"condition", false, {"CND=[V24]:['A']@:"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir + "OUT.MST");
    fs::remove(dir + "OUT.XRF");
    if (c.append) {
      fs::copy_file(dir + "BASE.MST", dir + "OUT.MST");
      fs::copy_file(dir + "BASE.XRF", dir + "OUT.XRF");
    }
    const std::string noLeaks = support::tracedSanitizerOptions();
    fs::remove(dir + "blocks.log");
    std::vector<std::string> words = {
        "-f",           "-y",
        "-e",           "trace=lseek,fsync,fdatasync,msync,pwrite64,ftruncate,close",
        "-o",           dir + "io.log",
        "-E",           noLeaks,
        "-E",           "TRASBAS_BLOCK_TRACE=" + dir + "blocks.log",
        TRASBAS_BINARY, "IN",
        "OUT",          c.append ? "ANX" : "CRIA",
        "VER=0"};
    words.insert(words.end(), c.options.begin(), c.options.end());
    const ProgramRun traced = support::runProgram(kStrace, words, directory.path());
    ASSERT_EQ(traced.exitCode, 0) << traced.err;
    const ProgramRun check = support::runProgram(
        "/usr/bin/perl",
        {std::string(TRASBAS_SOURCE_DIR) + "/bench/io_check.pl", dir + "blocks.log", dir + "io.log",
         dir + "IN", dir + "OUT", c.append ? baseNext : "1"},
        directory.path());
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("target input-blocks-read-once met"), std::string::npos) << check.out;
    EXPECT_EQ(check.out.find("records 0\n"), std::string::npos) << check.out;
    for (const char* file : {"OUT.MST", "OUT.XRF"}) {
      EXPECT_TRUE(flushedBeforeClosed(dir + "io.log", dir + file)) << file;
    }
  }
}

}  // namespace
}  // namespace trasbas
