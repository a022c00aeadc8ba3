// A large copy run killed with SIGKILL at random moments: the program's
// writes of the records and its stores into mappings of the output files are
// in the page cache the moment they are made, so each kill leaves exactly
// what those made before it (records still gathered for a write are lost,
// their pointers perhaps not). After
// every kill the output is a valid database holding the prefix of the
// uninterrupted copy that its control record commits, every MFN below
// NXTMFN with its pointer; past it lies at most the uncommitted tail (the
// batch being flushed and the one being written, and then zeros: space
// reserved ahead), and an appending run from the next input MFN completes
// the copy byte for byte.
//
// The moments are drawn at random within the time an uninterrupted run
// takes; the seed is printed, so that a failure can be repeated. The checks
// do not depend on when the kill came. The one moment a random kill seldom
// meets, right after a new cross-reference block is written, is also cut
// exactly, on a traced run.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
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

constexpr int32_t kRecords = 40000;
constexpr int kKills = 6;

// Starts the program in the directory, standard streams on /dev/null.
pid_t startProgram(const std::vector<std::string>& arguments, const std::string& directory) {
  std::vector<std::string> words = {support::programName(TRASBAS_BINARY)};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    ::execv(TRASBAS_BINARY, argv.data());
    ::_exit(127);
  }
  return child;
}

// Waits for the child; true when a SIGKILL ended it.
bool killedBySignal(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Starts the program in the directory with standard input on /dev/null and
// standard output and error on the write ends of the two pipes, which the
// parent then closes; the read ends stay the caller's.
pid_t startOnPipes(const std::vector<std::string>& arguments, const std::string& directory,
                   const int (&outPipe)[2], const int (&errPipe)[2]) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, STDIN_FILENO);
    ::dup2(outPipe[1], STDOUT_FILENO);
    ::dup2(errPipe[1], STDERR_FILENO);
    support::execInDirectory(TRASBAS_BINARY, arguments, directory);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  return child;
}

