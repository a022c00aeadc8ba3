// The built program on a pseudo-terminal of the test's own, with the
// environment that describes the terminal: TERM and the locale. The test
// reads every byte the program sends to the terminal.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/app/run_program.h"
#include "tests/app/terminal_program.h"
#include "tests/support/db_builder.h"

namespace trasbas {
namespace {

using support::CraftedRecord;
using support::DbBuilder;
using support::TerminalLaunch;
using support::TerminalProgram;
using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct TerminalRun {
  std::string output;  // everything written to the terminal
  int exitCode = -1;
};

// Runs the program on a pseudo-terminal of its own, with the environment
// variables set or removed. The keys are typed before the program starts
// and wait in the terminal. The terminal answers no request.
TerminalRun runOnTerminal(const std::vector<std::string>& arguments, const std::string& directory,
                          const Environment& environment, const std::string& keys) {
  TerminalProgram program(TerminalLaunch{arguments, directory, keys, true, false, environment});
  TerminalRun run;
  run.exitCode = program.finish();
  run.output = program.terminal;
  return run;
}

class ConsoleTest : public ::testing::Test {
 protected:
  ConsoleTest() {
    DbBuilder db;
    db.appendRecord(CraftedRecord{1, {{24, "First title"}}});
    db.appendRecord(CraftedRecord{2, {{24, "Second title"}}});
    db.writeFiles(directory.path() + "/IN.MST", directory.path() + "/IN.XRF");
  }
  support::TemporaryDirectory directory;
};

// Without a terminal type that takes them, the program writes no escape
// sequence: no cursor request, no cursor move, no colours; its lines are
// all there.
TEST_F(ConsoleTest, ADumbOrUnknownTerminalGetsNoEscapeSequences) {
  struct Case {
    std::optional<std::string> term;  // none: unset
    bool escapes;
  };
  const Case cases[] = {{"dumb", false}, {std::nullopt, false}, {"xterm", true}};
  for (const Case& c : cases) {
    const std::string what = c.term.value_or("unset");
    const TerminalRun r = runOnTerminal({"IN", "OUT", "CRIA", "VER=1"}, directory.path(),
                                        {{"TERM", c.term}, {"LC_ALL", "C.UTF-8"}}, "");
    EXPECT_EQ(r.exitCode, 0) << what;
    EXPECT_EQ(r.output.find('\x1b') != std::string::npos, c.escapes) << what << ": " << r.output;
    if (!c.escapes) {
      EXPECT_EQ(r.output, "### 1, 18 bytes\r\n### 2, 18 bytes\r\nOK\r\n") << what;
    }
  }
}

// The credits screen on a dumb terminal in a locale whose character set has
// no line-drawing characters: written as text at the end, its frame drawn
// with "+", "-" and "|".
TEST_F(ConsoleTest, TheCreditsFrameUsesTheLocalesCharacterSet) {
  const TerminalRun r = runOnTerminal({"IN", "OUT", "CRIA", "VER=0"}, directory.path(),
                                      {{"TERM", "dumb"}, {"LC_ALL", "C"}}, "xh");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(" +----------------------------------------------------------+"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find(" |  Program: TRASBAS - database copier"), std::string::npos) << r.output;
  for (char c : r.output) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << r.output;
}

}  // namespace
}  // namespace trasbas
