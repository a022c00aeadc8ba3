// The built program on a pseudo-terminal of the test's own, with the
// environment that describes the terminal: TERM, the locale and NO_COLOR.
// The test types keys ahead and reads every byte the program sends to the
// terminal.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/database_files.h"
#include "tests/support/db_builder.h"
#include "tests/support/lock_probe.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/terminal_program.h"

namespace trasbas {
namespace {

using support::CraftedRecord;
using support::DbBuilder;
using support::ExpectedOutput;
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

// The program's launch on an xterm in a UTF-8 locale (with the variables in
// `more` besides), its terminal answering the cursor position request; the
// keys are typed before the program starts.
TerminalLaunch onXterm(const std::vector<std::string>& arguments, const std::string& directory,
                       const std::string& keys, const Environment& more = {}) {
  Environment environment = {{"TERM", "xterm"}, {"LC_ALL", "C.UTF-8"}};
  environment.insert(environment.end(), more.begin(), more.end());
  return TerminalLaunch{.arguments = arguments,
                        .directory = directory,
                        .typeahead = keys,
                        .outputOnTerminal = true,
                        .answersPosition = true,
                        .environment = environment};
}

// The text without its SGR sequences (ESC [ parameters m).
std::string withoutSgr(const std::string& text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\x1b[") == 0) {
      const size_t final = text.find_first_not_of("0123456789;", i + 2);
      if (final != std::string::npos && text[final] == 'm') {
        i = final;
        continue;
      }
    }
    plain += text[i];
  }
  return plain;
}

class ConsoleTest : public ::testing::Test {
 protected:
  ConsoleTest() {
    DbBuilder db;
    db.appendRecord(CraftedRecord{1, {{24, "First title"}}});
    db.appendRecord(CraftedRecord{2, {{24, "Second title"}}});
    db.writeFiles(directory.prefix() + "IN.MST", directory.prefix() + "IN.XRF");
  }
  support::ScratchDirectory directory;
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

// Keys typed before the program starts wait for it in their order, apart
// from the terminal's answer to the cursor position request: "a" pauses
// after MFN 1, "s" goes on, "x" pauses after MFN 2, "n" stops.
TEST_F(ConsoleTest, KeysTypedAheadPauseTheRunAndStopIt) {
  DbBuilder db;
  db.appendRecord(CraftedRecord{1, {{24, "First title"}}});
  db.appendRecord(CraftedRecord{2, {{24, "Second title"}}});
  db.appendRecord(CraftedRecord{3, {{24, "Third title"}}});
  db.writeFiles(directory.prefix() + "THREE.MST", directory.prefix() + "THREE.XRF");
  TerminalProgram program(onXterm({"THREE", "OUT", "CRIA"}, directory.path(), "asxn"));
  EXPECT_EQ(program.finish(), 0) << program.terminal;
  const std::string& out = program.terminal;
  const size_t first = out.find("MFN: 2   Continua... <s,n> ");
  const size_t second = out.find("MFN: 3   Continua... <s,n> ");
  EXPECT_NE(first, std::string::npos) << out;
  EXPECT_NE(second, std::string::npos) << out;
  EXPECT_LT(first, second) << out;
  EXPECT_NE(out.find("OK"), std::string::npos) << out;
  ExpectedOutput expected;
  expected.appendWhole({{24, "First title"}});
  expected.appendWhole({{24, "Second title"}});
  support::expectFiles(directory.prefix() + "OUT", expected.mst(), expected.xrf(), "typed ahead");
}

// A key typed while the credits are written is not left on the terminal for
// the shell when the program ends; a key typed afterwards is.
TEST_F(ConsoleTest, KeysTypedDuringTheCreditsAreDroppedAtTheEnd) {
  TerminalProgram program(onXterm({"IN", "OUT", "CRIA"}, directory.path(), "xh"));
  ASSERT_TRUE(program.waitForOutput("┌")) << program.terminal;
  program.type("q");
  EXPECT_EQ(program.finish(), 0) << program.terminal;
  EXPECT_NE(program.terminal.find("Thank you for using TRASBAS."), std::string::npos)
      << program.terminal;
  EXPECT_EQ(program.unreadKeys(), "");
  program.type("z");
  EXPECT_EQ(program.unreadKeys(), "z");
}

// The answer "h" closes both databases before the credits begin: while
// they play, the output is whole on disk and no lock of the run keeps
// another run out.
TEST_F(ConsoleTest, TheAnswerHClosesTheDatabasesBeforeTheCredits) {
  const std::string dir = directory.prefix();
  TerminalProgram program(onXterm({"IN", "OUT", "CRIA"}, directory.path(), "xh"));
  ASSERT_TRUE(program.waitForOutput("┌")) << program.terminal;
  const uintmax_t during = std::filesystem::file_size(dir + "OUT.MST");
  EXPECT_EQ(support::lockMetOn(dir + "OUT.MST"), F_UNLCK);
  EXPECT_EQ(support::lockMetOn(dir + "IN.MST"), F_UNLCK);
  EXPECT_EQ(program.finish(), 0) << program.terminal;
  EXPECT_EQ(during, std::filesystem::file_size(dir + "OUT.MST"));
  ExpectedOutput expected;
  expected.appendWhole({{24, "First title"}});
  support::expectFiles(dir + "OUT", expected.mst(), expected.xrf(), "after h");
}

// With NO_COLOR set and not empty the credits are drawn without one colour
// attribute; otherwise alike. NO_COLOR empty counts as unset.
TEST_F(ConsoleTest, NoColorDrawsTheCreditsInTheTerminalsOwnColours) {
  const auto credits = [&](const std::string& noColor) {
    return onXterm({"IN", "OUT" + std::to_string(noColor.size()), "CRIA"}, directory.path(),
                   "\x1b[A",  // the Up key: the credits at once
                   {{"NO_COLOR", noColor}});
  };
  // Both at once: the credits take their time.
  TerminalProgram plain(credits("1"));
  TerminalProgram coloured(credits(""));
  int colouredExit = -1;
  std::thread other([&] { colouredExit = coloured.finish(); });
  EXPECT_EQ(plain.finish(), 0) << plain.terminal;
  other.join();
  EXPECT_EQ(colouredExit, 0) << coloured.terminal;
  EXPECT_NE(plain.terminal.find("┌"), std::string::npos) << plain.terminal;
  EXPECT_NE(plain.terminal.find("Thank you for using TRASBAS."), std::string::npos)
      << plain.terminal;
  EXPECT_EQ(withoutSgr(plain.terminal), plain.terminal) << plain.terminal;
  EXPECT_NE(coloured.terminal.find("\x1b[0;37;44m"), std::string::npos) << coloured.terminal;
  // From the first progress line: the echo of the key typed ahead depends
  // on whether the terminal saw it before the program took raw keys.
  // The two runs write to outputs of their own, which the line that names
  // the command going on after the answer "h" names.
  const auto fromTheRun = [](const std::string& text) {
    std::string run = text.substr(text.find("### 1"));
    for (const char* output : {" OUT0 ", " OUT1 "}) {
      const size_t at = run.find(output);
      if (at != std::string::npos) run.replace(at, 6, " OUT ");
    }
    return run;
  };
  EXPECT_EQ(fromTheRun(withoutSgr(coloured.terminal)), fromTheRun(plain.terminal));
}

}  // namespace
}  // namespace trasbas
