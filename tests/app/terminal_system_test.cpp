// The built program in a real terminal: an 80 x 25 tmux window on a private
// server. The test types keys and reads the window's text. A key typed before
// the program starts waits in the terminal, so the run pauses after its first
// MFN and waits for the answer; nothing depends on timing. The tests skip
// when tmux is missing, except under CI=true, where they fail.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/database_files.h"
#include "tests/support/db_builder.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/skip.h"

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

// Words from `stty -a`: "icanon" when line editing is on, "-icanon" when off.
bool sttyHas(const std::string& settings, const std::string& word) {
  std::string token;
  for (char c : settings + " ") {
    if (c == ' ' || c == '\n' || c == ';') {
      if (token == word) return true;
      token.clear();
    } else {
      token += c;
    }
  }
  return false;
}

// A tmux window of 80 x 25 in which a shell prints "ready", waits for a line
// (typed without echo), then, with echo on again, runs the program with the
// arguments in the directory (in a UTF-8 locale), notes its process id in the
// file "pid" there, and at its end the terminal's settings (`stty -a`) in
// "stty" and its exit code in "rc".
class TerminalSession {
 public:
  TerminalSession(const std::string& directory, const std::vector<std::string>& arguments)
      : directory_(directory),
        socket_(directory + "/tmux" + std::to_string(sessions_++) + ".sock") {
    // Found on PATH, as a librarian runs it.
    const std::string binary = TRASBAS_BINARY;
    std::string program = "trasbas";
    for (const std::string& a : arguments) {
      program += ' ';
      program += quoted(a);
    }
    // The shell catches Ctrl-C (so that it lives on to note the exit code);
    // the program starts with the default handling.
    const std::string script =
        "trap : INT; stty -echo; echo ready; read line; stty echo; cd " + quoted(directory) +
        "; PATH=" + quoted(binary.substr(0, binary.rfind('/'))) +
        ":\"$PATH\" LC_ALL=C.UTF-8 sh -c 'echo $$ > pid; exec \"$@\"' sh " + program +
        "; echo $? > rc.new; stty -a > stty; mv rc.new rc; sleep 600";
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
  // The program's process id once it has started.
  pid_t pid() const {
    std::string text;
    waitFor([&] {
      std::ifstream file(directory_ + "/pid");
      return static_cast<bool>(std::getline(file, text)) && !text.empty();
    });
    return static_cast<pid_t>(std::stol(text));
  }
  // The terminal's settings now, and as they were when the program had ended.
  std::string settingsNow() const {
    std::string tty = commandOutput(command("display -p '#{pane_tty}'"));
    tty.erase(tty.find_last_not_of('\n') + 1);
    return commandOutput("stty -a < '" + tty + "'");
  }
  std::string settingsAtEnd() const {
    std::ifstream file(directory_ + "/stty");
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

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

  // Each session on a server of its own, so that one never meets the
  // previous one still going away: the sessions of the test process are
  // numbered.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
  static inline int sessions_ = 0;
  std::string directory_;
  std::string socket_;
};

// A tmux window of 80 x 25 with an interactive shell that has job control
// (bash, without line editing, so that it leaves the terminal's modes to the
// jobs), in the directory; the test types command lines into it.
class ShellSession {
 public:
  explicit ShellSession(const std::string& directory)
      : directory_(directory), socket_(directory + "/shell.sock") {
    const std::string shell = "cd " + quoted(directory) +
                              " && LC_ALL=C.UTF-8 PS1='$ ' exec bash --norc --noprofile "
                              "--noediting -i";
    tmux("-f /dev/null new-session -d -x 80 -y 25 " + quoted("/bin/sh -c " + quoted(shell)));
    // The prompt "$ ", whose blank the window's text drops.
    EXPECT_TRUE(TerminalSession::waitFor([&] { return screen().rfind('$', 0) == 0; })) << screen();
  }
  ~ShellSession() { tmux("kill-server"); }

  void type(const std::string& keys) { tmux("send-keys " + keys); }
  void typeLine(const std::string& line) { tmux("send-keys " + quoted(line) + " Enter"); }
  std::string screen() const { return commandOutput(command("capture-pane -p")); }
  std::string settingsNow() const {
    std::string tty = commandOutput(command("display -p '#{pane_tty}'"));
    tty.erase(tty.find_last_not_of('\n') + 1);
    return commandOutput("stty -a < '" + tty + "'");
  }
  // The first line of a file the commands wrote, once it is there.
  std::string waitForFile(const std::string& name) const {
    std::string text;
    TerminalSession::waitFor([&] {
      std::ifstream file(directory_ + "/" + name);
      return static_cast<bool>(std::getline(file, text)) && !text.empty();
    });
    return text;
  }

 private:
  std::string command(const std::string& arguments) const {
    return "tmux -S " + quoted(socket_) + " " + arguments + " 2>/dev/null";
  }
  void tmux(const std::string& arguments) const { std::system(command(arguments).c_str()); }

  std::string directory_;
  std::string socket_;
};

bool bashAvailable() { return ::access("/bin/bash", X_OK) == 0; }

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_OR_SKIP(tmuxAvailable(), "tmux is missing");
    DbBuilder db;
    db.appendRecord(CraftedRecord{1, {{24, "First title"}}});
    db.appendRecord(CraftedRecord{2, {{24, "Second title"}}});
    db.appendRecord(CraftedRecord{3, {{24, "Third title"}}});
    db.writeFiles(directory.prefix() + "IN.MST", directory.prefix() + "IN.XRF");
  }

