// The files as the program maps them: the output's master file grows ahead
// by reserved zeros while the run goes on and is cut to its records at the
// end; a page of the output or the input that cannot be had (here: the file
// was cut short behind the program's back) is a run-time error report, not
// a crash.
//
// The run is paused at its prompt by a key from a pipe, so the test looks at
// the files, or cuts one, while the program waits: nothing depends on timing.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/app/output_checks.h"
#include "tests/app/run_program.h"
#include "tests/support/database_check.h"

namespace trasbas {
namespace {

namespace fs = std::filesystem;
using support::TemporaryDirectory;

// The program with its standard input and output on pipes held by the test.
class PausedRun {
 public:
  PausedRun(const std::vector<std::string>& arguments, const std::string& directory) {
    int in[2];
    int output[2];
    int errors[2];
    if (::pipe(in) != 0 || ::pipe(output) != 0 || ::pipe(errors) != 0) {
      throw std::runtime_error("pipe");
    }
    std::vector<std::string> words = {TRASBAS_BINARY};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    child_ = ::fork();
    if (child_ == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(output[1], STDOUT_FILENO);
      ::dup2(errors[1], STDERR_FILENO);
      for (int fd : {in[0], in[1], output[0], output[1], errors[0], errors[1]}) ::close(fd);
      if (::chdir(directory.c_str()) != 0) ::_exit(126);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(output[1]);
    ::close(errors[1]);
    keys_ = in[1];
    out_ = output[0];
    err_ = errors[0];
  }
  ~PausedRun() {
    if (keys_ >= 0) ::close(keys_);
    ::close(out_);
    ::close(err_);
    if (child_ > 0) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
  }

  void type(const std::string& keys) {
    ASSERT_EQ(::write(keys_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // Reads standard output until it holds `text`; false at its end.
  bool waitForOutput(const std::string& text) {
    while (out.find(text) == std::string::npos) {
      char buffer[4096];
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) return false;
      out.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }
  // Closes the keys and waits for the end; the exit code, -1 for a signal.
  int finish() {
    ::close(keys_);
    keys_ = -1;
    waitForOutput("\x01");  // to the end of the output
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(err_, buffer, sizeof buffer)) > 0) err.append(buffer, static_cast<size_t>(n));
    int status = 0;
    ::waitpid(child_, &status, 0);
    child_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string out;
  std::string err;

 private:
  pid_t child_ = -1;
  int keys_ = -1;
  int out_ = -1;
  int err_ = -1;
};

class MappedOutputTest : public ::testing::Test {
 protected:
  MappedOutputTest() : dir(directory.path() + "/") {
    support::generateDatabase(directory.path(), "IN", 3000, 6);
  }
  TemporaryDirectory directory;
  const std::string dir;
};

TEST_F(MappedOutputTest, TheMasterFileGrowsAheadAndIsCutToItsRecordsAtTheEnd) {
  PausedRun run({"IN", "OUT", "CRIA", "VER=0"}, directory.path());
  run.type("x");  // pauses the run after its first MFN
  ASSERT_TRUE(run.waitForOutput("Continua"));
  const support::DatabaseView paused = support::checkWrittenDatabaseFiles(dir, "OUT");
  EXPECT_TRUE(paused.problems.empty()) << support::describeProblems(paused);
  EXPECT_EQ(paused.nxtmfn, 2);
  // Space reserved past the first record, all zeros.
  const std::vector<uint8_t> mst = support::wholeFile(dir + "OUT.MST");
  EXPECT_GT(mst.size(), 100u * 512);
  EXPECT_EQ(std::count(mst.begin() + 2 * 512, mst.end(), 0), static_cast<std::ptrdiff_t>(mst.size() - 2 * 512));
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
  PausedRun run({"IN", "OUT", "CRIA", "VER=0"}, directory.path());
  run.type("x");
  ASSERT_TRUE(run.waitForOutput("Continua"));
  // Behind the program's back: the master file loses everything.
  ASSERT_EQ(::truncate((dir + "OUT.MST").c_str(), 0), 0);
  run.type("s");
  EXPECT_EQ(run.finish(), 160);
  EXPECT_EQ(run.err,
            "Runtime error 160 at writeMasterBlock OUT.MST.\n"
            "trasbas: OUT.MST: Input/output error\n");
}

// The input is read through views of the file: a page of it that cannot
// be had is a read fault.
// The pages of an input cut meanwhile cannot be had: the report says that
// the file became shorter, with the size it had.
TEST_F(MappedOutputTest, AnInputPageThatCannotBeHadIsARunTimeErrorReport) {
  PausedRun run({"IN", "OUT", "CRIA", "VER=0"}, directory.path());
  run.type("x");
  ASSERT_TRUE(run.waitForOutput("Continua"));
  const std::string size = std::to_string(fs::file_size(dir + "IN.MST"));
  ASSERT_EQ(::truncate((dir + "IN.MST").c_str(), 0), 0);
  run.type("s");
  EXPECT_EQ(run.finish(), 100);
  EXPECT_EQ(run.err.rfind("Runtime error 100 at ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find(" IN.MST.\ntrasbas: IN.MST: the file became shorter while it was read: "
                         "it had " + size + " bytes, now 0\n"),
            std::string::npos)
      << run.err;
}

}  // namespace
}  // namespace trasbas
