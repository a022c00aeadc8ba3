// The Linux console in child processes: with pipes for standard input and
// output, and with a pseudo-terminal standing in for the user's terminal
// (the test plays the terminal: it answers the cursor position request and
// types keys).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "platform/platform.h"
#include "platform/posix_platform.h"
#include "platform/screen_cells.h"
#include "tests/support/terminal_input.h"

namespace trasbas {
namespace {

struct ChildResult {
  std::string output;
  int exitCode = -1;
  std::string unread;  // what standard input still held after the child
};

// Standard input of the child: a pipe holding the input (already closed at
// its end), a file holding it, or none at all.
enum class Input { kPipe, kFile, kClosed };

// Runs the body in a child process with a fresh PosixPlatform, standard input
// as `kind` says, standard output a pipe; the child ends through
// exitProgram(0) unless the body ends the run, as main ends it.
ChildResult runWithPipes(const std::string& input, const std::function<void()>& body,
                         Input kind = Input::kPipe) {
  int in[2];
  int out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) ADD_FAILURE() << "pipe";
  if (kind == Input::kFile) {
    // An unlinked file; the child shares its offset with the test.
    char name[] = "/tmp/trasbas-input-XXXXXX";
    ::close(in[0]);
    in[0] = ::mkstemp(name);
    ::unlink(name);
    EXPECT_EQ(::write(in[0], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::lseek(in[0], 0, SEEK_SET);
  } else {
    // The input is there before the child looks, so nothing depends on timing.
    EXPECT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  }
  ::close(in[1]);
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::close(in[0]);
    ::close(out[0]);
    ::close(out[1]);
    if (kind == Input::kClosed) ::close(STDIN_FILENO);
    PosixPlatform platform;
    installPlatform(&platform);
    try {
      body();
    } catch (const RunEnd& end) {
      endProgram(end);
    }
    exitProgram(kExitSuccess);
  }
  ::close(out[1]);
  ChildResult result;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) {
    result.output.append(buffer, static_cast<size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  while ((n = ::read(in[0], buffer, sizeof buffer)) > 0) {
    result.unread.append(buffer, static_cast<size_t>(n));
  }
  ::close(in[0]);
  return result;
}

// A pseudo-terminal of 80 x 25 with the child on its slave side as its
// controlling terminal. The test reads what the child writes and types.
// With job control the body runs in a process group of its own in the
// foreground, below the session's leader, as under a shell: a stop signal
// then stops it (a process group without such a parent is not stopped).
class PseudoTerminal {
 public:
  explicit PseudoTerminal(const std::function<void()>& body, bool jobControl = false) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master_, 0);
    ::grantpt(master_);
    ::unlockpt(master_);
    slaveName_ = ::ptsname(master_);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ::ioctl(master_, TIOCSWINSZ, &size);
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      const int slave = ::open(slaveName_.c_str(), O_RDWR);
      ::dup2(slave, STDIN_FILENO);
      ::dup2(slave, STDOUT_FILENO);
      ::dup2(slave, STDERR_FILENO);
      ::close(slave);
      ::close(master_);
      // A terminal that takes escape sequences, in a UTF-8 locale, whatever
      // the test's own environment says.
      ::setenv("TERM", "xterm", 1);
      ::setenv("LC_ALL", "C.UTF-8", 1);
      if (jobControl) {
        const pid_t job = ::fork();
        if (job != 0) {
          ::setpgid(job, job);
          ::tcsetpgrp(STDIN_FILENO, job);
          int status = 0;
          while (::waitpid(job, &status, 0) < 0) {
          }
          ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
        }
        ::setpgid(0, 0);
        // The leader hands the terminal over; the body starts once it has.
        while (::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) ::usleep(1000);
      }
      PosixPlatform platform;
      installPlatform(&platform);
      try {
        body();
      } catch (const RunEnd& end) {
        endProgram(end);
      }
      exitProgram(kExitSuccess);
    }
  }

  ~PseudoTerminal() {
    if (pid_ > 0 && exitCode_ == kRunning) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(master_);
  }

  // Reads the child's output until it holds `text`; false when it does not
  // come within a few seconds (the child is stuck or gone).
  bool waitFor(const std::string& text) {
    for (int tries = 0; tries < 500 && output_.find(text) == std::string::npos; ++tries) {
      if (!readSome(0)) ::usleep(10000);
    }
    return output_.find(text) != std::string::npos;
  }