  // Rows 5 and 6 after a run stopped behind its first record: where it
  // stopped and the command that goes on.
  static void expectStoppedAfterTheFirstRecord(const TerminalSession& session) {
    EXPECT_EQ(session.row(5),
              "trasbas: stopped after input MFN 1 (1 record written); to go on: trasbas IN OUT")
        << session.screen();
    EXPECT_EQ(session.row(6), "ANX INI=2");
  }

  // The output after the run stopped behind its first record.
  void expectFirstRecordOnly() const {
    ExpectedOutput expected;
    expected.appendWhole({{24, "First title"}});
    support::expectFiles(directory.prefix() + "OUT", expected.mst(), expected.xrf(), "output");
  }

  support::ScratchDirectory directory;
};

TEST_F(TerminalTest, ThePromptWaitsForTheAnswerAndOkLandsOnTheStartRow) {
  TerminalSession session(directory.path(), {"IN", "OUT", "CRIA"});
  session.start("s");
  ASSERT_TRUE(TerminalSession::waitFor([&] {
    return session.row(4) == "MFN: 2   Continua... <s,n>";
  })) << session.screen();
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
  // Below everything the run wrote: where it stopped and how to go on.
  expectStoppedAfterTheFirstRecord(session);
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
  expectStoppedAfterTheFirstRecord(session);
  expectFirstRecordOnly();
}

TEST_F(TerminalTest, TheUpKeyShowsTheCreditsWindow) {
  // A range of one MFN, so that the run stops at its end and leaves no line
  // below the window to scroll it.
  TerminalSession session(directory.path(), {"IN", "OUT", "CRIA", "FIM=1"});
  session.start("Up");
  ASSERT_TRUE(TerminalSession::waitFor([&] { return session.ended(); })) << session.screen();
  EXPECT_EQ(session.exitCode(), 0);
  const std::string top = session.row(3);
  const std::string bottom = session.row(19);
  // The window's frame from column 2 to column 61, single lines.
  EXPECT_EQ(top.substr(0, 1), " ") << session.screen();
  EXPECT_NE(top.find("┌"), std::string::npos) << session.screen();
  EXPECT_NE(bottom.find("┘"), std::string::npos) << session.screen();
  EXPECT_NE(session.row(5).find("TRASBAS - database copier"), std::string::npos)
      << session.screen();
  EXPECT_EQ(session.screen().find("OK"), std::string::npos) << session.screen();
  expectFirstRecordOnly();
}

// A signal that ends the program while it waits at the prompt, in raw key
// mode, puts the terminal's modes back first.
TEST_F(TerminalTest, SigtermAndSighupAtThePromptRestoreTheTerminal) {
  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    fs::remove(directory.prefix() + "rc");
    fs::remove(directory.prefix() + "pid");
    TerminalSession session(directory.path(), {"IN", "OUT", "CRIA"});
    session.start("s");
    ASSERT_TRUE(TerminalSession::waitFor([&] {
      return session.row(4) == "MFN: 2   Continua... <s,n>";
    })) << session.screen();
    const std::string raw = session.settingsNow();
    EXPECT_TRUE(sttyHas(raw, "-icanon") && sttyHas(raw, "-echo")) << raw;
    ASSERT_EQ(::kill(session.pid(), signal), 0);
    ASSERT_TRUE(TerminalSession::waitFor([&] { return session.ended(); })) << session.screen();
    EXPECT_EQ(session.exitCode(), 128 + signal);
    const std::string after = session.settingsAtEnd();
    EXPECT_TRUE(sttyHas(after, "icanon") && sttyHas(after, "echo")) << after;
    expectFirstRecordOnly();
  }
}

// Ctrl-C during the credits screen ends the program at once, long before
// the screen's last texts appear.
TEST_F(TerminalTest, CtrlCDuringTheCreditsEndsTheProgramAtOnce) {
  TerminalSession session(directory.path(), {"IN", "OUT", "CRIA"});
  session.start("s");
  ASSERT_TRUE(TerminalSession::waitFor([&] {
    return session.row(4) == "MFN: 2   Continua... <s,n>";
  })) << session.screen();
  session.type("h");
  ASSERT_TRUE(TerminalSession::waitFor([&] {
    return session.screen().find("┌") != std::string::npos;
  })) << session.screen();
  session.type("C-c");
  ASSERT_TRUE(TerminalSession::waitFor([&] { return session.ended(); })) << session.screen();
  EXPECT_EQ(session.exitCode(), 255);
  EXPECT_EQ(session.screen().find("Thank you for using TRASBAS."), std::string::npos)
      << session.screen();
  const std::string after = session.settingsAtEnd();
  EXPECT_TRUE(sttyHas(after, "icanon") && sttyHas(after, "echo")) << after;
  expectFirstRecordOnly();
}