// Whether every byte from `from` on is zero.
bool zerosFrom(const std::vector<uint8_t>& bytes, size_t from) {
  for (size_t i = from; i < bytes.size(); ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// The checks after a kill that left OUT's files `mst` and `xrf` in the
// directory (which ends with '/'), an uninterrupted copy of the input's
// `active` records being `reference`; then an append from the next input MFN
// completes the copy. The independent reader reads the cut output when
// `readBack`.
void expectValidPrefixThatAnAppendCompletes(const std::string& dir, const std::vector<uint8_t>& mst,
                                            const std::vector<uint8_t>& xrf,
                                            const DatabaseView& reference,
                                            const std::vector<int32_t>& active, bool readBack,
                                            const std::string& what) {
  const DatabaseView output = support::checkCommittedDatabase(mst, xrf);
  support::expectPrefixOf(output, reference, {}, what);
  // Two batches of 8 MiB at most, the last record of which spans 17 blocks.
  constexpr size_t kTail = size_t{2} * 8 * 1024 * 1024 + size_t{17} * 512;
  EXPECT_TRUE(zerosFrom(mst, static_cast<size_t>(output.nxtmfb) * 512 + kTail)) << what;
  // The cross-reference blocks up to the one that the MFN after the tail's
  // last opens.
  const int32_t lastMfn = output.tail.empty() ? output.nxtmfn : output.tail.back() + 1;
  EXPECT_LE(static_cast<int64_t>(xrf.size()), int64_t{lastMfn / 127 + 1} * 512)
      << what << ", NXTMFN " << output.nxtmfn;
  if (readBack) support::expectIndependentReaderAgrees(dir, "OUT", output, what);

  const int32_t restart = output.records.empty() ? 1 : active[output.records.size() - 1] + 1;
  ASSERT_FALSE(killedBySignal(
      startProgram({"IN", "OUT", "ANX", "INI=" + std::to_string(restart), "VER=0"}, dir)));
  const DatabaseView completed = support::checkWrittenDatabaseFiles(dir, "OUT");
  EXPECT_TRUE(completed.problems.empty()) << support::describeProblems(completed);
  EXPECT_TRUE(completed.holes.empty());
  support::expectSameRecords(completed, reference, what);
  // Byte for byte, but for the zeros that the killed run reserved past
  // its records, which the append keeps.
  std::vector<uint8_t> completedMst = support::readFileBytes(dir + "OUT.MST");
  const std::vector<uint8_t> referenceMst = support::readFileBytes(dir + "REF.MST");
  ASSERT_GE(completedMst.size(), referenceMst.size()) << what;
  EXPECT_TRUE(zerosFrom(completedMst, referenceMst.size())) << what;
  completedMst.resize(referenceMst.size());
  EXPECT_TRUE(completedMst == referenceMst) << what;
  EXPECT_TRUE(support::readFileBytes(dir + "OUT.XRF") == support::readFileBytes(dir + "REF.XRF"))
      << what;
}

// The input, and its uninterrupted copy as REF.
struct KilledCopy {
  ScratchDirectory directory;
  const std::string dir = directory.prefix();
  const std::vector<std::string> copy = {"IN", "OUT", "CRIA", "VER=0"};
  std::vector<int32_t> active;
  DatabaseView reference;
  std::chrono::steady_clock::duration took{};  // how long the copy ran
};

void prepareCopy(KilledCopy& c) {
  support::generateDatabase(c.directory.path(), "IN", kRecords, 4);
  c.active = support::activeMfns(support::readDatabaseFiles(c.dir, "IN"));
  const auto began = std::chrono::steady_clock::now();
  ASSERT_FALSE(killedBySignal(startProgram(c.copy, c.directory.path())));
  c.took = std::chrono::steady_clock::now() - began;
  fs::rename(c.dir + "OUT.MST", c.dir + "REF.MST");
  fs::rename(c.dir + "OUT.XRF", c.dir + "REF.XRF");
  c.reference = support::checkWrittenDatabaseFiles(c.dir, "REF");
  ASSERT_TRUE(c.reference.problems.empty()) << support::describeProblems(c.reference);
  ASSERT_EQ(c.reference.records.size(), c.active.size());
}

TEST(KillTest, AKillAtAnyMomentLeavesAValidPrefixThatAnAppendCompletes) {
  KilledCopy c;
  ASSERT_NO_FATAL_FAILURE(prepareCopy(c));
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // A run may take less time than the uninterrupted one did (on a machine
  // whose load changes): a moment at which a run had ended already is drawn
  // again, from before it.
  int64_t latest = std::chrono::duration_cast<std::chrono::microseconds>(c.took).count();
  int killed = 0;
  for (int attempt = 0; killed < kKills && attempt < 5 * kKills; ++attempt) {
    const int64_t after = std::uniform_int_distribution<int64_t>(0, latest)(random);
    const std::string what = "killed " + std::to_string(after) + " us after the start";
    SCOPED_TRACE(what);
    fs::remove(c.dir + "OUT.MST");
    fs::remove(c.dir + "OUT.XRF");
    const pid_t child = startProgram(c.copy, c.directory.path());
    std::this_thread::sleep_for(std::chrono::microseconds(after));
    ::kill(child, SIGKILL);
    if (!killedBySignal(child)) {  // it had ended already
      latest = after;
      continue;
    }
    const std::vector<uint8_t> mst = support::readFileBytes(c.dir + "OUT.MST");
    const std::vector<uint8_t> xrf = support::readFileBytes(c.dir + "OUT.XRF");
    if (mst.size() < 512 || xrf.size() < 512) continue;  // killed before the database existed
    ++killed;
    expectValidPrefixThatAnAppendCompletes(c.dir, mst, xrf, c.reference, c.active, killed <= 2,
                                           what);
    if (::testing::Test::HasFailure()) break;
  }
  // A run that ended first, or was killed before its database existed,
  // proves nothing; the moments are drawn until enough of them fell within
  // a run.
  if (!::testing::Test::HasFailure()) {
    EXPECT_EQ(killed, kKills);
  }
}

// Killed right after the write of a new cross-reference block, before any
// control record names an MFN in it: the file ends with that block, which
// the tail holds. The run stores into mappings as an untraced one does; the
// cross-reference file grows by a pwrite of each new block, and the kill
// comes as that call returns. Block 2 opens at the run's 127th record, block
// 49 at its 6,096th, far into the master file.
TEST(KillTest, AKillRightAfterANewCrossReferenceBlockLeavesAValidPrefix) {
  REQUIRE_OR_SKIP(support::tracingAllowed(), "this machine does not let a test trace its children");
  KilledCopy c;
  ASSERT_NO_FATAL_FAILURE(prepareCopy(c));
  for (const int32_t block : {2, 49}) {
    const std::string what = "killed after writing cross-reference block " + std::to_string(block);
    SCOPED_TRACE(what);
    fs::remove(c.dir + "OUT.MST");
    fs::remove(c.dir + "OUT.XRF");
    const support::TracedRun cut =
        support::killAfterCall(TRASBAS_BINARY, c.copy, c.directory.path(), {SYS_pwrite64},
                               [&](const support::TracedCall& call) {
                                 return fs::path(call.path).filename() == "OUT.XRF" &&
                                        call.arguments[3] == static_cast<uint64_t>(block - 1) * 512;
                               });
    ASSERT_TRUE(cut.killed);
    const std::vector<uint8_t> mst = support::readFileBytes(c.dir + "OUT.MST");
    const std::vector<uint8_t> xrf = support::readFileBytes(c.dir + "OUT.XRF");
    ASSERT_EQ(xrf.size(), static_cast<size_t>(block) * 512);
    ASSERT_GE(mst.size(), 16u);
    ASSERT_LE(support::int32At(mst, 4), (block - 1) * 127);  // NXTMFN
    expectValidPrefixThatAnAppendCompletes(c.dir, mst, xrf, c.reference, c.active, true, what);
  }
}

// Killed right before a write of the records gathered at the master file's
// end (strace kills the program as it enters the call): the file holds the
// records up to the write before, their pointers and those of the records
// gathered since, which the file does not hold; past the last commit all of
// it is the uncommitted tail. The first write comes before any commit, the
// others after the first and the second batch were sealed.
TEST(KillTest, AKillRightBeforeAWriteOfTheRecordsLeavesAValidPrefix) {
  const std::string strace = "/usr/bin/strace";
  REQUIRE_OR_SKIP(::access(strace.c_str(), X_OK) == 0, "strace is not installed");
  KilledCopy c;
  ASSERT_NO_FATAL_FAILURE(prepareCopy(c));
  // The calls of the run, traced to `log`.
  const auto traced = [&](const std::string& log, const std::vector<std::string>& options) {
    std::vector<std::string> arguments = {
        "-f", "-y",        "-E", support::tracedSanitizerOptions(),
        "-o", c.dir + log, "-e", "trace=pwrite64"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(TRASBAS_BINARY);
    arguments.insert(arguments.end(), c.copy.begin(), c.copy.end());
    return support::runProgram(strace, arguments, c.directory.path());
  };
  fs::remove(c.dir + "OUT.MST");
  fs::remove(c.dir + "OUT.XRF");
  ASSERT_EQ(traced("writes.log", {}).exitCode, 0);
  constexpr int64_t kMiB = int64_t{1024} * 1024;
  for (const int64_t from : {int64_t{512}, 12 * kMiB, 20 * kMiB}) {
    const std::string what = "killed before the write at " + std::to_string(from);
    SCOPED_TRACE(what);
    const int n = support::pwriteNumberAt(c.dir + "writes.log", "OUT.MST", from);
    ASSERT_GT(n, 0);
    fs::remove(c.dir + "OUT.MST");
    fs::remove(c.dir + "OUT.XRF");
    const support::ProgramRun cut =
        traced("calls.log", {"-e", "inject=pwrite64:signal=KILL:when=" + std::to_string(n)});
    ASSERT_NE(cut.exitCode, 0);
    const std::vector<uint8_t> mst = support::readFileBytes(c.dir + "OUT.MST");
    const std::vector<uint8_t> xrf = support::readFileBytes(c.dir + "OUT.XRF");
    ASSERT_GE(mst.size(), 512u);
    // Nothing of that write is in the file: the zeros reserved ahead.
    EXPECT_TRUE(zerosFrom(mst, static_cast<size_t>(from))) << what;
    expectValidPrefixThatAnAppendCompletes(c.dir, mst, xrf, c.reference, c.active, true, what);
    if (::testing::Test::HasFailure()) break;
  }
}

// Ctrl-C (SIGINT) in the middle of a run: it ends with 255 and names the last
// input MFN it dealt with and the command that goes on, its words quoted for
// the shell (an output path with a space, a condition with brackets and
// quotes). That command, as the shell reads it, completes the copy to the
// bytes of an uninterrupted run. The input has deleted records, so the
// output's MFNs lag the input's.
TEST(KillTest, TheCommandNamedAfterCtrlCCompletesTheCopy) {
  ScratchDirectory directory;
  const std::string dir = directory.prefix();
  support::generateDatabase(directory.path(), "IN", kRecords, 5);
  const std::vector<std::string> options = {"VER=0", "TAG=70,24,10", "CND=[V10]:['a']@:"};
  std::vector<std::string> reference = {"IN", "REF", "CRIA"};
  reference.insert(reference.end(), options.begin(), options.end());
  ASSERT_EQ(support::runProgram(TRASBAS_BINARY, reference, directory.path()).exitCode, 0);

  std::vector<std::string> copy = {"IN", "my out", "CRIA"};
  copy.insert(copy.end(), options.begin(), options.end());
  int outPipe[2];
  int errPipe[2];
  ASSERT_EQ(::pipe(outPipe), 0);
  ASSERT_EQ(::pipe(errPipe), 0);
  const pid_t child = startOnPipes(copy, directory.path(), outPipe, errPipe);
  // The break once a thousand records are in: the output's cross-reference
  // file, which grows by a block every 127 records, has eight blocks.
  const auto began = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - began < std::chrono::seconds(20)) {
    std::error_code error;
    if (fs::file_size(dir + "my out.XRF", error) >= uintmax_t{8} * 512 && !error) break;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  ::kill(child, SIGINT);
  const support::ProgramRun stopped =
      support::collectRun(child, outPipe[0], errPipe[0], support::Milliseconds(30000));
  ASSERT_EQ(stopped.exitCode, 255) << stopped.err;
  EXPECT_EQ(stopped.out, "^C\n");

  const DatabaseView output = support::checkWrittenDatabaseFiles(dir, "my out");
  EXPECT_TRUE(output.problems.empty()) << support::describeProblems(output);
  const std::string command = support::goOnCommand(stopped.err);
  const std::string head = "trasbas IN 'my out' ANX INI=";
  ASSERT_EQ(command.rfind(head, 0), 0u) << stopped.err;
  const int32_t next = std::stoi(command.substr(head.size()));
  EXPECT_EQ(command,
            head + std::to_string(next) + " VER=0 TAG=70,24,10 'CND=[V10]:['\\''a'\\'']@:'");
  const std::string line = "trasbas: stopped after input MFN " + std::to_string(next - 1) + " (" +
                           std::to_string(output.nxtmfn - 1) +
                           " records written); to go on: " + command + "\n";
  ASSERT_GE(stopped.err.size(), line.size());
  EXPECT_EQ(stopped.err.substr(stopped.err.size() - line.size()), line);
  EXPECT_GT(next - 1, output.nxtmfn - 1);  // deleted and unselected records came between

  const support::ProgramRun goOn = support::runGoOnCommand(command, directory.path());
  EXPECT_EQ(goOn.exitCode, 0) << goOn.err;
  EXPECT_EQ(support::goOnCommand(goOn.err), "");
  EXPECT_TRUE(support::readFileBytes(dir + "my out.MST") ==
              support::readFileBytes(dir + "REF.MST"));
  EXPECT_TRUE(support::readFileBytes(dir + "my out.XRF") ==
              support::readFileBytes(dir + "REF.XRF"));
}

// Whether the process has the signal pending: sent and not yet taken.
bool signalPending(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  uint64_t pending = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) {
      pending |= std::stoull(line.substr(7), nullptr, 16);
    }
  }
  return (pending >> (signal - 1) & 1) != 0;
}

// Waits (half a minute at most) until the condition holds; whether it does.
template <typename Condition>
bool waitUntil(Condition condition) {
  for (int i = 0; i < 30000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return condition();
}

// Whether the process is in a write to its standard output (one that waits
// for room in a full pipe).
bool waitsToWriteOutput(pid_t pid) {
  std::string now;
  std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/syscall"), now);
  return now.rfind(std::to_string(SYS_write) + " 0x1 ", 0) == 0;
}

// Sends the signal and waits until the process has taken it.
void sendAndWait(pid_t pid, int signal) {
  ASSERT_EQ(::kill(pid, signal), 0);
  EXPECT_TRUE(waitUntil([&] { return !signalPending(pid, signal); })) << signal;
}

// Sends the signal from a process of its own, as another sender would, and
// waits until the process has taken it.
void sendAndWaitFromAnother(pid_t pid, int signal) {
  const pid_t sender = ::fork();
  if (sender == 0) ::_exit(::kill(pid, signal) == 0 ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(sender, &status, 0), sender);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(waitUntil([&] { return !signalPending(pid, signal); })) << signal;
}

// Signals that come while the program waits to write its progress lines,
// standard output a pipe that nobody reads yet and that is full before the
// program writes a byte. The pipe is read only once the program has taken
// every signal, so the write could only have ended by one. A break, a stop
// by the system (SIGTERM, SIGHUP) end the run between records once the
// write has gone on: exit code, the line that goes on, not a failed write.
// A second stop ends the program at once, while it still waits to write;
// a hang-up twice (from the terminal and from its shell) counts once, and
// so does the same signal twice from one sender (timeout sends its signal
// to the program and then to its process group).
TEST(KillTest, SignalsWhileAWriteWaitsStopTheRunBetweenRecords) {
  ScratchDirectory directory;
  support::generateDatabase(directory.path(), "IN", 12000, 5);
  const std::string goOn =
      "trasbas: stopped after input MFN 1 (1 record written); to go on: "
      "trasbas IN OUT ANX INI=2 VER=1\n";
  struct Case {
    std::vector<int> signals;
    bool otherSender;  // each signal after the first sent by a process of its own
    int exitCode;      // -1: ended by the signal itself
    std::string outEnd;
    std::string err;
  } cases[] = {
      {{SIGINT}, false, 255, "### 1, 490 bytes\n^C\n", goOn},
      {{SIGTERM}, false, 143, "### 1, 490 bytes\n", goOn},
      {{SIGHUP}, false, 129, "### 1, 490 bytes\n", goOn},
      {{SIGHUP, SIGHUP}, false, 129, "### 1, 490 bytes\n", goOn},
      {{SIGHUP, SIGHUP}, true, 129, "### 1, 490 bytes\n", goOn},
      {{SIGTERM, SIGTERM}, false, 143, "### 1, 490 bytes\n", goOn},
      {{SIGTERM, SIGTERM}, true, -1, std::string(1, '.'), ""},
      {{SIGHUP, SIGTERM}, false, -1, std::string(1, '.'), ""},
      {{SIGINT, SIGTERM}, false, -1, std::string(1, '.'), ""},
  };
  for (const Case& c : cases) {
    const std::string what = ::testing::PrintToString(c.signals);
    fs::remove(directory.prefix() + "OUT.MST");
    fs::remove(directory.prefix() + "OUT.XRF");
    int outPipe[2];
    int errPipe[2];
    ASSERT_EQ(::pipe(outPipe), 0);
    ASSERT_EQ(::pipe(errPipe), 0);
    ASSERT_EQ(::fcntl(outPipe[1], F_SETFL, O_NONBLOCK), 0);
    const std::string filler(4096, '.');
    size_t filled = 0;
    while (::write(outPipe[1], filler.data(), filler.size()) > 0) filled += filler.size();
    ASSERT_EQ(errno, EAGAIN);
    ASSERT_EQ(::fcntl(outPipe[1], F_SETFL, 0), 0);
    const pid_t child =
        startOnPipes({"IN", "OUT", "CRIA", "VER=1"}, directory.path(), outPipe, errPipe);
    // The program waits in a write to standard output, the pipe being full.
    EXPECT_TRUE(waitUntil([&] { return waitsToWriteOutput(child); })) << what;
    for (size_t i = 0; i < c.signals.size(); ++i) {
      if (i > 0 && c.otherSender) {
        sendAndWaitFromAnother(child, c.signals[i]);
      } else {
        sendAndWait(child, c.signals[i]);
      }
    }
    const support::ProgramRun stopped =
        support::collectRun(child, outPipe[0], errPipe[0], support::Milliseconds(30000));
    EXPECT_EQ(stopped.exitCode, c.exitCode) << what << " " << c.otherSender << ": " << stopped.err;
    EXPECT_EQ(stopped.out.substr(0, filled), std::string(filled, '.')) << what;
    EXPECT_TRUE(stopped.out.ends_with(c.outEnd)) << what << ": " << stopped.out.substr(filled);
    EXPECT_EQ(stopped.err, c.err) << what;
  }
}

// Whether the process has a handler of its own for the signal.
bool signalCaught(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) == 0) {
      return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1) != 0;
    }
  }
  return false;
}

