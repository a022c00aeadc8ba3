// The built program in a hostile environment: started with standard
// descriptors closed, beside another run on the same databases, on files
// that are not regular files, and with an endless colour file. Each case
// either copies exactly what an ordinary run copies or changes nothing and
// says why; none hangs.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/app/database_files.h"
#include "tests/app/output_checks.h"
#include "tests/app/run_program.h"
#include "tests/support/database_check.h"

namespace trasbas {
namespace {

namespace fs = std::filesystem;
using support::Bytes;
using support::ProgramRun;
using support::TemporaryDirectory;

// A run that has not ended after this long hangs; it is killed and fails.
constexpr auto kHangLimit = std::chrono::seconds(30);

// The exit code of a run that finds a database in use by another run.
constexpr int kExitInUse = 9;

// How the program is started.
struct Launch {
  std::vector<std::string> arguments;
  std::vector<int> closed;  // descriptors among 0, 1 and 2 the program starts without
  std::string input;        // standard input: a pipe holding these bytes, or /dev/null
};

// Starts the program in `directory`, collects standard output and error
// (unless closed) and waits for its end; a run past kHangLimit is killed and
// reported with exit code -1 and "hung" in `err`.
ProgramRun launch(const Launch& how, const std::string& directory) {
  int outPipe[2];
  int errPipe[2];
  int inPipe[2] = {-1, -1};
  if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0 || ::pipe(inPipe) != 0) {
    throw std::runtime_error("pipe");
  }
  if (::write(inPipe[1], how.input.data(), how.input.size()) !=
      static_cast<ssize_t>(how.input.size())) {
    throw std::runtime_error("write");
  }
  ::close(inPipe[1]);
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    const int in = how.input.empty() ? ::open("/dev/null", O_RDONLY) : inPipe[0];
    ::dup2(in, STDIN_FILENO);
    ::dup2(outPipe[1], STDOUT_FILENO);
    ::dup2(errPipe[1], STDERR_FILENO);
    for (int fd : {in, inPipe[0], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) {
      if (fd > STDERR_FILENO) ::close(fd);
    }
    for (int fd : how.closed) ::close(fd);
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv{const_cast<char*>(TRASBAS_BINARY)};
    for (const std::string& a : how.arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(TRASBAS_BINARY, argv.data());
    ::_exit(127);
  }
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  ProgramRun run;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
  bool hung = false;
  for (int open = 2; open > 0;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      hung = true;
      ::kill(child, SIGKILL);
      break;
    }
    if (::poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& p : fds) {
    if (p.fd >= 0) ::close(p.fd);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  if (hung) {
    run.err += "hung";
  } else if (WIFEXITED(status)) {
    run.exitCode = WEXITSTATUS(status);
  }
  return run;
}

// The program running beside the test, its standard input a pipe the test
// writes keys into, its standard output read until a text appears.
class RunningProgram {
 public:
  RunningProgram(const std::vector<std::string>& arguments, const std::string& directory) {
    int in[2];
    int out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
      if (::chdir(directory.c_str()) != 0) ::_exit(126);
      std::vector<char*> argv{const_cast<char*>(TRASBAS_BINARY)};
      for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(TRASBAS_BINARY, argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    keys_ = in[1];
    output_ = out[0];
  }
  ~RunningProgram() {
    if (keys_ >= 0) ::close(keys_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    ::close(output_);
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  void type(const std::string& keys) {
    ASSERT_EQ(::write(keys_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // Reads the output until it holds the text; false when the output ended
  // or kHangLimit passed first.
  bool waitForOutput(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
    while (output.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{output_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buffer[4096];
      const ssize_t n = ::read(output_, buffer, sizeof buffer);
      if (n <= 0) return false;
      output.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }
  void readToEnd() {
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(output_, buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(n));
  }
  // Ends the keys and waits for the program's exit code (-1 after a signal).
  int finish() {
    ::close(keys_);
    keys_ = -1;
    readToEnd();
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string output;

 private:
  pid_t pid_ = -1;
  int keys_ = -1;
  int output_ = -1;
};

// An open file description of the test holding an advisory lock on a whole
// file, as another run would; released when the object goes.
class HeldLock {
 public:
  HeldLock(const std::string& path, bool exclusive) {
    fd_ = ::open(path.c_str(), (exclusive ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("open " + path);
    struct flock lock {};
    lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd_, F_OFD_SETLK, &lock) != 0) throw std::runtime_error("lock " + path);
  }
  ~HeldLock() { ::close(fd_); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  int fd_ = -1;
};

// The lock that some other open file description holds on the file: F_WRLCK,
// F_RDLCK, or F_UNLCK for none.
int lockHeldOn(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  const int result = ::fcntl(fd, F_OFD_GETLK, &probe);
  ::close(fd);
  return result == 0 ? probe.l_type : -1;
}

class EnvironmentTest : public ::testing::Test {
 protected:
  EnvironmentTest() : dir(directory.path() + "/") {
    support::generateDatabase(directory.path(), "IN", 200, 7);
    const ProgramRun r = run({"IN", "REF", "CRIA", "VER=0"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    referenceMst = support::readFileBytes(dir + "REF.MST");
    referenceXrf = support::readFileBytes(dir + "REF.XRF");
  }

  ProgramRun run(const std::vector<std::string>& arguments, const std::string& input = "") const {
    return launch(Launch{arguments, {}, input}, directory.path());
  }

  // Every file of the directory with its bytes ("/" for a directory, "|"
  // for anything else that is not a regular file).
  std::map<std::string, Bytes> snapshot() const {
    std::map<std::string, Bytes> files;
    for (const auto& entry : fs::directory_iterator(directory.path())) {
      Bytes content = {'|'};
      if (entry.is_directory()) content = {'/'};
      if (entry.is_regular_file()) content = support::readFileBytes(entry.path().string());
      files[entry.path().filename().string()] = content;
    }
    return files;
  }

  // The first `mfns` records of the reference copy as OUT, made by an
  // ordinary run.
  void makePartialOutput(int mfns) const {
    const ProgramRun r = run({"IN", "OUT", "CRIA", "VER=0", "FIM=" + std::to_string(mfns)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  void expectReferenceCopy(const std::string& base, const std::string& what) const {
    support::expectFiles(dir + base, referenceMst, referenceXrf, what);
  }

  TemporaryDirectory directory;
  const std::string dir;
  Bytes referenceMst;
  Bytes referenceXrf;
};

// ---- Closed standard descriptors.

TEST_F(EnvironmentTest, ClosedStandardDescriptorsNeverReachADatabaseFile) {
  struct Case {
    std::vector<int> closed;
    bool append;  // ANX onto the first 100 MFNs, else CRIA
    const char* what;
  };
  const Case cases[] = {
      {{0}, false, "standard input closed"},
      {{1}, false, "standard output closed"},
      {{2}, true, "standard error closed"},
      {{0, 1, 2}, true, "all three closed"},
      {{0, 2}, false, "input and error closed"},
  };
  for (const Case& c : cases) {
    fs::remove(dir + "OUT.MST");
    fs::remove(dir + "OUT.XRF");
    std::vector<std::string> arguments = {"IN", "OUT", "CRIA", "VER=0"};
    if (c.append) {
      makePartialOutput(100);
      arguments = {"IN", "OUT", "ANX", "VER=0", "INI=101"};
    }
    const ProgramRun r = launch(Launch{arguments, c.closed, ""}, directory.path());
    EXPECT_EQ(r.exitCode, 0) << c.what << ": " << r.err;
    const bool outputOpen = std::find(c.closed.begin(), c.closed.end(), 1) == c.closed.end();
    EXPECT_EQ(r.out, outputOpen ? "OK" : "") << c.what;
    EXPECT_EQ(r.err, "") << c.what;
    expectReferenceCopy("OUT", c.what);
  }
}

// ---- Two runs at once.

// Each run holds an advisory lock for its whole length: exclusive on the
// output's master file, shared on the input's. A run that finds a lock in
// its way changes nothing.
TEST_F(EnvironmentTest, ALockHeldByAnotherRunRefusesTheRunAndChangesNothing) {
  struct Case {
    const char* locked;
    bool exclusive;
    std::vector<std::string> arguments;
    const char* what;
  };
  const Case cases[] = {
      {"OUT.MST", true, {"IN", "OUT", "ANX", "VER=0"}, "appending onto an output being written"},
      {"OUT.MST", false, {"IN", "OUT", "ANX", "VER=0"}, "appending onto an output being read"},
      {"OUT.MST", true, {"IN", "OUT", "CRIA", "VER=0"}, "creating over an output being written"},
      {"OUT.MST", false, {"IN", "OUT", "CRIA", "VER=0"}, "creating over an output being read"},
      {"IN.MST", true, {"IN", "NEW", "CRIA", "VER=0"}, "reading an input being written"},
      {"IN.MST", true, {"IN", "OUT", "ANX", "VER=0"}, "appending from an input being written"},
      {"OUT.MST", false, {"OUT", "OUT", "ANX", "VER=0"}, "appending a database being read onto itself"},
  };
  makePartialOutput(100);
  for (const Case& c : cases) {
    const std::map<std::string, Bytes> before = snapshot();
    const HeldLock lock(dir + c.locked, c.exclusive);
    const ProgramRun r = run(c.arguments);
    EXPECT_EQ(r.exitCode, kExitInUse) << c.what << ": " << r.err;
    EXPECT_EQ(r.err, std::string("trasbas: ") + c.locked +
                         ": another run is using this file; nothing was changed\n")
        << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_TRUE(snapshot() == before) << c.what;
  }
}

TEST_F(EnvironmentTest, RunsThatOnlyReadADatabaseShareIt) {
  const HeldLock reader(dir + "IN.MST", false);
  const ProgramRun r = run({"IN", "OUT", "CRIA", "VER=0"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  expectReferenceCopy("OUT", "beside another reader");
}

// A real second run while the first one waits at its pause prompt, then
// the first one goes on to the end of its copy.
TEST_F(EnvironmentTest, ASecondRunOnTheSameOutputIsRefusedWhileTheFirstGoesOn) {
  makePartialOutput(100);
  RunningProgram first({"IN", "OUT", "ANX", "VER=0", "INI=101"}, directory.path());
  first.type("k");
  ASSERT_TRUE(first.waitForOutput("Continua... <s,n> ")) << first.output;
  EXPECT_EQ(lockHeldOn(dir + "OUT.MST"), F_WRLCK);
  EXPECT_EQ(lockHeldOn(dir + "IN.MST"), F_RDLCK);
  const std::map<std::string, Bytes> during = snapshot();
  struct Case {
    std::vector<std::string> arguments;
    const char* busy;
  };
  const Case cases[] = {
      {{"IN", "OUT", "ANX", "VER=0"}, "OUT.MST"},
      {{"IN", "OUT", "CRIA", "VER=0"}, "OUT.MST"},
      {{"OUT", "OTHER", "CRIA", "VER=0"}, "OUT.MST"},
  };
  for (const Case& c : cases) {
    const ProgramRun second = run(c.arguments);
    EXPECT_EQ(second.exitCode, kExitInUse) << second.err;
    EXPECT_NE(second.err.find(std::string("trasbas: ") + c.busy + ": another run"),
              std::string::npos)
        << second.err;
  }
  EXPECT_TRUE(snapshot() == during);
  // Reading the first run's input beside it is allowed.
  EXPECT_EQ(run({"IN", "COPY", "CRIA", "VER=0"}).exitCode, 0);
  first.type("s");
  EXPECT_EQ(first.finish(), 0) << first.output;
  expectReferenceCopy("OUT", "the first run");
  EXPECT_EQ(lockHeldOn(dir + "OUT.MST"), F_UNLCK);
}

// A database appended onto itself takes one lock, the exclusive one.
TEST_F(EnvironmentTest, AppendingADatabaseOntoItselfStillWorks) {
  const ProgramRun r = run({"REF", "REF", "ANX", "VER=0"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const support::DatabaseView doubled = support::checkWrittenDatabaseFiles(dir, "REF");
  EXPECT_TRUE(doubled.problems.empty()) << support::describeProblems(doubled);
  EXPECT_EQ(doubled.activeRecords().size(), 2 * 195u);
}

}  // namespace
}  // namespace trasbas