  // NOLINTNEXTLINE(readability-make-member-function-const): it types on the terminal
  void type(const std::string& bytes) {
    EXPECT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Waits (up to a few seconds) for the child to end and collects the rest of
  // its output. Once the child has closed the terminal the master side reads
  // as hung up at once, so the wait sleeps between looks rather than relying
  // on poll.
  int finish() {
    for (int tries = 0; tries < 500 && exitCode_ == kRunning; ++tries) {
      while (readSome(0)) {
      }
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      } else {
        ::usleep(10000);
      }
    }
    while (readSome(0)) {
    }
    return exitCode_;
  }

  // The terminal's modes as the child left them.
  termios modes() const {
    termios t{};
    const int slave = ::open(slaveName_.c_str(), O_RDWR | O_NOCTTY);
    ::tcgetattr(slave, &t);
    ::close(slave);
    return t;
  }

  // The bytes typed on the terminal that nobody has read.
  std::string unreadInput() const { return support::unreadTerminalInput(slaveName_); }

  const std::string& output() const { return output_; }

 private:
  static constexpr int kRunning = -2;

  bool readSome(int timeoutMilliseconds) {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMilliseconds) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    output_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  int master_ = -1;
  std::string slaveName_;
  pid_t pid_ = -1;
  int exitCode_ = kRunning;
  std::string output_;
};

std::string keyList() {
  std::string keys;
  while (keyPressed()) keys += std::to_string(readKey()) + " ";
  return keys;
}

// Keys come only from a terminal: standard input that is a pipe or a file
// is never read, no key is ever waiting and a waiting read answers Enter at
// once.
TEST(PosixConsoleTest, StandardInputThatIsNoTerminalIsNeverRead) {
  struct Case {
    std::string input;
    Input kind;
  };
  const Case cases[] = {
      {"s\x1b[Ax\r", Input::kPipe}, {"\x1b", Input::kPipe}, {"an", Input::kFile},
      {"", Input::kPipe},           {"", Input::kClosed},  // no standard input at all
  };
  for (const Case& c : cases) {
    const ChildResult result = runWithPipes(
        c.input,
        [] {
          std::string line = keyList();
          line += "| " + std::to_string(readKey()) + " " +
                  std::to_string(static_cast<int>(keyPressed())) + "\n";
          consoleWrite(line);
        },
        c.kind);
    EXPECT_EQ(result.output, "| 13 0\n") << c.input;
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.unread, c.kind == Input::kClosed ? "" : c.input) << c.input;
  }
}

TEST(PosixConsoleTest, WithoutATerminalCursorOperationsDoNothing) {
  const ChildResult result = runWithPipes("", [] {
    consoleWrite("row " + std::to_string(cursorRow()) + " ");
    moveCursor(3, 3);
    setCursorShape(0x2020);
    toneOn(500);
    toneOff();
    consoleWrite("end\n");
  });
  EXPECT_EQ(result.output, "row 1 end\n");
}

TEST(PosixConsoleTest, WithoutATerminalTheDrawnScreenIsWrittenAtTheEnd) {
  const ChildResult drawn = runWithPipes("", [] {
    uint8_t* video = videoMemory();
    const int at = ScreenCells::offset(2, 3);
    video[at] = 0xC9;
    video[at + 2] = 0xCD;
    video[at + 4] = 0xBB;
    video[ScreenCells::offset(25, 80)] = 'z';
    videoChanged();
    consoleWrite("text");
  });
  std::string expected = "text\n\n  ╔═╗\n";
  for (int row = 3; row <= 24; ++row) expected += "\n";
  expected += std::string(79, ' ') + "z\n";
  EXPECT_EQ(drawn.output, expected);

  const ChildResult notDrawn = runWithPipes("", [] { consoleWrite("text\n"); });
  EXPECT_EQ(notDrawn.output, "text\n");
}

