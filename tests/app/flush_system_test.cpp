// Both output files reach stable storage before the program lets go of
// them: traced with strace, every descriptor of an output file that the run
// wrote through (the creation's and the run's own) is flushed with fsync or
// fdatasync before it is closed, and after the master file is cut to its
// records. The stores themselves go into mappings and make no system call,
// so the flush at the close is what brings them to the disk.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/app/output_checks.h"
#include "tests/app/run_program.h"
#include "tests/support/database_check.h"
#include "tests/support/isis_reader.h"

namespace trasbas {
namespace {

using support::TemporaryDirectory;

std::string findStrace() {
  for (const char* path : {"/usr/bin/strace", "/bin/strace"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return "";
}

// One descriptor's life: how it was opened and what was done to it.
struct Life {
  std::string file;  // OUT.MST or OUT.XRF
  bool created = false;
  std::vector<std::string> calls;  // "fsync", "ftruncate", "close", in order
};

std::vector<Life> livesOfOutputFiles(const std::string& log) {
  std::ifstream in(log);
  const std::regex open(R"re(openat\(.*"(OUT\.(MST|XRF))", ([A-Z_|]+).*\) = (\d+)<)re");
  const std::regex call(R"re((fsync|fdatasync|msync|ftruncate|close)\((\d+)<[^>]*(OUT\.(MST|XRF))>)re");
  std::vector<Life> lives;
  std::map<int, size_t> open_;  // descriptor -> index in lives
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_search(line, m, open)) {
      lives.push_back(Life{m[1], m[3].str().find("O_CREAT") != std::string::npos, {}});
      open_[std::stoi(m[4])] = lives.size() - 1;
    } else if (std::regex_search(line, m, call)) {
      const auto at = open_.find(std::stoi(m[2]));
      if (at == open_.end()) continue;
      lives[at->second].calls.push_back(m[1] == "fdatasync" ? "fsync" : m[1].str());
      if (m[1] == "close") open_.erase(at);
    }
  }
  return lives;
}

TEST(FlushTest, EveryOutputFileWrittenIsFlushedBeforeItIsClosed) {
  const std::string strace = findStrace();
  if (strace.empty()) {
    if (support::runningUnderCi()) FAIL() << "strace is not installed";
    GTEST_SKIP() << "strace is not installed";
  }
  TemporaryDirectory directory;
  const std::string dir = directory.path() + "/";
  support::generateDatabase(directory.path(), "IN", 3000, 9);
  support::generateDatabase(directory.path(), "BASE", 200, 10);
  struct Case {
    const char* name;
    const char* mode;
    size_t lives;  // descriptors of output files written through
  } cases[] = {
      {"a new database", "CRIA", 4},  // made, then opened for the run
      {"an append", "ANX", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.mode) == "ANX") {
      std::filesystem::copy_file(dir + "BASE.MST", dir + "OUT.MST",
                                 std::filesystem::copy_options::overwrite_existing);
      std::filesystem::copy_file(dir + "BASE.XRF", dir + "OUT.XRF",
                                 std::filesystem::copy_options::overwrite_existing);
    }
    const support::ProgramRun run = support::runProgram(
        strace, {"-f", "-y", "-o", dir + "calls.log", "-e",
                 "trace=openat,fsync,fdatasync,msync,ftruncate,close", TRASBAS_BINARY, "IN", "OUT",
                 c.mode, "VER=0"},
        directory.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<Life> written;
    for (const Life& life : livesOfOutputFiles(dir + "calls.log")) {
      // The existence test before a creation opens the file and writes nothing.
      const bool probe = std::string(c.mode) == "CRIA" && !life.created && life.calls.size() == 1;
      if (!probe) written.push_back(life);
    }
    ASSERT_EQ(written.size(), c.lives);
    for (const Life& life : written) {
      SCOPED_TRACE(life.file + (life.created ? " (created)" : " (opened)"));
      ASSERT_GE(life.calls.size(), 2u);
      EXPECT_EQ(life.calls.back(), "close");
      EXPECT_EQ(life.calls[life.calls.size() - 2], "fsync");
    }
    const support::DatabaseView output = support::readDatabaseFiles(dir, "OUT");
    EXPECT_TRUE(output.problems.empty()) << support::describeProblems(output);
  }
}

}  // namespace
}  // namespace trasbas