// A stop by the system (kill -TERM, kill -HUP) in the middle of a run
// (standard output a pipe that the test stops reading after a thousand
// progress lines, so that the run waits to write more when the signal
// comes): every line written arrives whole, one per record written, the
// line that goes on follows, the output is a valid database without the
// space reserved ahead, and the command that goes on completes the copy to
// the bytes of an uninterrupted run. A run that reads no key (VER=-20),
// stopped as soon as it takes the signal, stops after its first record.
TEST(KillTest, AStopByTheSystemEndsTheRunAsCtrlCDoes) {
  ScratchDirectory directory;
  const std::string dir = directory.prefix();
  support::generateDatabase(directory.path(), "IN", 12000, 5);
  ASSERT_EQ(support::runProgram(TRASBAS_BINARY, {"IN", "REF", "CRIA", "VER=0"}, directory.path())
                .exitCode,
            0);
  const std::pair<int, const char*> cases[] = {
      {SIGTERM, "VER=1"}, {SIGHUP, "VER=1"}, {SIGTERM, "VER=-20"}};
  for (const auto& c : cases) {
    const int signal = c.first;
    const char* ver = c.second;
    const bool lines = std::string(ver) == "VER=1";
    const std::string what = "signal " + std::to_string(signal) + " " + ver;
    fs::remove(dir + "OUT.MST");
    fs::remove(dir + "OUT.XRF");
    int outPipe[2];
    int errPipe[2];
    ASSERT_EQ(::pipe(outPipe), 0);
    ASSERT_EQ(::pipe(errPipe), 0);
    const pid_t child =
        startOnPipes({"IN", "OUT", "CRIA", ver}, directory.path(), outPipe, errPipe);
    std::string shown;
    if (lines) {
      while (shown.size() < 20000 && support::appendRead(outPipe[0], shown)) {
      }
      EXPECT_TRUE(waitUntil([&] { return waitsToWriteOutput(child); })) << what;
    } else {
      EXPECT_TRUE(waitUntil([&] { return signalCaught(child, signal); })) << what;
    }
    sendAndWait(child, signal);
    const support::ProgramRun stopped =
        support::collectRun(child, outPipe[0], errPipe[0], support::Milliseconds(30000));
    EXPECT_EQ(stopped.exitCode, 128 + signal) << what << ": " << stopped.err;
    shown += stopped.out;

    const DatabaseView output = support::checkWrittenDatabaseFiles(dir, "OUT");
    EXPECT_TRUE(output.problems.empty()) << what << ": " << support::describeProblems(output);
    const uintmax_t size = fs::file_size(dir + "OUT.MST");
    EXPECT_LE(size, static_cast<uintmax_t>(output.nxtmfb + 1) * 512) << what;
    // A progress line for each record written, each whole; no "OK".
    const int32_t written = output.nxtmfn - 1;
    if (lines) {
      EXPECT_GT(written, 1000) << what;
      ASSERT_TRUE(shown.ends_with("\n")) << what << ": " << shown.substr(shown.size() - 40);
      const size_t last = shown.rfind("### ", shown.size() - 2);
      ASSERT_NE(last, std::string::npos) << what;
      EXPECT_EQ(shown.substr(last, shown.find(',', last) - last), "### " + std::to_string(written))
          << what;
      EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), written) << what;
    } else {
      EXPECT_EQ(written, 1) << what;
      EXPECT_EQ(shown, "") << what;
    }
    // The line that goes on, and the command in it that completes the copy.
    const std::string command = support::goOnCommand(stopped.err);
    ASSERT_NE(command, "") << what << ": " << stopped.err;
    EXPECT_TRUE(stopped.err.ends_with(" (" + std::to_string(written) + " record" +
                                      (written == 1 ? "" : "s") +
                                      " written); to go on: " + command + "\n"))
        << what << ": " << stopped.err;
    const support::ProgramRun rest = support::runGoOnCommand(command, directory.path());
    EXPECT_EQ(rest.exitCode, 0) << what << ": " << rest.err;
    EXPECT_TRUE(support::readFileBytes(dir + "OUT.MST") == support::readFileBytes(dir + "REF.MST"))
        << what;
    EXPECT_TRUE(support::readFileBytes(dir + "OUT.XRF") == support::readFileBytes(dir + "REF.XRF"))
        << what;
  }
}

}  // namespace
}  // namespace trasbas