TEST(PosixConsoleTest, ABreakIsNoticedAtTheNextOutputOrKeyTest) {
  struct Case {
    const char* name;
    std::string input;
    std::function<void()> body;
    std::string output;
  };
  const Case cases[] = {
      {"at output", "",
       [] {
         consoleWrite("a\n");
         ::raise(SIGINT);
         consoleWrite("b\n");
       },
       "a\n^C\n"},
      {"at a line", "",
       [] {
         consoleWriteLine("a");
         ::raise(SIGINT);
         consoleWriteLine("b");
       },
       "a\n^C\n"},
      {"at a key test", "k",
       [] {
         consoleWrite("a");
         ::raise(SIGINT);
         static_cast<void>(keyPressed());
         consoleWrite("b\n");
       },
       "a^C\n"},
  };
  for (const Case& c : cases) {
    const ChildResult result = runWithPipes(c.input, c.body);
    EXPECT_EQ(result.output, c.output) << c.name;
    EXPECT_EQ(result.exitCode, 255) << c.name;
  }
}

TEST(PosixConsoleTest, OnATerminalKeysAreRawAndTheTerminalIsRestored) {
  PseudoTerminal terminal([] {
    termios t{};
    ::tcgetattr(STDIN_FILENO, &t);
    const bool cooked = (t.c_lflag & (ICANON | ECHO)) != 0;
    consoleWrite("row " + std::to_string(cursorRow()) + (cooked ? " cooked\n" : " raw\n"));
    const int first = readKey();
    const int second = readKey();
    const int third = readKey();
    consoleWrite("keys " + std::to_string(first) + " " + std::to_string(second) + " " +
                 std::to_string(third) + "\n");
    exitProgram(kErrorPathNotFound);  // any code that is not 0
  });
  ASSERT_TRUE(terminal.waitFor("\x1b[6n"));
  terminal.type("\x1b[5;1R");
  ASSERT_TRUE(terminal.waitFor("row 5 raw\r\n"));
  terminal.type("\x1b[As");
  EXPECT_EQ(terminal.finish(), 3);
  EXPECT_NE(terminal.output().find("keys 0 72 115\r\n"), std::string::npos) << terminal.output();
  EXPECT_EQ(terminal.output().find("^["), std::string::npos);  // typed keys are not echoed
  const termios after = terminal.modes();
  EXPECT_TRUE(after.c_lflag & ICANON);
  EXPECT_TRUE(after.c_lflag & ECHO);
  EXPECT_TRUE(after.c_iflag & ICRNL);
}

// Keys typed before the terminal answers the cursor position request stay
// keys, in their order, apart from the answer; the keys still unread when
// the program ends are dropped, so the shell never sees them.
TEST(PosixConsoleTest, OnATerminalKeysTypedAheadStayAndUnreadOnesAreDroppedAtTheEnd) {
  PseudoTerminal terminal([] {
    const int first = readKey();
    const int second = readKey();
    const int third = readKey();
    consoleWrite("row " + std::to_string(cursorRow()) + " keys " + std::to_string(first) + " " +
                 std::to_string(second) + " " + std::to_string(third) + "\n");
    delayMilliseconds(0);  // the line shows
    // Ends once more keys wait on the terminal, without reading them.
    int waiting = 0;
    while (::ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0 && waiting == 0) ::usleep(1000);
    exitProgram(kExitSuccess);
  });
  terminal.type("ab");
  ASSERT_TRUE(terminal.waitFor("\x1b[6n"));
  terminal.type("\x1b[7;1Rc");
  ASSERT_TRUE(terminal.waitFor("row 7 keys 97 98 99\r\n")) << terminal.output();
  terminal.type("de");
  EXPECT_EQ(terminal.finish(), 0);
  EXPECT_EQ(terminal.unreadInput(), "");
  terminal.type("f");
  EXPECT_EQ(terminal.unreadInput(), "f");
}

// A process in the state that /proc shows for it: 'T' when stopped.
char processState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

// Waits a few seconds at most for the condition.
bool eventually(const std::function<bool()>& condition) {
  for (int tries = 0; tries < 500; ++tries) {
    if (condition()) return true;
    ::usleep(10000);
  }
  return condition();
}

