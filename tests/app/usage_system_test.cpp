// The built program on a bad call: the banner, an empty line and the usage
// lines on standard output, exit code 1; nothing on standard error, except
// for the bad calls that are named there; the same text with exit code 0
// for --help, and the version for --version.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/app/run_program.h"
#include "tests/app/usage_text.h"
#include "tests/support/db_builder.h"

namespace trasbas {
namespace {

using support::kUsageText;

TEST(UsageSystemTest, BadCallsPrintTheUsageTextAndExitWithOne) {
  const std::string expected = kUsageText;
  const std::vector<std::vector<std::string>> calls = {
      {},
      {"IN", "OUT", "COPIA"},
      {"IN", "OUT", "CRIA", "TAG=,10"},
      {"IN", "OUT", "CRIA", "A", "B", "C", "D", "E"},
      {"--help", "IN"},
      {"-h"},
      {"--version", "IN", "OUT"},
  };
  support::TemporaryDirectory directory;
  for (const auto& call : calls) {
    const support::ProgramRun run = support::runProgram(TRASBAS_BINARY, call, directory.path());
    EXPECT_EQ(run.out, expected) << call.size() << " words";
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 1);
  }
  // A bad call touches no file.
  EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
}

// Calls that would lose part of an option or write the hidden files ".MST"
// and ".XRF": the usage text, one line on standard error, and no file made,
// though the input exists.
TEST(UsageSystemTest, AnOverlongOptionOrAPathWithoutABaseNameIsABadCall) {
  support::TemporaryDirectory directory;
  support::DbBuilder input;
  input.appendRecord(support::CraftedRecord(1, {{24, "ZZZ"}}), 1024);
  input.writeFiles(directory.path() + "/IN.MST", directory.path() + "/IN.XRF");
  std::filesystem::create_directory(directory.path() + "/sub");
  const std::string condition = "CND=[V24]:['" + std::string(241, 'Z') + "']@:";
  const std::vector<std::vector<std::string>> calls = {
      {"IN", "OUT", "CRIA", condition},
      {"IN", "", "CRIA"},
      {"IN", "sub/", "CRIA"},
      {"IN", "sub\\", "CRIA"},
  };
  for (const auto& call : calls) {
    const support::ProgramRun run = support::runProgram(TRASBAS_BINARY, call, directory.path());
    EXPECT_EQ(run.exitCode, 1) << call[1];
    EXPECT_NE(run.out.find("Sintaxe: TRASBAS"), std::string::npos) << call[1];
    EXPECT_EQ(run.err.rfind("trasbas: the ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory.path())) {
    names.push_back(entry.path().lexically_relative(directory.path()).string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"IN.MST", "IN.XRF", "sub"}));
}

TEST(UsageSystemTest, HelpAndVersionWriteTheirTextOnStandardOutputAndExitWithZero) {
  // One version for the whole project, of the form major.minor.patch.
  EXPECT_THAT(TRASBAS_VERSION, ::testing::MatchesRegex("[0-9]+\\.[0-9]+\\.[0-9]+"));
  const struct Case {
    const char* word;
    std::string expected;
  } cases[] = {
      {"--help", kUsageText},
      {"--version", std::string("trasbas ") + TRASBAS_VERSION + "\n"},
  };
  support::TemporaryDirectory directory;
  for (const Case& c : cases) {
    const support::ProgramRun run = support::runProgram(TRASBAS_BINARY, {c.word}, directory.path());
    EXPECT_EQ(run.out, c.expected) << c.word;
    EXPECT_EQ(run.err, "") << c.word;
    EXPECT_EQ(run.exitCode, 0) << c.word;
  }
  EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
}

}  // namespace
}  // namespace trasbas

namespace trasbas {
namespace {

// Console output that cannot be written ends the program with the run-time
// error report and its code, never with a success.
TEST(ConsoleFailureSystemTest, AnUnwritableConsoleIsARunTimeError) {
  support::TemporaryDirectory dir;
  const std::string err = dir.path() + "/err.txt";
  const std::string command =
      std::string("'") + TRASBAS_BINARY + "' a b c >/dev/full 2>'" + err + "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 101);
  std::ifstream in(err);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "Runtime error 101 at consoleWrite.");
}

}  // namespace
}  // namespace trasbas
