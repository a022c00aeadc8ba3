// The built program in a hostile environment: started with standard
// descriptors closed, beside another run on the same databases, on files
// that are not regular files, and with an endless colour file. Each case
// either copies exactly what an ordinary run copies or changes nothing and
// says why; none hangs.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/database_check.h"
#include "tests/support/database_files.h"
#include "tests/support/lock_probe.h"
#include "tests/support/output_checks.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/skip.h"
#include "tests/support/terminal_program.h"
#include "tests/support/text_match.h"
#include "tests/support/traced_run.h"

namespace trasbas {
namespace {

namespace fs = std::filesystem;
using support::Bytes;
using support::lockMetOn;
using support::ProgramRun;
using support::ScratchDirectory;

// A run that has not ended after this long hangs; it is killed and fails.
constexpr auto kHangLimit = std::chrono::seconds(30);

// The exit code of a run that finds a database in use by another run.
constexpr int kExitInUse = 9;

// How the program is started.
struct Launch {
  std::vector<std::string> arguments;
  std::vector<int> closed;    // descriptors among 0, 1 and 2 the program starts without
  std::string input;          // standard input: a pipe holding these bytes, or /dev/null
  bool brokenOutput = false;  // standard output: a pipe whose reading end is closed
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
  int broken[2] = {-1, -1};
  if (how.brokenOutput) {
    if (::pipe(broken) != 0) throw std::runtime_error("pipe");
    ::close(broken[0]);
  }
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    const int in = how.input.empty() ? ::open("/dev/null", O_RDONLY) : inPipe[0];
    ::dup2(in, STDIN_FILENO);
    ::dup2(how.brokenOutput ? broken[1] : outPipe[1], STDOUT_FILENO);
    if (how.brokenOutput) ::close(broken[1]);
    ::dup2(errPipe[1], STDERR_FILENO);
    for (int fd : {in, inPipe[0], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) {
      if (fd > STDERR_FILENO) ::close(fd);
    }
    for (int fd : how.closed) ::close(fd);
    support::execInDirectory(TRASBAS_BINARY, how.arguments, directory);
  }
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (how.brokenOutput) ::close(broken[1]);
  return support::collectRun(child, outPipe[0], errPipe[0], kHangLimit);
}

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

class EnvironmentTest : public ::testing::Test {
 protected:
  EnvironmentTest() : dir(directory.prefix()) {
    support::generateDatabase(directory.path(), "IN", 200, 7);
    const ProgramRun r = run({"IN", "REF", "CRIA", "VER=0"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    referenceMst = support::readFileBytes(dir + "REF.MST");
    referenceXrf = support::readFileBytes(dir + "REF.XRF");
  }

  ProgramRun run(const std::vector<std::string>& arguments, const std::string& input = "") const {
    return launch(Launch{arguments, {}, input}, directory.path());
  }

  // Every file of a directory with its bytes.
  static std::map<std::string, Bytes> snapshotOf(const std::string& path) {
    std::map<std::string, Bytes> files;
    for (const auto& entry : fs::directory_iterator(path)) {
      Bytes content = {'|'};
      if (entry.is_directory()) content = {'/'};
      if (entry.is_regular_file()) content = support::readFileBytes(entry.path().string());
      files[entry.path().filename().string()] = content;
    }
    return files;
  }

  // Every file of the directory with its bytes ("/" for a directory, "|"
  // for anything else that is not a regular file).
  std::map<std::string, Bytes> snapshot() const { return snapshotOf(directory.path()); }

  // The first `mfns` records of the reference copy as OUT, made by an
  // ordinary run.
  void makePartialOutput(int mfns) const {
    const ProgramRun r = run({"IN", "OUT", "CRIA", "VER=0", "FIM=" + std::to_string(mfns)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  void expectReferenceCopy(const std::string& base, const std::string& what) const {
    support::expectFiles(dir + base, referenceMst, referenceXrf, what);
  }

  ScratchDirectory directory;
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
      {{0}, false, "standard input closed"},     {{1}, false, "standard output closed"},
      {{2}, true, "standard error closed"},      {{0, 1, 2}, true, "all three closed"},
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

// ---- Files that are not regular files.

TEST_F(EnvironmentTest, ADatabaseFileThatIsNoRegularFileIsRefusedWithoutAWait) {
  struct Case {
    const char* file;  // made in a directory of its own, beside IN and OUT
    const char* kind;  // "fifo", "dir" or "null" (a link to /dev/null)
    std::vector<std::string> arguments;
    std::string err;
  };
  const Case cases[] = {
      {"IN.MST",
       "fifo",
       {"IN", "NEW", "CRIA"},
       "Runtime error 5 at openDatabase IN.MST.\ntrasbas: IN.MST: a FIFO, not a regular file\n"},
      {"IN.XRF",
       "fifo",
       {"IN", "NEW", "CRIA"},
       "Runtime error 5 at openDatabase IN.XRF.\ntrasbas: IN.XRF: a FIFO, not a regular file\n"},
      {"IN.MST",
       "dir",
       {"IN", "NEW", "CRIA"},
       "Runtime error 5 at openDatabase IN.MST.\n"
       "trasbas: IN.MST: a directory, not a regular file\n"},
      {"IN.MST",
       "null",
       {"IN", "NEW", "CRIA"},
       "Runtime error 5 at openDatabase IN.MST.\ntrasbas: IN.MST: a device, not a regular file\n"},
      {"OUT.MST",
       "fifo",
       {"IN", "OUT", "ANX"},
       "Runtime error 5 at openDatabase OUT.MST.\ntrasbas: OUT.MST: a FIFO, not a regular file\n"},
      {"OUT.XRF",
       "dir",
       {"IN", "OUT", "ANX"},
       "Runtime error 5 at openDatabase OUT.XRF.\n"
       "trasbas: OUT.XRF: Is a directory\n"},
      // Creating: refused before the old master file is deleted, and no
      // empty master file is left beside a directory.
      {"OUT.XRF",
       "dir",
       {"IN", "OUT", "CRIA"},
       "Runtime error 5 at createDatabase OUT.XRF.\n"
       "trasbas: OUT.XRF: a directory, not a regular file\n"},
      {"OUT.MST",
       "dir",
       {"IN", "OUT", "CRIA"},
       "Runtime error 5 at createDatabase OUT.MST.\n"
       "trasbas: OUT.MST: a directory, not a regular file\n"},
      {"NEW.XRF",
       "dir",
       {"IN", "NEW", "CRIA"},
       "Runtime error 5 at createDatabase NEW.XRF.\n"
       "trasbas: NEW.XRF: a directory, not a regular file\n"},
      {"NEW.MST",
       "fifo",
       {"IN", "NEW", "CRIA"},
       "Runtime error 5 at createDatabase NEW.MST.\n"
       "trasbas: NEW.MST: a FIFO, not a regular file\n"},
  };
  makePartialOutput(100);
  int n = 0;
  for (const Case& c : cases) {
    const std::string where = dir + "case" + std::to_string(++n);
    fs::create_directory(where);
    for (const char* name : {"IN.MST", "IN.XRF", "OUT.MST", "OUT.XRF"}) {
      if (std::string(name) != c.file) fs::copy_file(dir + name, where + "/" + name);
    }
    const std::string special = where + "/" + c.file;
    if (std::string(c.kind) == "fifo") {
      ASSERT_EQ(::mkfifo(special.c_str(), 0644), 0);
    } else if (std::string(c.kind) == "dir") {
      fs::create_directory(special);
    } else {
      fs::create_symlink("/dev/null", special);
    }
    const std::map<std::string, Bytes> before = snapshotOf(where);
    const ProgramRun r = launch(Launch{c.arguments, {}, ""}, where);
    EXPECT_EQ(r.exitCode, 5) << c.file << " " << c.kind << ": " << r.err;
    EXPECT_EQ(r.err, c.err) << c.file << " " << c.kind;
    EXPECT_TRUE(snapshotOf(where) == before) << c.file << " " << c.kind;
  }
}

// A colour file without end, or longer than 64 KiB, is read up to 64 KiB; a
// FIFO is read without waiting for a writer.
TEST_F(EnvironmentTest, AnEndlessColourFileEndsTheProgramInsteadOfHangingIt) {
  struct Case {
    const char* kind;  // a link to this device, "fifo", or "bytes": a long file of all values
    int exitCode;
    std::string errStart;
  };
  const Case cases[] = {
      {"/dev/zero", 106,
       "Runtime error 106 at readColourFile ATT.CFG.\n"
       "trasbas: ATT.CFG: no 17 numbers in its first 64 KiB\n"},
      {"bytes", 106, "Runtime error 106 at readColourFile ATT.CFG.\n"},
      // No writer: an empty colour file, all 17 entries 0.
      {"fifo", 0, ""},
  };
  // Bytes of every value but the end-of-file mark 26, the same in every
  // run, from one that is no number.
  Bytes scrambled(size_t{1} << 20);
  uint32_t state = 12345;
  for (uint8_t& byte : scrambled) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(state >> 24);
    if (byte == 26) byte = 27;
  }
  scrambled[0] = 0xFF;
  for (const Case& c : cases) {
    fs::remove(dir + "ATT.CFG");
    if (std::string(c.kind) == "fifo") {
      ASSERT_EQ(::mkfifo((dir + "ATT.CFG").c_str(), 0644), 0);
    } else if (std::string(c.kind) == "bytes") {
      support::writeFileBytes(dir + "ATT.CFG", scrambled);
    } else {
      fs::create_symlink(c.kind, dir + "ATT.CFG");
    }
    const ProgramRun r = run({"IN", "OUT", "CRIA", "VER=0"});
    EXPECT_EQ(r.exitCode, c.exitCode) << c.kind << ": " << r.err;
    EXPECT_EQ(r.err.substr(0, c.errStart.size()), c.errStart) << c.kind;
    if (c.exitCode == 0) {
      EXPECT_EQ(r.out, "OK");
      expectReferenceCopy("OUT", c.kind);
    } else {
      EXPECT_EQ(r.out, "") << c.kind;
      EXPECT_FALSE(fs::exists(dir + "OUT.MST")) << c.kind;
    }
  }
}

// ---- Names under other letter cases.

TEST_F(EnvironmentTest, AMissingFileNamesTheFilesThatMatchWhenCaseIsIgnored) {
  fs::copy_file(dir + "IN.MST", dir + "cds.mst");
  fs::copy_file(dir + "IN.MST", dir + "CDS.mst");
  fs::copy_file(dir + "IN.XRF", dir + "cds.xrf");
  const ProgramRun r = run({"cds", "OUT", "CRIA", "VER=0"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err,
            "Runtime error 2 at openDatabase cds.MST.\n"
            "trasbas: cds.MST: not found; files that match it when case is ignored: "
            "CDS.mst, cds.mst\n");
  // One match alone is the file.
  fs::remove(dir + "CDS.mst");
  EXPECT_EQ(run({"cds", "OUT", "CRIA", "VER=0"}).exitCode, 0);
  expectReferenceCopy("OUT", "the one match");
}

// "CRIA" onto a pair found under other letter cases keeps the pair's names.
TEST_F(EnvironmentTest, CreatingOverAPairInOtherLetterCasesKeepsItsNames) {
  struct Case {
    const char* mst;
    const char* xrf;
  };
  const Case cases[] = {{"out.mst", "out.xrf"}, {"Out.Mst", "OUT.xrf"}, {"OUT.mst", "out.XRF"}};
  for (const Case& c : cases) {
    fs::remove_all(dir + "cases");
    fs::create_directory(dir + "cases");
    for (const char* name : {"IN.MST", "IN.XRF"}) fs::copy_file(dir + name, dir + "cases/" + name);
    fs::copy_file(dir + "IN.MST", dir + "cases/" + c.mst);
    fs::copy_file(dir + "IN.XRF", dir + "cases/" + c.xrf);
    const ProgramRun r = launch(Launch{{"IN", "OUT", "CRIA", "VER=0"}, {}, ""}, dir + "cases");
    EXPECT_EQ(r.exitCode, 0) << c.mst << ": " << r.err;
    std::vector<std::string> names;
    for (const auto& [name, bytes] : snapshotOf(dir + "cases")) names.push_back(name);
    std::vector<std::string> expected = {"IN.MST", "IN.XRF", c.mst, c.xrf};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected) << c.mst;
    EXPECT_EQ(support::readFileBytes(dir + "cases/" + c.mst), referenceMst) << c.mst;
    EXPECT_EQ(support::readFileBytes(dir + "cases/" + c.xrf), referenceXrf) << c.mst;
  }
}

// ---- Creating over files that other names share.

// Sets or clears the immutable flag of a file; false when this file system
// or this user cannot (it needs the superuser and a file system that keeps
// the flag).
bool setImmutable(const std::string& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

// Copies IN.* and the old OUT.* of `dir` into `where` and shares or protects
// the old OUT.* there as setUp says: "hard", "symbolic", "dangling" (the
// cross-reference file), "dangling-mst", "readonly-xrf" or "readonly-mst"
// (the immutable ones are the test's own).
void setUpSharedOutput(const std::string& dir, const std::string& where, const std::string& setUp) {
  fs::create_directories(where + "data");
  for (const char* name : {"IN.MST", "IN.XRF"}) fs::copy_file(dir + name, where + name);
  if (setUp == "symbolic") {
    fs::copy_file(dir + "OUT.MST", where + "data/OUT.MST");
    fs::copy_file(dir + "OUT.XRF", where + "data/OUT.XRF");
    fs::create_symlink("data/OUT.MST", where + "OUT.MST");
    fs::create_symlink("data/OUT.XRF", where + "OUT.XRF");
  } else {
    fs::copy_file(dir + "OUT.MST", where + "OUT.MST");
    fs::copy_file(dir + "OUT.XRF", where + "OUT.XRF");
  }
  if (setUp == "hard") {
    fs::create_hard_link(where + "OUT.MST", where + "TWIN.MST");
    fs::create_hard_link(where + "OUT.XRF", where + "TWIN.XRF");
  }
  if (setUp == "dangling") {
    fs::remove(where + "OUT.XRF");
    fs::create_symlink("data/NOWHERE.XRF", where + "OUT.XRF");
  }
  if (setUp == "dangling-mst") {
    fs::remove(where + "OUT.MST");
    fs::create_symlink("data/NOWHERE.MST", where + "OUT.MST");
  }
  if (setUp.rfind("readonly-", 0) == 0) {
    fs::permissions(where + (setUp == "readonly-xrf" ? "OUT.XRF" : "OUT.MST"),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
}

// "CRIA" removes each old file's name and makes a new file under it: a
// database that shares the old files through hard links or symbolic links
// keeps its bytes, and the output's names become regular files. A CRIA that
// cannot replace one of the old files changes neither of them.
TEST_F(EnvironmentTest, CreatingOverSharedFilesLeavesTheOtherNamesAsTheyWere) {
  struct Case {
    const char* what;
    const char* setUp;  // how OUT's old files are shared or protected
    int exitCode;
    std::string err;
  };
  const Case cases[] = {
      {"hard links (TWIN.* are OUT.*)", "hard", 0, ""},
      {"symbolic links into data/", "symbolic", 0, ""},
      {"a symbolic link that leads nowhere", "dangling", 0, ""},
      {"the master file's symbolic link leads nowhere", "dangling-mst", 0, ""},
      {"a read-only old cross-reference file", "readonly-xrf", 5,
       "Runtime error 5 at createDatabase OUT.XRF.\n"},
      {"a read-only old master file", "readonly-mst", 5,
       "Runtime error 5 at createDatabase OUT.MST.\n"},
      {"an immutable old cross-reference file", "immutable-xrf", 5,
       "Runtime error 5 at createDatabase OUT.XRF.\ntrasbas: OUT.XRF: Operation not permitted\n"},
      {"an immutable old master file", "immutable-mst", 5,
       "Runtime error 5 at createDatabase OUT.MST.\ntrasbas: OUT.MST: Operation not permitted\n"},
  };
  makePartialOutput(100);
  const Bytes oldMst = support::readFileBytes(dir + "OUT.MST");
  const Bytes oldXrf = support::readFileBytes(dir + "OUT.XRF");
  int n = 0;
  for (const Case& c : cases) {
    const std::string where = dir + "shared" + std::to_string(++n) + "/";
    const std::string setUp = c.setUp;
    setUpSharedOutput(dir, where, setUp);
    std::string immutable;
    if (setUp.rfind("immutable-", 0) == 0) {
      immutable = where + (setUp == "immutable-xrf" ? "OUT.XRF" : "OUT.MST");
      if (!setImmutable(immutable, true)) {
        std::cout << "[ SKIPPED  ] " << c.what << ": this file system or user cannot mark a "
                  << "file immutable\n";
        continue;
      }
    }
    // The flag goes before the directory is removed, whatever happens.
    const struct Mutable {
      std::string path;
      ~Mutable() {
        if (!path.empty()) setImmutable(path, false);
      }
    } keep{immutable};
    const std::map<std::string, Bytes> before = snapshotOf(where);
    const std::map<std::string, Bytes> dataBefore = snapshotOf(where + "data");
    const ProgramRun r = launch(Launch{{"IN", "OUT", "CRIA", "VER=0"}, {}, ""}, where);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what << ": " << r.err;
    EXPECT_EQ(r.err, c.err) << c.what;
    // What the other names lead to is untouched in every case.
    EXPECT_TRUE(snapshotOf(where + "data") == dataBefore) << c.what;
    EXPECT_FALSE(fs::exists(where + "data/NOWHERE.XRF")) << c.what;
    EXPECT_FALSE(fs::exists(where + "data/NOWHERE.MST")) << c.what;
    if (c.exitCode != 0) {
      EXPECT_TRUE(snapshotOf(where) == before) << c.what;
      EXPECT_EQ(support::readFileBytes(where + "OUT.MST"), oldMst) << c.what;
      EXPECT_EQ(support::readFileBytes(where + "OUT.XRF"), oldXrf) << c.what;
      continue;
    }
    expectReferenceCopy("shared" + std::to_string(n) + "/OUT", c.what);
    for (const char* name : {"OUT.MST", "OUT.XRF"}) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(where + name))) << c.what << " " << name;
    }
    if (setUp == "hard") {
      support::expectFiles(where + "TWIN", oldMst, oldXrf, c.what);
      const support::DatabaseView twin = support::checkWrittenDatabaseFiles(where, "TWIN");
      EXPECT_TRUE(twin.problems.empty()) << support::describeProblems(twin);
    }
    if (setUp == "symbolic") support::expectFiles(where + "data/OUT", oldMst, oldXrf, c.what);
  }
}

// ---- The system's words after a run-time error.

TEST_F(EnvironmentTest, AnOperatingSystemFailureIsExplainedInTheSystemsWords) {
  // Standard output a pipe that nobody reads.
  const ProgramRun broken =
      launch(Launch{{"IN", "OUT", "CRIA", "VER=1"}, {}, "", true}, directory.path());
  EXPECT_EQ(broken.exitCode, 162) << broken.err;
  // The first record is on disk when its progress line fails.
  EXPECT_EQ(broken.err,
            "Runtime error 162 at consoleWrite.\ntrasbas: standard output: Broken pipe\n"
            "trasbas: stopped after input MFN 1 (1 record written); to go on: trasbas IN OUT ANX "
            "INI=2 VER=1\n");
  // A full device under standard output.
  const int full = ::open("/dev/full", O_WRONLY);
  if (full >= 0) {
    ::close(full);
    const ProgramRun r = support::runProgram(
        "/bin/sh", {"-c", "\"$0\" IN OUT CRIA VER=0 >/dev/full", TRASBAS_BINARY}, directory.path());
    EXPECT_EQ(r.exitCode, 101);
    EXPECT_EQ(r.err,
              "Runtime error 101 at consoleWrite.\ntrasbas: standard output: No space left on "
              "device\n");
  }
}

// Under a small limit of open descriptors every lookup of a name given in
// other letter cases lists its directory, which needs a descriptor too:
// whichever one fails first, the report is the system's reason, never that
// the file is missing.
TEST_F(EnvironmentTest, TooManyOpenFilesIsReportedAsSuch) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' checks open descriptors of their own (a pipe to probe
  // memory) and report a fault when none is left.
  GTEST_SKIP() << "a sanitizer build cannot run without spare descriptors";
#endif
  struct Case {
    std::vector<std::string> words;  // every name in other letter cases than on disk
    const char* what;
  };
  const Case cases[] = {
      {{"in", "out", "CRIA", "VER=0"}, "creating"},
      {{"in", "out", "ANX", "VER=0", "INI=101"}, "appending"},
  };
  for (const Case& c : cases) {
    int refused = 0;
    bool copied = false;
    for (int limit = 4; limit <= 64 && !copied; ++limit) {
      makePartialOutput(100);
      std::vector<std::string> words = {
          "-c", "ulimit -n " + std::to_string(limit) + " && exec \"$0\" \"$@\"", TRASBAS_BINARY};
      words.insert(words.end(), c.words.begin(), c.words.end());
      const ProgramRun r = support::runProgram("/bin/sh", words, directory.path());
      const std::string at =
          std::string(c.what) + " with " + std::to_string(limit) + " descriptors";
      // Descriptors that the test inherited take part of the limit: below
      // some limit the program cannot even be loaded.
      if (r.exitCode == 127 && refused == 0 &&
          r.err.find("error while loading shared libraries") != std::string::npos) {
        continue;
      }
      if (r.exitCode == 0) {
        copied = true;
        expectReferenceCopy("OUT", at);
        continue;
      }
      ++refused;
      EXPECT_EQ(r.exitCode, 4) << at << ": " << r.err;
      const std::string reason = ": Too many open files\n";
      EXPECT_TRUE(r.err.size() > reason.size() &&
                  r.err.compare(r.err.size() - reason.size(), reason.size(), reason) == 0)
          << at << ": " << r.err;
    }
    EXPECT_TRUE(copied) << c.what;
    EXPECT_GT(refused, 1) << c.what;
  }
}

// The cross-reference pointer addresses at most 512 MiB of master file: a
// record that would begin beyond them is refused, with that reason.
TEST_F(EnvironmentTest, AMasterFileAtTheAddressableSizeSaysSo) {
  const ProgramRun made = run({"IN", "FULL", "CRIA", "VER=0", "FIM=0", "INI=1000"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  // A sparse master file of 1,048,575 blocks (the last one a pointer can
  // address) whose next free place is the block after them.
  constexpr int64_t kBlocks = 1048575;
  Bytes head = support::readFileBytes(dir + "FULL.MST");
  ASSERT_EQ(head.size(), 512u);
  const int32_t nxtmfb = static_cast<int32_t>(kBlocks + 1);
  for (int i = 0; i < 4; ++i) head[8 + i] = static_cast<uint8_t>(nxtmfb >> (8 * i));
  head[12] = 1;
  head[13] = 0;
  support::writeFileBytes(dir + "FULL.MST", head);
  fs::resize_file(dir + "FULL.MST", kBlocks * 512);
  const Bytes xrf = support::readFileBytes(dir + "FULL.XRF");
  const ProgramRun r = run({"IN", "FULL", "ANX", "VER=0"});
  EXPECT_EQ(r.exitCode, 101);
  EXPECT_EQ(r.err,
            "Runtime error 101 at writeRecord FULL.MST.\n"
            "trasbas: FULL.MST: the master file has reached 512 MiB, the most its pointers can "
            "address\n");
  EXPECT_EQ(fs::file_size(dir + "FULL.MST"), static_cast<uintmax_t>(kBlocks * 512));
  Bytes after(512);
  const int fd = ::open((dir + "FULL.MST").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::pread(fd, after.data(), after.size(), 0), 512);
  ::close(fd);
  EXPECT_EQ(after, head);
  EXPECT_EQ(support::readFileBytes(dir + "FULL.XRF"), xrf);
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
      {"OUT.MST",
       false,
       {"OUT", "OUT", "ANX", "VER=0"},
       "appending a database being read onto itself"},
      // The refusal names the file found, not the name as typed.
      {"IN.MST", true, {"in", "NEW", "CRIA", "VER=0"}, "an input named in other letters"},
      {"OUT.MST", true, {"IN", "Out", "ANX", "VER=0"}, "an output named in other letters"},
      {"OUT.MST", true, {"IN", "out", "CRIA", "VER=0"}, "creating over a name in other letters"},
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
  // A key typed ahead on its terminal pauses it after its first MFN.
  support::TerminalProgram first(support::TerminalLaunch{
      {"IN", "OUT", "ANX", "VER=0", "INI=101"}, directory.path(), "k", false, false, {}});
  ASSERT_TRUE(first.waitForOutput("Continua... <s,n> ")) << first.out;
  EXPECT_EQ(lockMetOn(dir + "OUT.MST"), F_WRLCK);
  EXPECT_EQ(lockMetOn(dir + "IN.MST"), F_RDLCK);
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
  EXPECT_EQ(first.finish(), 0) << first.out;
  expectReferenceCopy("OUT", "the first run");
  EXPECT_EQ(lockMetOn(dir + "OUT.MST"), F_UNLCK);
}

// Puts a file with these bytes under the name at once, as another run that
// made its own file there would: the name then denotes a new file.
void replaceFile(const std::string& path, const Bytes& bytes) {
  support::writeFileBytes(path + ".new", bytes);
  fs::rename(path + ".new", path);
}

// A run stopped at its lock while another run puts a new file under the
// name: the lock it then gets is on a file that no name denotes any more,
// and guards nothing. The run is refused as in use and the other run's
// file keeps its bytes.
TEST_F(EnvironmentTest, ALockOnAFileReplacedMeanwhileIsRefused) {
  REQUIRE_OR_SKIP(support::tracingAllowed(), "this machine does not let a test trace its children");
  struct Case {
    const char* locked;  // the lock request the new file comes at: on this path
    const char* what;
  };
  const Case cases[] = {
      {"OUT.MST", "the old master file, before anything is made"},
      // The new master file is made beside the name: the file put under the
      // name meanwhile is not replaced by it.
      {".OUT.MST.", "the new master file, before it takes the name"},
  };
  for (const Case& c : cases) {
    makePartialOutput(100);
    const Bytes xrf = support::readFileBytes(dir + "OUT.XRF");
    int requests = 0;
    const support::TracedRun r = support::actAtCall(
        TRASBAS_BINARY, {"IN", "OUT", "CRIA", "VER=0"}, directory.path(), {SYS_fcntl},
        [&](const support::TracedCall& call) {
          if (call.arguments[1] != F_OFD_SETLK || !call.path.starts_with(dir + c.locked)) {
            return false;
          }
          ++requests;
          replaceFile(dir + "OUT.MST", referenceMst);
          return true;
        });
    EXPECT_EQ(requests, 1) << c.what;
    EXPECT_EQ(r.exitCode, kExitInUse) << c.what;
    EXPECT_EQ(support::readFileBytes(dir + "OUT.MST"), referenceMst) << c.what;
    EXPECT_EQ(support::readFileBytes(dir + "OUT.XRF"), xrf) << c.what;
    // Nothing the run made stays.
    for (const fs::directory_entry& entry : fs::directory_iterator(directory.path())) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".OUT."))
          << c.what << ": " << entry.path();
    }
  }
}

// "ANX" onto an output that another run makes after this run found no file
// to lock: the other run's files are half made, and the run is refused as
// in use, not as an inconsistent database.
TEST_F(EnvironmentTest, AnOutputThatAppearsAfterItsLockWasAskedForIsInUse) {
  REQUIRE_OR_SKIP(support::tracingAllowed(), "this machine does not let a test trace its children");
  fs::create_directory(dir + "sub");
  // What a run creating sub/OUT leaves after its control record: the
  // cross-reference file still empty.
  ASSERT_EQ(run({"IN", "EMPTY", "CRIA", "VER=0", "FIM=0", "INI=1000"}).exitCode, 0);
  const Bytes mst = support::readFileBytes(dir + "EMPTY.MST");
  bool inputLocked = false;
  bool appeared = false;
  const support::TracedRun r =
      support::actAtCall(TRASBAS_BINARY, {"IN", "sub/OUT", "ANX", "VER=0"}, directory.path(),
                         {SYS_fcntl, SYS_close}, [&](const support::TracedCall& call) {
                           // The input is locked first; then the lookup of sub/OUT.MST for its
                           // lock lists the directory, and closes it having found nothing.
                           if (call.number == SYS_fcntl && call.arguments[1] == F_OFD_SETLK &&
                               call.path == dir + "IN.MST") {
                             inputLocked = true;
                           }
                           if (!inputLocked || call.number != SYS_close || call.path != dir + "sub")
                             return false;
                           support::writeFileBytes(dir + "sub/OUT.MST", mst);
                           support::writeFileBytes(dir + "sub/OUT.XRF", {});
                           appeared = true;
                           return true;
                         });
  EXPECT_TRUE(appeared);
  EXPECT_EQ(r.exitCode, kExitInUse);
  EXPECT_EQ(support::readFileBytes(dir + "sub/OUT.MST"), mst);
  EXPECT_EQ(fs::file_size(dir + "sub/OUT.XRF"), 0u);
}

// ---- Another program shortening a file during a run.

TEST_F(EnvironmentTest, AFileCutShortDuringARunIsReportedAndNeverLengthenedAgain) {
  REQUIRE_OR_SKIP(support::tracingAllowed(), "this machine does not let a test trace its children");
  support::generateDatabase(directory.path(), "BIG", 4000, 11);
  const int64_t big = static_cast<int64_t>(fs::file_size(dir + "BIG.MST"));
  ASSERT_GT(big, 3 * 1024 * 1024);
  constexpr int64_t kMiB = int64_t{1024} * 1024;
  struct Case {
    const char* cut;  // the file another program cuts
    int64_t to;       // to this size
    const char* input;
    int exitCode;
    std::string err;
    bool stops;  // before the end of the range: the line naming the command that goes on follows
  };
  const std::string inSize = std::to_string(fs::file_size(dir + "IN.MST"));
  const std::string xrfSize = std::to_string(fs::file_size(dir + "IN.XRF"));
  const Case cases[] = {
      // Cut while records are written: the input after the twentieth write
      // (a record whose data are taken while its blocks are written loses
      // the rest of its data to the cut, so earlier records must be whole), the
      // output once 2 MiB of it have been written, at the next new
      // cross-reference block (between two writes of the master file's
      // records, the next of which meets the cut). The master
      // file's next block is gone at once; the cross-reference file keeps
      // the page it was cut in, which reads as zeros past the cut, but the
      // first block read past the cut is refused all the same.
      {"IN.MST", 512, "IN", 100,
       "Runtime error 100 at loadMasterBlocks IN.MST.\n"
       "trasbas: IN.MST: the file became shorter while it was read: it had " +
           inSize + " bytes, now 512\n",
       true},
      {"IN.XRF", 512, "IN", 100,
       "Runtime error 100 at loadXrfBlock IN.XRF.\n"
       "trasbas: IN.XRF: the file became shorter while it was read: it had " +
           xrfSize + " bytes, now 512\n",
       true},
      {"OUT.MST", kMiB, "BIG", 160,
       "Runtime error 160 at writeMasterBlock OUT.MST.\ntrasbas: OUT.MST: Input/output error\n",
       true},
  };
  for (const Case& c : cases) {
    fs::remove(dir + "OUT.MST");
    fs::remove(dir + "OUT.XRF");
    const Bytes inMst = support::readFileBytes(dir + "IN.MST");
    const Bytes inXrf = support::readFileBytes(dir + "IN.XRF");
    const bool output = std::string(c.cut) == "OUT.MST";
    int writes = 0;
    bool written = false;  // the output's first 2 MiB
    bool cut = false;
    const support::TracedRun r = support::actAtCall(
        TRASBAS_BINARY, {c.input, "OUT", "CRIA", "VER=0"}, directory.path(), {SYS_pwrite64},
        [&](const support::TracedCall& call) {
          if (output) {
            // pwrite64's count and offset are its third and fourth arguments.
            if (call.path == dir + "OUT.MST" &&
                call.arguments[3] + call.arguments[2] >= static_cast<uint64_t>(2 * kMiB)) {
              written = true;
            }
            if (!written || call.path != dir + "OUT.XRF") return false;
          } else if (++writes < 20) {
            return false;
          }
          fs::resize_file(dir + c.cut, static_cast<uintmax_t>(c.to));
          cut = true;
          return true;
        },
        /*reserveSpace=*/output);
    ASSERT_TRUE(cut) << c.cut;
    EXPECT_EQ(r.exitCode, c.exitCode) << c.cut;
    EXPECT_EQ(fs::file_size(dir + c.cut), static_cast<uintmax_t>(c.to)) << c.cut;
    ASSERT_GE(r.err.size(), c.err.size()) << r.err;
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.cut;
    const std::string rest = r.err.substr(c.err.size());
    if (c.stops) {
      EXPECT_TRUE(support::matchesWhole(
          rest,
          "trasbas: stopped after input MFN [0-9]+ \\([0-9]+ records? written\\); "
          "to go on: trasbas " +
              std::string(c.input) + " OUT ANX INI=[0-9]+ VER=0\n"))
          << c.cut << ": " << rest;
      EXPECT_TRUE(rest.ends_with(" VER=0\n")) << c.cut << ": " << rest;
    } else {
      EXPECT_EQ(rest, "") << c.cut;
    }
    support::writeFileBytes(dir + "IN.MST", inMst);
    support::writeFileBytes(dir + "IN.XRF", inXrf);
  }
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