TEST(PosixConsoleTest, OnATerminalAStopGivesTheModesBackAndAContinueTakesRawKeysAgain) {
  PseudoTerminal terminal(
      [] {
        setCursorShape(0x2020);
        consoleWrite("pid " + std::to_string(::getpid()) + "\n");
        const int key = readKey();
        consoleWrite("key " + std::to_string(key) + "\n");
        exitProgram(kErrorTooManyOpenFiles);  // any code that is not 0
      },
      true);
  ASSERT_TRUE(terminal.waitFor("\x1b[6n"));
  terminal.type("\x1b[5;1R");
  ASSERT_TRUE(terminal.waitFor("\r\n"));
  const size_t at = terminal.output().find("pid ");
  ASSERT_NE(at, std::string::npos) << terminal.output();
  const pid_t job = static_cast<pid_t>(std::stol(terminal.output().substr(at + 4)));
  const auto raw = [&] { return (terminal.modes().c_lflag & (ICANON | ECHO)) == 0; };
  EXPECT_TRUE(raw());

  ASSERT_EQ(::kill(job, SIGTSTP), 0);
  EXPECT_TRUE(eventually([&] { return processState(job) == 'T'; }));
  const termios stopped = terminal.modes();
  EXPECT_TRUE(stopped.c_lflag & ICANON);
  EXPECT_TRUE(stopped.c_lflag & ECHO);
  EXPECT_TRUE(stopped.c_iflag & ICRNL);
  EXPECT_TRUE(terminal.waitFor("\x1b[?25h"));  // the cursor shown while stopped

  ASSERT_EQ(::kill(job, SIGCONT), 0);
  EXPECT_TRUE(eventually(raw));
  // Hidden again, and a key needs no Enter.
  EXPECT_TRUE(terminal.waitFor("\x1b[?25h\x1b[?25l"));
  terminal.type("q");
  EXPECT_EQ(terminal.finish(), 4);
  EXPECT_NE(terminal.output().find("key 113\r\n"), std::string::npos) << terminal.output();
  EXPECT_TRUE(terminal.modes().c_lflag & ICANON);
}

TEST(PosixConsoleTest, OnATerminalABreakRestoresTheTerminalAndShowsTheCursor) {
  PseudoTerminal terminal([] {
    setCursorShape(0x2020);
    consoleWrite("go\n");
    ::raise(SIGINT);
    static_cast<void>(keyPressed());
    consoleWrite("never\n");
  });
  ASSERT_TRUE(terminal.waitFor("\x1b[6n"));
  terminal.type("\x1b[5;1R");
  EXPECT_EQ(terminal.finish(), 255);
  const std::string& out = terminal.output();
  const size_t hidden = out.find("\x1b[?25l");
  const size_t broken = out.find("go\r\n^C\r\n");
  const size_t shown = out.find("\x1b[?25h");
  EXPECT_NE(hidden, std::string::npos);
  EXPECT_NE(broken, std::string::npos);
  EXPECT_NE(shown, std::string::npos);
  EXPECT_LT(hidden, broken);
  EXPECT_LT(broken, shown);
  EXPECT_EQ(out.find("never"), std::string::npos);
  EXPECT_TRUE(terminal.modes().c_lflag & ICANON);
}

TEST(PosixConsoleTest, OnATerminalTheScreenIsDrawnAndThePromptLandsBelowTheOutput) {
  PseudoTerminal terminal([] {
    consoleWrite("a\nb\nc\n");  // rows 5 to 7
    uint8_t* video = videoMemory();
    video[0] = 0xC9;
    video[1] = 0x6F;
    videoChanged();
    delayMilliseconds(0);  // the drawing shows before a pause
    moveCursor(5, 1);
    consoleWrite("OK\n");
    exitProgram(kExitSuccess);
  });
  ASSERT_TRUE(terminal.waitFor("\x1b[6n"));
  terminal.type("\x1b[5;1R");
  EXPECT_EQ(terminal.finish(), 0);
  const std::string& out = terminal.output();
  // The lines, then the cell drawn between cursor save and restore, then
  // "OK" at the moved cursor.
  EXPECT_NE(out.find("a\r\nb\r\nc\r\n"
                     "\x1b"
                     "7\x1b[1;1H\x1b[0;97;43m╔\x1b[0m\x1b"
                     "8"
                     "\x1b[5;1HOK\r\n"),
            std::string::npos)
      << out;
  // "OK" left the cursor on row 6; the end takes it below row 7, the lowest
  // written.
  const std::string ending = "\x1b[7;1H\r\n";
  ASSERT_GE(out.size(), ending.size());
  EXPECT_EQ(out.substr(out.size() - ending.size()), ending) << out;
}

}  // namespace
}  // namespace trasbas