// A run started in the background of an interactive shell neither touches
// the terminal's modes nor reads it, so the terminal never stops it; with
// its output on the terminal or in a file, it copies everything.
TEST_F(TerminalTest, ARunInTheBackgroundOfAShellCompletes) {
  if (!bashAvailable()) GTEST_SKIP() << "bash is missing";
  ShellSession shell(directory.path());
  const std::string program = quoted(TRASBAS_BINARY);
  shell.typeLine(program + " IN BG CRIA VER=-20 >log 2>&1 & wait $!; echo $? > rc1");
  EXPECT_EQ(shell.waitForFile("rc1"), "0") << shell.screen();
  shell.typeLine(program + " IN BG2 CRIA & wait $!; echo $? > rc2");
  EXPECT_EQ(shell.waitForFile("rc2"), "0") << shell.screen();
  ExpectedOutput expected;
  expected.appendWhole({{24, "First title"}});
  expected.appendWhole({{24, "Second title"}});
  expected.appendWhole({{24, "Third title"}});
  for (const char* base : {"/BG", "/BG2"}) {
    support::expectFiles(directory.path().string() + base, expected.mst(), expected.xrf(), base);
  }
  const std::string modes = shell.settingsNow();
  EXPECT_TRUE(sttyHas(modes, "icanon") && sttyHas(modes, "echo")) << modes;
}

// A line typed at the shell while a run goes on in the background is the
// shell's, not the run's: the run never reads the terminal, and the shell
// runs the line once the run has ended. The run begins only once the line
// waits in the terminal (its standard output is a FIFO that the test opens
// then), so it cannot end before.
TEST_F(TerminalTest, ALineTypedWhileARunGoesOnInTheBackgroundIsTheShells) {
  if (!bashAvailable()) GTEST_SKIP() << "bash is missing";
  const std::string dir = directory.prefix();
  ASSERT_EQ(::mkfifo((dir + "fifo").c_str(), 0600), 0);
  ShellSession shell(directory.path());
  shell.typeLine(quoted(TRASBAS_BINARY) + " IN BG CRIA VER=1 >fifo & wait $!; echo $? > rc");
  shell.typeLine("echo typed > typed");
  ASSERT_TRUE(TerminalSession::waitFor([&] {
    return shell.screen().find("echo typed > typed") != std::string::npos;
  })) << shell.screen();
  // The run's output to its end, or for half a minute at most: a run
  // stopped for reading the terminal never ends it.
  const int fifo = ::open((dir + "fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fifo, 0);
  std::string progress;
  bool ended = false;
  for (int i = 0; i < 300 && !ended; ++i) {
    pollfd ready{fifo, POLLIN, 0};
    if (::poll(&ready, 1, 100) > 0) ended = !support::appendRead(fifo, progress);
  }
  ::close(fifo);
  EXPECT_TRUE(ended) << shell.screen();
  EXPECT_EQ(shell.waitForFile("rc"), "0") << shell.screen();
  EXPECT_EQ(shell.waitForFile("typed"), "typed") << shell.screen();
  EXPECT_EQ(progress, "### 1, 18 bytes\n### 2, 18 bytes\n### 3, 18 bytes\nOK");
}

// Ctrl-Z at the pause prompt gives the terminal back as it was; "fg" takes
// raw keys again, so the answer needs no Enter.
TEST_F(TerminalTest, CtrlZAtThePromptAndFgGoOnWithRawKeys) {
  if (!bashAvailable()) GTEST_SKIP() << "bash is missing";
  ShellSession shell(directory.path());
  // The shell reads the gate line; the key after it waits for the program.
  shell.typeLine("read line; " + quoted(TRASBAS_BINARY) + " IN OUT CRIA; echo $? > stopped");
  shell.type("go Enter s");
  ASSERT_TRUE(TerminalSession::waitFor([&] {
    return shell.screen().find("MFN: 2   Continua... <s,n>") != std::string::npos;
  })) << shell.screen();
  const std::string raw = shell.settingsNow();
  EXPECT_TRUE(sttyHas(raw, "-icanon") && sttyHas(raw, "-echo")) << raw;
  shell.type("C-z");
  EXPECT_EQ(shell.waitForFile("stopped"), std::to_string(128 + SIGTSTP)) << shell.screen();
  const std::string stopped = shell.settingsNow();
  EXPECT_TRUE(sttyHas(stopped, "icanon") && sttyHas(stopped, "echo")) << stopped;
  shell.typeLine("fg; echo $? > rc");
  ASSERT_TRUE(TerminalSession::waitFor([&] { return sttyHas(shell.settingsNow(), "-icanon"); }))
      << shell.settingsNow();
  shell.type("n");
  EXPECT_EQ(shell.waitForFile("rc"), "0") << shell.screen();
  expectFirstRecordOnly();
  const std::string after = shell.settingsNow();
  EXPECT_TRUE(sttyHas(after, "icanon") && sttyHas(after, "echo")) << after;
}

}  // namespace
}  // namespace trasbas
