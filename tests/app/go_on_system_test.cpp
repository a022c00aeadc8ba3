// The command that goes on from a stopped run, through real shells: dash
// (which scripts and "sh -c" run) and bash, given the command line as
// "-c" does and as typed into an interactive bash. For every byte from 1 to
// 255 in the paths, the program's path and an option, the shells hand the
// program exactly the words of the stopped run, and the command shows no
// byte that a terminal acts on; run for real, it completes the copy to the
// bytes of an uninterrupted run.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/go_on.h"
#include "platform/platform.h"
#include "tests/support/database_files.h"
#include "tests/support/db_builder.h"
#include "tests/support/output_checks.h"
#include "tests/support/posix_test_platform.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/skip.h"

namespace trasbas {
namespace {

namespace fs = std::filesystem;
using support::ProgramRun;
using support::ScratchDirectory;

std::string byteText(int b) { return std::string(1, static_cast<char>(b)); }

std::string hex(int b) {
  constexpr char kHex[] = "0123456789abcdef";
  return std::string{kHex[b >> 4], kHex[b & 15]};
}

// A name with the byte between two letters; "/" and "\" make the first
// letter a directory, which is made.
std::string nameWith(const std::string& dir, char first, int b, char last) {
  std::string name = std::string(1, first) + byteText(b) + std::string(1, last);
  if (b == '/' || b == '\\') fs::create_directories(dir + first);
  return name;
}

// The name on disk for a name as the program takes it: "\" separates.
std::string onDisk(std::string name) {
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  return name;
}

bool shownAsItIs(const std::string& line) { return shownText(line) == line; }

struct Shell {
  const char* what;
  std::vector<std::string> arguments;  // before the command line; none: it comes on stdin
};

// The shells, each given the command line: dash by "-c", bash by "-c" and
// typed into an interactive bash (history expansion on).
std::vector<Shell> shells() {
  return {{"dash -c", {"/bin/dash", "-c"}},
          {"bash -c", {"/bin/bash", "--norc", "--noprofile", "-c"}},
          {"interactive bash", {"/bin/bash", "--norc", "--noprofile", "-i"}}};
}

ProgramRun runInShell(const Shell& shell, const std::string& line, const std::string& directory) {
  std::vector<std::string> arguments(shell.arguments.begin() + 1, shell.arguments.end());
  std::string input;
  if (arguments.back() == "-c") {
    arguments.push_back(line);
  } else {
    input = line + "\n";
  }
  return support::runProgram(shell.arguments.front(), arguments, directory, input);
}

bool shellsAvailable() {
  return ::access("/bin/dash", X_OK) == 0 && ::access("/bin/bash", X_OK) == 0;
}

// A stand-in for the program that writes the words it was given, its
// name first, each ended by a zero byte.
constexpr const char* kEcho = "#!/bin/sh\nfor w in \"$0\" \"$@\"; do printf '%s\\0' \"$w\"; done\n";

std::string zeroEnded(const std::vector<std::string>& words) {
  std::string bytes;
  for (const std::string& w : words) bytes += w + '\0';
  return bytes;
}

TEST(GoOnSystemTest, EveryByteReachesTheProgramAsItWasGiven) {
  REQUIRE_OR_SKIP(shellsAvailable(), "dash or bash is not installed");
  support::PosixTestPlatform platform;
  ScratchDirectory directory;
  const std::string dir = directory.prefix();
  for (int b = 1; b <= 255; ++b) {
    SCOPED_TRACE("byte 0x" + hex(b));
    const std::string where = dir + hex(b) + "/";
    fs::create_directory(where);
    const std::string program = "./" + nameWith(where, 'P', b, 'G');
    support::writeFileBytes(where + program,
                            support::Bytes(kEcho, kEcho + std::string(kEcho).size()));
    fs::permissions(where + program, fs::perms::owner_all);
    const std::vector<std::string> words = {"I" + byteText(b) + "N", "O" + byteText(b) + "T",
                                            "CRIA", "CND=[V24]@" + byteText(b), "VER=0"};
    const GoOnCommand command = goOnCommand(parseCommandLine(words), program);
    const std::string line = command.head + "7" + command.tail;
    EXPECT_TRUE(shownAsItIs(line)) << line;
    const std::string expected =
        zeroEnded({program, words[0], words[1], "ANX", "INI=7", words[3], words[4]});
    for (const Shell& shell : shells()) {
      const ProgramRun r = runInShell(shell, line, where);
      EXPECT_EQ(r.out, expected) << shell.what << ": " << line << "\n" << r.err;
    }
  }
}

// The byte upper-cased as the command line upper-cases a condition.
char markOf(int b) {
  const char mark = static_cast<char>(b);
  return mark >= 'a' && mark <= 'z' ? static_cast<char>(mark - 'a' + 'A') : mark;
}

// The fields of an input record: 400 bytes, so a record takes most of a
// block, and in field 24 the mark for MFNs 1, 3, 5, ..., another byte for
// the others.
support::Fields fieldsOf(int32_t mfn, char mark) {
  const char other = mark == '-' ? '+' : '-';
  return {{10, std::string(400, static_cast<char>('a' + mfn % 26))},
          {24, std::string(1, mfn % 2 == 1 ? mark : other)}};
}

constexpr int32_t kRecords = 30;

// Stopped by a file-size limit, the run names the command that goes on;
// dash and bash each run it on a copy of the stopped output.
TEST(GoOnSystemTest, TheCommandCompletesTheCopyForEveryByte) {
  REQUIRE_OR_SKIP(shellsAvailable(), "dash or bash is not installed");
  REQUIRE_OR_SKIP(::access("/usr/bin/prlimit", X_OK) == 0, "prlimit is not installed");
  ScratchDirectory directory;
  const std::string dir = directory.prefix();
  for (int b = 1; b <= 255; ++b) {
    SCOPED_TRACE("byte 0x" + hex(b));
    const std::string where = dir + hex(b) + "/";
    fs::create_directory(where);
    const std::string input = nameWith(where, 'I', b, 'N');
    const std::string output = nameWith(where, 'O', b, 'T');
    const std::string program = "./" + nameWith(where, 'P', b, 'G');
    fs::create_symlink(TRASBAS_BINARY, where + program);
    support::DbBuilder db;
    support::ExpectedOutput copy;
    for (int32_t mfn = 1; mfn <= kRecords; ++mfn) {
      db.appendRecord(support::CraftedRecord{mfn, fieldsOf(mfn, markOf(b))});
      if (mfn % 2 == 1) copy.appendWhole(fieldsOf(mfn, markOf(b)));
    }
    db.writeFiles(where + onDisk(input) + ".MST", where + onDisk(input) + ".XRF");
    const std::string condition = "CND=[V24]@" + byteText(b);

    const ProgramRun stopped =
        support::runProgram("/usr/bin/prlimit",
                            {"--fsize=" + std::to_string(4 * 512), "--", program, input, output,
                             "CRIA", condition, "VER=0"},
                            where);
    ASSERT_EQ(stopped.exitCode, 101) << stopped.err;
    ASSERT_LT(support::readFileBytes(where + onDisk(output) + ".MST").size(), copy.mst().size());
    const std::string line = support::goOnCommand(stopped.err);
    ASSERT_FALSE(line.empty()) << stopped.err;
    EXPECT_TRUE(shownAsItIs(line)) << line;
    const std::string mst = where + onDisk(output) + ".MST";
    const std::string xrf = where + onDisk(output) + ".XRF";
    const support::Bytes stoppedMst = support::readFileBytes(mst);
    const support::Bytes stoppedXrf = support::readFileBytes(xrf);
    for (const Shell& shell : shells()) {
      if (std::string(shell.what) == "interactive bash")
        continue;  // the keyboard would be its input
      support::writeFileBytes(mst, stoppedMst);
      support::writeFileBytes(xrf, stoppedXrf);
      const ProgramRun goOn = runInShell(shell, line, where);
      EXPECT_EQ(goOn.exitCode, 0) << shell.what << ": " << line << "\n" << goOn.err;
      EXPECT_TRUE(support::readFileBytes(mst) == copy.mst()) << shell.what << ": " << line;
      EXPECT_TRUE(support::readFileBytes(xrf) == copy.xrf()) << shell.what << ": " << line;
    }
  }
}

}  // namespace
}  // namespace trasbas
