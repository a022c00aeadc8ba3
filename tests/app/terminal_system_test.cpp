// The built program in a real terminal: an 80 x 25 tmux window on a private
// server. The test types keys and reads the window's text. A key typed before
// the program starts waits in the terminal, so the run pauses after its first
// MFN and waits for the answer; nothing depends on timing. The tests skip
// when tmux is missing, except under CI=true, where they fail.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/database_files.h"
#include "tests/app/run_program.h"
#include "tests/support/db_builder.h"
#include "tests/support/isis_reader.h"

namespace trasbas {
namespace {

namespace fs = std::filesystem;
using support::CraftedRecord;
using support::DbBuilder;
using support::ExpectedOutput;

std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string commandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

bool tmuxAvailable() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

// A tmux window of 80 x 25 in which a shell prints "ready", waits for a line
// (typed without echo), then runs the program with the arguments in the
// directory and leaves its exit code in the file "rc" there.
class TerminalSession {
 public:
  TerminalSession(const std::string& directory, const std::vector<std::string>& arguments)
      : directory_(directory), socket_(directory + "/tmux.sock") {
    std::string program = quoted(TRASBAS_BINARY);
    for (const std::string& a : arguments) {
      program += ' ';
      program += quoted(a);
    }
    // The shell catches Ctrl-C (so that it lives on to note the exit code);
    // the program starts with the default handling.
    const std::string script = "trap : INT; stty -echo; echo ready; read line; cd " +
                               quoted(directory) + "; " + program + "; echo $? > rc; sleep 600";
    tmux("-f /dev/null new-session -d -x 80 -y 25 " + quoted("/bin/sh -c " + quoted(script)));
    EXPECT_TRUE(waitFor([&] { return row(1) == "ready"; })) << screen();
  }
  ~TerminalSession() { tmux("kill-server"); }

  // Lets the program start: the gate line and, in the same write to the
  // terminal, keys that then wait for the program.
  void start(const std::string& keysBeforeStart) { tmux("send-keys go Enter " + keysBeforeStart); }
  void type(const std::string& keys) { tmux("send-keys " + keys); }

  std::string screen() const { return commandOutput(command("capture-pane -p")); }
  // Row n (from 1) of the window, without trailing blanks.
  std::string row(int n) const {
    std::istringstream lines(screen());
    std::string line;
    for (int i = 0; i < n && std::getline(lines, line); ++i) {
    }
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
  }
  // The program's exit code once it has ended.
  bool ended() const { return fs::exists(directory_ + "/rc") && !exitCodeText().empty(); }
  int exitCode() const { return std::stoi(exitCodeText()); }

  // Waits for the condition, checking it every 20 ms; false after half a
  // minute.
  template <typename Condition>
  static bool waitFor(Condition condition) {
    for (int i = 0; i < 1500; ++i) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  std::string command(const std::string& arguments) const {
    return "tmux -S " + quoted(socket_) + " " + arguments + " 2>/dev/null";
  }
  void tmux(const std::string& arguments) const { std::system(command(arguments).c_str()); }
  std::string exitCodeText() const {
    std::ifstream file(directory_ + "/rc");
    std::string text;
    std::getline(file, text);
    return text;
  }

  std::string directory_;
  std::string socket_;
};

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmuxAvailable()) {
      if (support::runningUnderCi()) FAIL() << "tmux is missing";
      GTEST_SKIP() << "tmux is missing";
    }
    DbBuilder db;
    db.appendRecord(CraftedRecord{1, {{24, "First title"}}});
    db.appendRecord(CraftedRecord{2, {{24, "Second title"}}});
    db.appendRecord(CraftedRecord{3, {{24, "Third title"}}});
    db.writeFiles(directory.path() + "/IN.MST", directory.path() + "/IN.XRF");
  }

  // The output after the run stopped behind its first record.
  void expectFirstRecordOnly() const {
    ExpectedOutput expected;
    expected.appendWhole({{24, "First title"}});
    support::expectFiles(directory.path() + "/OUT", expected.mst(), expected.xrf(), "output");
  }

  support::TemporaryDirectory directory;
};

TEST_F(TerminalTest, ThePromptWaitsForTheAnswerAndOkLandsOnTheStartRow) {
  TerminalSession session(directory.path(), {"IN", "OUT", "CRIA"});
  session.start("s");
  ASSERT_TRUE(TerminalSession::waitFor([&] { return session.row(4) == "MFN: 2   Continua... <s,n>"; }))
      << session.screen();
  EXPECT_EQ(session.row(2), "### 1, 18 bytes");
  EXPECT_FALSE(session.ended());
  session.type("n");
  ASSERT_TRUE(TerminalSession::waitFor([&] { return session.ended(); })) << session.screen();
  EXPECT_EQ(session.exitCode(), 0);
  // "OK" from column 1 of the row on which the program started, over the
  // first progress line; the rest of the screen as the run left it.
  EXPECT_EQ(session.row(2), "OK# 1, 18 bytes");
  EXPECT_EQ(session.row(3), "");
  EXPECT_EQ(session.row(4), "MFN: 2   Continua... <s,n>");
  expectFirstRecordOnly();
}

TEST_F(TerminalTest, CtrlCAtThePromptEndsWithCode255AndAValidOutput) {
  TerminalSession session(directory.path(), {"IN", "OUT", "CRIA"});
  session.start("s");
  ASSERT_TRUE(TerminalSession::waitFor([&] { return session.row(4).rfind("MFN: 2", 0) == 0; }))
      << session.screen();
  session.type("C-c");
  ASSERT_TRUE(TerminalSession::waitFor([&] { return session.ended(); })) << session.screen();
  EXPECT_EQ(session.exitCode(), 255);
  EXPECT_EQ(session.row(4), "MFN: 2   Continua... <s,n> ^C");
  expectFirstRecordOnly();
}

TEST_F(TerminalTest, TheUpKeyShowsTheCreditsWindow) {
  TerminalSession session(directory.path(), {"IN", "OUT", "CRIA"});
  session.start("Up");
  ASSERT_TRUE(TerminalSession::waitFor([&] { return session.ended(); })) << session.screen();
  EXPECT_EQ(session.exitCode(), 0);
  const std::string top = session.row(3);
  const std::string bottom = session.row(19);
  // The window's frame from column 2 to column 61, single lines.
  EXPECT_EQ(top.substr(0, 1), " ") << session.screen();
  EXPECT_NE(top.find("┌"), std::string::npos) << session.screen();
  EXPECT_NE(bottom.find("┘"), std::string::npos) << session.screen();
  EXPECT_NE(session.row(5).find("TRASBAS - database copier"), std::string::npos) << session.screen();
  EXPECT_EQ(session.screen().find("OK"), std::string::npos) << session.screen();
  expectFirstRecordOnly();
}

}  // namespace
}  // namespace trasbas
