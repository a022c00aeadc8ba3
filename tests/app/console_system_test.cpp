// The built program on a pseudo-terminal of the test's own, with the
// environment that describes the terminal: TERM and the locale. The test
// reads every byte the program sends to the terminal.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/app/run_program.h"
#include "tests/support/db_builder.h"

namespace trasbas {
namespace {

using support::CraftedRecord;
using support::DbBuilder;

struct TerminalRun {
  std::string output;  // everything written to the terminal
  int exitCode = -1;
};

// Runs the program with a new pseudo-terminal as its controlling terminal
// and its standard input, output and error, with the environment variables
// set (an empty value removes the variable). The keys are typed before the
// program starts and wait in the terminal. The terminal answers no request.
TerminalRun runOnTerminal(const std::vector<std::string>& arguments, const std::string& directory,
                          const std::vector<std::pair<std::string, std::string>>& environment,
                          const std::string& keys) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    throw std::runtime_error("pseudo-terminal");
  }
  const std::string slaveName = ::ptsname(master);
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    ::setsid();
    const int slave = ::open(slaveName.c_str(), O_RDWR);  // the controlling terminal
    if (slave < 0) ::_exit(126);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ::ioctl(slave, TIOCSWINSZ, &size);
    if (::write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) ::_exit(126);
    ::close(master);
    for (int fd = 0; fd <= 2; ++fd) ::dup2(slave, fd);
    if (slave > 2) ::close(slave);
    for (const auto& [name, value] : environment) {
      if (value.empty()) {
        ::unsetenv(name.c_str());
      } else {
        ::setenv(name.c_str(), value.c_str(), 1);
      }
    }
    support::execInDirectory(TRASBAS_BINARY, arguments, directory);
  }
  TerminalRun run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      break;
    }
    if (::poll(&p, 1, 1000) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the program and its terminal are gone
    run.output.append(buffer, static_cast<size_t>(n));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(master);
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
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
    const char* term;  // "" for none
    bool escapes;
  };
  const Case cases[] = {{"dumb", false}, {"", false}, {"xterm", true}};
  for (const Case& c : cases) {
    const TerminalRun r = runOnTerminal({"IN", "OUT", "CRIA", "VER=1"}, directory.path(),
                                        {{"TERM", c.term}, {"LC_ALL", "C.UTF-8"}}, "");
    EXPECT_EQ(r.exitCode, 0) << c.term;
    EXPECT_EQ(r.output.find('\x1b') != std::string::npos, c.escapes) << c.term << ": " << r.output;
    if (!c.escapes) {
      EXPECT_EQ(r.output, "### 1, 18 bytes\r\n### 2, 18 bytes\r\nOK\r\n") << c.term;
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
