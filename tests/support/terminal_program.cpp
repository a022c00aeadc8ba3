/*
 * Plays the terminal to a child process. The constructor opens a pseudo-terminal and forks; the
 * child makes the slave side its controlling terminal, queues the typeahead and runs the program.
 * From then on pump does the reading for both waitForOutput and finish: it adds to `terminal`,
 * `out` and `err`, answers position requests and reaps the child when the terminal hangs up. A
 * descriptor or child_ set to -1 marks what has ended, and the destructor cleans up whatever is
 * still open or running.
 */
#include "tests/support/terminal_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string_view>

#include "tests/support/run_program.h"
#include "tests/support/terminal_input.h"

namespace trasbas::support {

namespace {

constexpr auto kOutputLimit = std::chrono::seconds(30);
constexpr auto kRunLimit = std::chrono::seconds(60);

constexpr std::string_view kPositionRequest = "\x1b[6n";
constexpr std::string_view kPositionAnswer = "\x1b[1;1R";

// In the child: sets the variables that have a value, removes the others.
void applyEnvironment(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& environment) {
  for (const auto& [name, value] : environment) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

}  // namespace

TerminalProgram::TerminalProgram(const TerminalLaunch& launch)
    : outputOnTerminal_(launch.outputOnTerminal), answersPosition_(launch.answersPosition) {
  // Close-on-exec keeps the master out of the program, so that only the test holds that side.
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    throw std::runtime_error("pseudo-terminal");
  }
  slaveName_ = ::ptsname(master_);
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  if (!outputOnTerminal_ && (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0)) {
    throw std::runtime_error("pipe");
  }
  child_ = ::fork();
  if (child_ < 0) throw std::runtime_error("fork");
  if (child_ == 0) {
    ::setsid();
    // Opening a terminal makes it the controlling one only for a session leader that has none,
    // hence setsid first and no O_NOCTTY here.
    const int slave = ::open(slaveName_.c_str(), O_RDWR);  // the controlling terminal
    if (slave < 0) ::_exit(126);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ::ioctl(slave, TIOCSWINSZ, &size);
    // Typed now, the keys wait in the terminal when the program starts.
    const std::string& keys = launch.typeahead;
    if (::write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
      ::_exit(126);
    ::dup2(slave, STDIN_FILENO);
    ::dup2(outputOnTerminal_ ? slave : outPipe[1], STDOUT_FILENO);
    ::dup2(outputOnTerminal_ ? slave : errPipe[1], STDERR_FILENO);
    for (int fd : {slave, outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) {
      // Entries are -1 when there are no pipes, and a number up to 2 is a standard stream that
      // must stay open.
      if (fd > STDERR_FILENO) ::close(fd);
    }
    applyEnvironment(launch.environment);
    execInDirectory(TRASBAS_BINARY, launch.arguments, launch.directory);
  }
  // The child holds its own copies of the writing ends; if these stayed open, the reading ends
  // would not come to an end.
  if (!outputOnTerminal_) {
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
  }
}

TerminalProgram::~TerminalProgram() {
  // pump sets child_ to -1 once it has reaped the child, so a process number that is no longer
  // ours is not signalled.
  if (child_ > 0) {
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
  }
  for (int fd : {master_, outFd_, errFd_}) {
    if (fd >= 0) ::close(fd);
  }
}

// NOLINTNEXTLINE(readability-make-member-function-const): it types on the terminal
void TerminalProgram::type(const std::string& keys) {
  if (::write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
    throw std::runtime_error("typing on the terminal");
  }
}

bool TerminalProgram::pump(int timeoutMilliseconds) {
  // The terminal's side reads as hung up (EIO) once the program is gone.
  const int fds[3] = {child_ > 0 ? master_ : -1, outFd_, errFd_};
  std::string* sinks[3] = {&terminal, &out, &err};
  pollfd polled[3];
  int open = 0;
  for (int i = 0; i < 3; ++i) {
    polled[i] = pollfd{fds[i], POLLIN, 0};
    if (fds[i] >= 0) ++open;
  }
  if (open == 0) return false;
  // A time-out is not an end: true tells the caller that an output is still open and to try again.
  if (::poll(polled, 3, timeoutMilliseconds) <= 0) return true;
  for (int i = 0; i < 3; ++i) {
    if (polled[i].fd < 0 || polled[i].revents == 0 || appendRead(polled[i].fd, *sinks[i])) continue;
    if (i == 0) {
      // Hung up: the program and every process that had the terminal open
      // are gone; collect the exit code.
      int status = 0;
      while (::waitpid(child_, &status, 0) < 0) {
      }
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      child_ = -1;
    } else {
      ::close(polled[i].fd);
      (i == 1 ? outFd_ : errFd_) = -1;
    }
  }
  if (answersPosition_) {
    size_t at = 0;
    // answered_ moves only past complete requests. When a read ends in the middle of one, the
    // search finds it after the next read; one found at 10 moves answered_ to 14, so it is
    // answered once.
    while ((at = terminal.find(kPositionRequest, answered_)) != std::string::npos) {
      answered_ = at + kPositionRequest.size();
      type(std::string(kPositionAnswer));
    }
  }
  return true;
}

bool TerminalProgram::waitForOutput(const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + kOutputLimit;
  // Searches everything gathered since the start, so text that came before the call matches at
  // once.
  while (watched().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline || !pump(100)) return false;
  }
  return true;
}

int TerminalProgram::finish() {
  const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
  bool killed = false;
  // Goes on after the kill as well, because pump still has to read the remaining output and reap
  // the child, which sets exitCode_ to -1 for a signal.
  while (pump(100)) {
    if (!killed && child_ > 0 && std::chrono::steady_clock::now() > deadline) {
      killed = true;
      ::kill(child_, SIGKILL);
      err += "hung";
    }
  }
  return exitCode_;
}

// The slave can be opened by name after the child's end because master_ stays open until the
// destructor.
std::string TerminalProgram::unreadKeys() const { return unreadTerminalInput(slaveName_); }

}  // namespace trasbas::support
