/*
 * Runs a program on pipes and gathers what it writes. runProgram makes the pipes and forks; the
 * child puts them on its standard streams and ends in execInDirectory, while the parent closes its
 * copies of the writing ends and hands the reading ends to collectRun. That function drains both,
 * closes them and reaps the child. Without the parent's closes the pipes would not end as long as
 * the parent itself was reading them.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace trasbas::support {

bool appendRead(int fd, std::string& sink) {
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n <= 0) return false;
  sink.append(buffer, static_cast<size_t>(n));
  return true;
}

ProgramRun collectRun(pid_t child, int outFd, int errFd, std::optional<Milliseconds> limit) {
  ProgramRun run;
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  const auto deadline = std::chrono::steady_clock::now() + limit.value_or(Milliseconds(0));
  bool hung = false;
  for (int open = 2; open > 0;) {
    int timeout = -1;
    if (limit) {
      const auto left =
          std::chrono::duration_cast<Milliseconds>(deadline - std::chrono::steady_clock::now());
      // The cast drops fractions, so 0.4 ms left counts as 0 and the child is killed. The time-out
      // given to poll is therefore at least 1; a negative one would wait without end.
      if (left.count() <= 0) {
        hung = true;
        ::kill(child, SIGKILL);
        break;
      }
      timeout = static_cast<int>(left.count());
    }
    // After a time-out or an interrupted poll the loop goes round and works out the time left
    // afresh.
    if (::poll(fds, 2, timeout) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A hang-up sets revents too, so the read then finds the end and the pipe is closed. poll
      // skips an entry whose descriptor is -1.
      if (fds[i].fd < 0 || fds[i].revents == 0 || appendRead(fds[i].fd, *sinks[i])) continue;
      ::close(fds[i].fd);
      fds[i].fd = -1;
      --open;
    }
  }
  for (const pollfd& p : fds) {
    if (p.fd >= 0) ::close(p.fd);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  if (hung) {
    run.err += "hung";
  } else if (WIFEXITED(status)) {
    run.exitCode = WEXITSTATUS(status);
  }
  return run;
}

std::string programName(const std::string& program) {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole text;
  // "/bin/true" gives substr(5), "true".
  return program.substr(program.rfind('/') + 1);
}

void execInDirectory(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& directory) {
  // Comes before execv, so a relative program path is looked up from the new directory.
  if (::chdir(directory.c_str()) != 0) ::_exit(126);
  const std::string name = programName(program);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(name.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  ::_exit(127);
}

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& directory, const std::string& input) {
  int outPipe[2];
  int errPipe[2];
  int inPipe[2] = {-1, -1};
  if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) throw std::runtime_error("pipe");
  if (!input.empty()) {
    // Keys for the program: a few bytes, well within what a pipe holds.
    if (::pipe(inPipe) != 0) throw std::runtime_error("pipe");
    if (::write(inPipe[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
      throw std::runtime_error("write");
    }
    ::close(inPipe[1]);
  }
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    const int in = inPipe[0] >= 0 ? inPipe[0] : ::open("/dev/null", O_RDONLY);
    ::dup2(in, STDIN_FILENO);
    ::dup2(outPipe[1], STDOUT_FILENO);
    ::dup2(errPipe[1], STDERR_FILENO);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    execInDirectory(program, arguments, directory);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (inPipe[0] >= 0) ::close(inPipe[0]);
  return collectRun(child, outPipe[0], errPipe[0]);
}

}  // namespace trasbas::support
