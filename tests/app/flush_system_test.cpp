// Both output files reach stable storage before the program lets go of
// them: traced with strace, every descriptor of an output file that the run
// wrote through (the creation's and the run's own) is flushed with fsync or
// fdatasync before it is closed, and after the master file is cut to its
// records. The writes and stores themselves only reach the page cache, so
// the flush at the close is what brings them to the disk.
//
// A large output is flushed in the background as well while the run goes
// on, at each commit; an error of such a flush, which a later flush would
// not see again, ends the run at once, and so does a failed write of the
// records (both injected with strace).

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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

using support::ScratchDirectory;

std::string findStrace() {
  for (const char* path : {"/usr/bin/strace", "/bin/strace"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return "";
}

// Runs the program with `words` in the directory under strace, which
// follows its children (-f), names each descriptor's file (-y) and writes
// the calls that `traced` picks (its -e options) to calls.log there.
support::ProgramRun runUnderStrace(const std::string& strace, const ScratchDirectory& directory,
                                   const std::vector<std::string>& traced,
                                   const std::vector<std::string>& words) {
  std::vector<std::string> arguments = {
      "-f", "-y", "-E", support::tracedSanitizerOptions(), "-o", directory.prefix() + "calls.log"};
  arguments.insert(arguments.end(), traced.begin(), traced.end());
  arguments.push_back(TRASBAS_BINARY);
  arguments.insert(arguments.end(), words.begin(), words.end());
  return support::runProgram(strace, arguments, directory.path());
}

// One descriptor's life: how it was opened and what was done to it.
struct Life {
  std::string file;  // OUT.MST or OUT.XRF
  bool created = false;
  std::vector<std::string> calls;  // "fsync", "ftruncate", "close", in order
};

// The output file a traced line names, "" for none.
std::string outputFileOf(const std::string& line) {
  for (const char* name : {"OUT.MST", "OUT.XRF"}) {
    if (line.find(name) != std::string::npos) return name;
  }
  return "";
}

// A traced call: its name ("openat") and where its arguments begin.
struct Call {
  std::string name;  // "" for a line that is no call
  size_t arguments = 0;
};

// Lines as strace -f -y writes them: "PID CALL(FD<PATH>, ...) = RESULT".
Call callOf(const std::string& line) {
  // The PID is padded with blanks.
  const size_t space = line.find(' ');
  const size_t name = line.find_first_not_of(' ', space);
  const size_t paren = line.find('(');
  if (name == std::string::npos || paren == std::string::npos || paren < name) return {};
  return Call{line.substr(name, paren - name), paren + 1};
}

// Whether a traced openat opens the file, or the new one made beside it to
// replace it (".OUT.MST." and six letters).
bool opensFile(const std::string& line, const std::string& file) {
  return line.find("\"" + file + "\"") != std::string::npos ||
         line.find("/." + file + ".") != std::string::npos ||
         line.find("\"." + file + ".") != std::string::npos;
}

std::vector<Life> livesOfOutputFiles(const std::string& log) {
  std::ifstream in(log);
  std::vector<Life> lives;
  std::map<int, size_t> open;  // descriptor -> index in lives
  std::string line;
  while (std::getline(in, line)) {
    const std::string file = outputFileOf(line);
    if (file.empty()) continue;
    const Call traced = callOf(line);
    if (traced.name.empty()) continue;
    const std::string& call = traced.name;
    const size_t equals = line.rfind(" = ");
    if (call == "openat") {
      if (equals == std::string::npos || !opensFile(line, file)) continue;
      const int fd = std::atoi(line.c_str() + equals + 3);
      if (fd < 0) continue;
      lives.push_back(Life{file, line.find("O_CREAT") != std::string::npos, {}});
      open[fd] = lives.size() - 1;
    } else if (call == "fsync" || call == "fdatasync" || call == "msync" || call == "ftruncate" ||
               call == "close") {
      const auto at = open.find(std::atoi(line.c_str() + traced.arguments));
      if (at == open.end()) continue;
      lives[at->second].calls.push_back(call == "fdatasync" ? "fsync" : call);
      if (call == "close") open.erase(at);
    }
  }
  return lives;
}

TEST(FlushTest, EveryOutputFileWrittenIsFlushedBeforeItIsClosed) {
  const std::string strace = findStrace();
  REQUIRE_OR_SKIP(!strace.empty(), "strace is not installed");
  ScratchDirectory directory;
  const std::string dir = directory.prefix();
  support::generateDatabase(directory.path(), "IN", 3000, 9);
  support::generateDatabase(directory.path(), "BASE", 200, 10);
  struct Case {
    const char* name;
    const char* mode;
    size_t lives;  // descriptors of output files written through
  } cases[] = {
      {"a new database", "CRIA", 4},  // made beside the names, then opened for the run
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
    const support::ProgramRun run = runUnderStrace(
        strace, directory, {"-e", "trace=openat,fsync,fdatasync,msync,ftruncate,close"},
        {"IN", "OUT", c.mode, "VER=0"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<Life> written;
    for (const Life& life : livesOfOutputFiles(dir + "calls.log")) {
      // The existence test before a creation opens the file and writes
      // nothing; a descriptor that holds the file's lock stays open to the end.
      const bool probe = std::string(c.mode) == "CRIA" && !life.created && life.calls.size() == 1;
      const bool lock = life.calls.empty();
      if (!probe && !lock) written.push_back(life);
    }
    std::string seen;
    for (const Life& life : written) {
      seen += life.file + (life.created ? " created:" : " opened:");
      for (const std::string& call : life.calls) seen += " " + call;
      seen += "\n";
    }
    ASSERT_EQ(written.size(), c.lives) << seen;
    for (const Life& life : written) {
      SCOPED_TRACE(seen);
      ASSERT_GE(life.calls.size(), 2u);
      EXPECT_EQ(life.calls.back(), "close");
      EXPECT_EQ(life.calls[life.calls.size() - 2], "fsync");
    }
    const support::DatabaseView output = support::readDatabaseFiles(dir, "OUT");
    EXPECT_TRUE(output.problems.empty()) << support::describeProblems(output);
  }
}

// A flush that fails (injected with strace) ends the run with the write
// fault, at the close or at the commit under way, and the output keeps what
// the last commit before it named: the end note counts those records and
// goes on from after them.
TEST(FlushTest, AFailedFlushEndsTheRunWithWhatItCommitted) {
  const std::string strace = findStrace();
  REQUIRE_OR_SKIP(!strace.empty(), "strace is not installed");
  ScratchDirectory directory;
  const std::string dir = directory.prefix();
  // About 20 MB of master file: two commits within the run.
  support::generateDatabase(directory.path(), "IN", 24000, 12);
  enum Kept { kNothing, kEverything, kFirstCommit };
  struct Case {
    const char* name;
    const char* inject;
    const char* place;  // where the report says it happened
    const char* file;   // the file whose flush failed
    Kept kept;          // what the output keeps
  } cases[] = {
      // The creation flushes both new files and their folder before they
      // take their names, its close flushes both files, then both and their
      // folder are flushed before the first commit; the tenth fsync is the
      // master file's at the close of the run, after the last commit.
      {"the flush at the close", "inject=fsync:error=EIO:when=10", "closeDatabase", "OUT.MST",
       kEverything},
      {"the first commit's flush", "inject=fdatasync:error=EIO", "writeRecord", "OUT.MST",
       kNothing},
      // Each file is flushed by a thread of its own, which strace counts
      // apart: the cross-reference file's are the first commit's, its
      // renumbered blocks', the second commit's, then its renumbered blocks'.
      {"the second commit's flush", "inject=fdatasync:error=EIO:when=4+", "writeRecord", "OUT.XRF",
       kFirstCommit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir + "OUT.MST");
    fs::remove(dir + "OUT.XRF");
    const support::ProgramRun run =
        runUnderStrace(strace, directory, {"-e", "trace=fsync,fdatasync", "-e", c.inject},
                       {"IN", "OUT", "CRIA", "VER=0"});
    std::ifstream log(dir + "calls.log");
    std::string calls;
    bool injected = false;
    for (std::string line; std::getline(log, line);) {
      calls += line + "\n";
      // A call that another thread's interrupts is finished on a line of
      // its own, without the file: the report names the file.
      if (line.find("(INJECTED)") != std::string::npos) injected = true;
    }
    EXPECT_TRUE(injected) << calls;
    EXPECT_EQ(run.exitCode, 160) << calls;
    const std::string report = std::string("Runtime error 160 at ") + c.place + " " + c.file +
                               ".\ntrasbas: " + c.file + ": Input/output error\n";
    ASSERT_EQ(run.err.substr(0, report.size()), report) << calls;
    const support::DatabaseView output = support::checkCommittedDatabase(
        support::readFileBytes(dir + "OUT.MST"), support::readFileBytes(dir + "OUT.XRF"));
    EXPECT_TRUE(output.problems.empty()) << support::describeProblems(output);
    if (c.kept != kFirstCommit) {
      EXPECT_EQ(run.err, report);
      EXPECT_EQ(output.nxtmfn == 1, c.kept == kNothing) << output.nxtmfn;
      continue;
    }
    // The line that names what the output keeps.
    const std::string written = " (" + std::to_string(output.nxtmfn - 1) + " records written)";
    EXPECT_NE(run.err.find(written, report.size()), std::string::npos) << run.err;
    EXPECT_GT(output.nxtmfn, 1000);
  }
}

// The records at the master file's end reach it in large writes. One that
// fails (injected with strace: an error, or a write that takes nothing)
// ends the run at the next commit's flush with the write fault, and no
// commit names a record after it: the output reads as its last commit, to
// this program and to the independent reader, and the command that the
// end note names completes the copy byte for byte.
TEST(FlushTest, AFailedWriteOfTheRecordsEndsTheRunWithWhatItCommitted) {
  const std::string strace = findStrace();
  REQUIRE_OR_SKIP(!strace.empty(), "strace is not installed");
  ScratchDirectory directory;
  const std::string dir = directory.prefix();
  // About 20 MB of master file: two commits within the run.
  support::generateDatabase(directory.path(), "IN", 24000, 12);
  ASSERT_EQ(support::runProgram(TRASBAS_BINARY, {"IN", "REF", "CRIA", "VER=0"}, directory.path())
                .exitCode,
            0);
  const support::ProgramRun recorded =
      runUnderStrace(strace, directory, {"-e", "trace=pwrite64"}, {"IN", "OUT", "CRIA", "VER=0"});
  ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
  // A write past the first commit's records, of the second batch.
  const int n = support::pwriteNumberAt(dir + "calls.log", "OUT.MST", int64_t{12} * 1024 * 1024);
  ASSERT_GT(n, 0);
  struct Case {
    const char* fault;
    int code;
    const char* why;
  } cases[] = {
      {"error=EIO", 160, "Input/output error"},
      {"error=ENOSPC", 101, "No space left on device"},
      {"retval=0", 160, "Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    fs::remove(dir + "OUT.MST");
    fs::remove(dir + "OUT.XRF");
    const std::string inject =
        "inject=pwrite64:" + std::string(c.fault) + ":when=" + std::to_string(n);
    const support::ProgramRun run = runUnderStrace(
        strace, directory, {"-e", "trace=pwrite64", "-e", inject}, {"IN", "OUT", "CRIA", "VER=0"});
    std::ifstream log(dir + "calls.log");
    std::string injected;
    for (std::string line; std::getline(log, line);) {
      if (line.find("(INJECTED)") != std::string::npos) injected += line + "\n";
    }
    EXPECT_NE(injected.find("OUT.MST>"), std::string::npos) << injected;
    EXPECT_EQ(run.exitCode, c.code) << run.err;
    const std::string report = "Runtime error " + std::to_string(c.code) +
                               " at writeRecord OUT.MST.\ntrasbas: OUT.MST: " + c.why + "\n";
    ASSERT_EQ(run.err.substr(0, report.size()), report) << run.err;
    const support::DatabaseView output = support::checkCommittedDatabase(
        support::readFileBytes(dir + "OUT.MST"), support::readFileBytes(dir + "OUT.XRF"));
    EXPECT_TRUE(output.problems.empty()) << support::describeProblems(output);
    EXPECT_GT(output.nxtmfn, 1000);
    support::expectIndependentReaderAgrees(dir, "OUT", output, c.fault);
    const std::string written = " (" + std::to_string(output.nxtmfn - 1) + " records written)";
    EXPECT_NE(run.err.find(written, report.size()), std::string::npos) << run.err;
    const support::ProgramRun goOn =
        support::runGoOnCommand(support::goOnCommand(run.err), directory.path());
    EXPECT_EQ(goOn.exitCode, 0) << goOn.err;
    EXPECT_TRUE(support::readFileBytes(dir + "OUT.MST") == support::readFileBytes(dir + "REF.MST"));
    EXPECT_TRUE(support::readFileBytes(dir + "OUT.XRF") == support::readFileBytes(dir + "REF.XRF"));
  }
}

// The background flush comes once for each step of kFlushStep bytes (8 MiB)
// handed to the disk, not at every window let go: the calls stay within
// one per step, plus the one that may be under way at the close.
TEST(FlushTest, TheBackgroundFlushComesOncePerStepWritten) {
  const std::string strace = findStrace();
  REQUIRE_OR_SKIP(!strace.empty(), "strace is not installed");
  ScratchDirectory directory;
  const std::string dir = directory.prefix();
  support::generateDatabase(directory.path(), "IN", 40000, 13);
  const support::ProgramRun run =
      runUnderStrace(strace, directory, {"-e", "trace=fdatasync"}, {"IN", "OUT", "CRIA", "VER=0"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::ifstream log(dir + "calls.log");
  std::string calls;
  int flushes = 0;
  for (std::string line; std::getline(log, line);) {
    calls += line + "\n";
    if (line.find(" fdatasync(") != std::string::npos &&
        line.find("OUT.MST>") != std::string::npos) {
      ++flushes;
    }
  }
  constexpr double kMiB = 1024 * 1024;
  const double mib = static_cast<double>(fs::file_size(dir + "OUT.MST")) / kMiB;
  ASSERT_GT(mib, 30.0);
  EXPECT_GE(flushes, 1) << calls;
  EXPECT_LE(flushes, static_cast<int>(mib / 8) + 1) << mib << " MiB\n" << calls;
}

}  // namespace
}  // namespace trasbas
