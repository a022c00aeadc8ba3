#include "tests/support/traced_run.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "tests/support/run_program.h"

namespace trasbas::support {

namespace {

// Which writes stop the program: every pwrite64, or only those to one
// descriptor at one offset.
struct WriteFilter {
  bool traced = true;
  bool every = true;
  std::vector<long> calls;  // with `every`: the system calls that stop the program, else pwrite64
  bool reserveSpace = false;
  bool killAfterReturn = false;  // with `act`: the call it picks returns, then the kill
  uint32_t fd = 0;
  uint64_t offset = 0;
};

// seccomp_data: nr (4 bytes), arch (4), instruction pointer (8), then the six
// arguments of 8 bytes each, little-endian.
constexpr uint32_t argumentLow(int i) { return static_cast<uint32_t>(16 + 8 * i); }
constexpr uint32_t argumentHigh(int i) { return static_cast<uint32_t>(20 + 8 * i); }

std::vector<sock_filter> filterProgram(const WriteFilter& filter) {
  const auto load = [](uint32_t at) { return sock_filter BPF_STMT(BPF_LD | BPF_W | BPF_ABS, at); };
  // Each test jumps to the final "allow" when it fails: `skip` counts the
  // instructions between it and that return.
  const auto equalOrAllow = [](uint32_t value, uint8_t skip) {
    return sock_filter BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, skip);
  };
  std::vector<sock_filter> program;
  program.push_back(load(offsetof(seccomp_data, nr)));
  if (!filter.reserveSpace) {
    // No space reservation: the program writes every block with pwrite.
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fallocate, 0, 1));
    program.push_back(
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EOPNOTSUPP & SECCOMP_RET_DATA)));
  }
  if (filter.every && !filter.calls.empty()) {
    // Each call jumps to the final "trace"; none of them, to "allow".
    const size_t count = filter.calls.size();
    for (size_t i = 0; i < count; ++i) {
      program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(filter.calls[i]),
                                 static_cast<uint8_t>(count - i), 0));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  } else if (filter.every) {
    program.push_back(equalOrAllow(SYS_pwrite64, 1));
  } else {
    program.push_back(equalOrAllow(SYS_pwrite64, 7));
    program.push_back(load(argumentLow(0)));
    program.push_back(equalOrAllow(filter.fd, 5));
    program.push_back(load(argumentLow(3)));
    program.push_back(equalOrAllow(static_cast<uint32_t>(filter.offset & 0xFFFFFFFFu), 3));
    program.push_back(load(argumentHigh(3)));
    program.push_back(equalOrAllow(static_cast<uint32_t>(filter.offset >> 32), 1));
  }
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE));
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  return program;
}

// What the child needs, made before the fork: the child of vfork shares the
// parent's memory and may only make system calls.
struct ChildSetUp {
  std::string program;
  std::vector<std::string> words;
  std::vector<char*> argv;
  std::vector<std::string> environment;
  std::vector<char*> envp;
  bool traced = true;
  int errFd = -1;  // standard error, else /dev/null
  std::vector<sock_filter> code;
  sock_fprog filter{};
};

void prepareChild(ChildSetUp& c, const std::string& program,
                  const std::vector<std::string>& arguments, const WriteFilter& filter) {
  c.program = program;
  c.words.push_back(programName(program));
  c.words.insert(c.words.end(), arguments.begin(), arguments.end());
  for (std::string& w : c.words) c.argv.push_back(w.data());
  c.argv.push_back(nullptr);
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (!filter.traced || entry.rfind("ASAN_OPTIONS=", 0) != 0) c.environment.push_back(entry);
  }
  if (filter.traced) c.environment.push_back(tracedSanitizerOptions());
  for (std::string& e : c.environment) c.envp.push_back(e.data());
  c.envp.push_back(nullptr);
  c.traced = filter.traced;
  c.code = filterProgram(filter);
  c.filter = sock_fprog{static_cast<unsigned short>(c.code.size()), c.code.data()};
}

// In the child of vfork: standard streams to /dev/null, the directory, the
// tracer, the filter, then the program. Any failure ends the child.
[[noreturn]] void runChild(const ChildSetUp& c, const char* directory) {
  const int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, STDIN_FILENO);
  ::dup2(null, STDOUT_FILENO);
  ::dup2(c.errFd >= 0 ? c.errFd : null, STDERR_FILENO);
  ::close(null);
  if (c.errFd >= 0) ::close(c.errFd);
  if (::chdir(directory) != 0) ::_exit(126);
  if (c.traced) {
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(125);
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &c.filter) != 0) {
      ::_exit(124);
    }
  }
  ::execve(c.program.c_str(), c.argv.data(), c.envp.data());
  ::_exit(127);
}

std::string pathOfDescriptor(pid_t pid, uint64_t fd) {
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  char target[4096];
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

void waitFor(pid_t child, int& status) {
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

// Kills the stopped child and waits for its end; true when the kill ended it.
bool killStopped(pid_t child, int& status) {
  ::kill(child, SIGKILL);
  do {
    waitFor(child, status);
  } while (!WIFSIGNALED(status) && !WIFEXITED(status));
  return WIFSIGNALED(status);
}

// ptrace takes its data word as a pointer.
void* ptraceData(uintptr_t value) {
  return reinterpret_cast<void*>(value);  // NOLINT(performance-no-int-to-ptr): ptrace's data word
}

// Shows a seccomp stop to `act`, until it has returned true once; with
// killAfterReturn the child is then killed as that call returns. Whether
// the run has ended.
bool actAtStop(pid_t child, const WriteFilter& filter,
               const std::function<bool(const TracedCall&)>& act, bool& acted, TracedRun& run) {
  __ptrace_syscall_info info{};
  if (acted || ::ptrace(PTRACE_GET_SYSCALL_INFO, child, ptraceData(sizeof info), &info) <= 0) {
    return false;
  }
  TracedCall call;
  call.number = static_cast<long>(info.seccomp.nr);
  for (int i = 0; i < 6; ++i) call.arguments[i] = info.seccomp.args[i];
  call.path = pathOfDescriptor(child, info.seccomp.args[0]);
  acted = act(call);
  if (!acted || !filter.killAfterReturn) return false;
  // The call runs to its syscall-exit stop, where the child waits before a
  // single instruction of its own.
  ::ptrace(PTRACE_SYSCALL, child, nullptr, nullptr);
  int status = 0;
  waitFor(child, status);
  if (!WIFSTOPPED(status)) {
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return true;
  }
  run.killed = killStopped(child, status);
  return true;
}

// At a stop that is not the filter's, the signal for the program, to pass
// on (0: none); -1 at the filter's own stop.
int signalAtStop(int status) {
  if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_SECCOMP << 8))) return -1;
  const int signal = WSTOPSIG(status);
  return signal == SIGTRAP ? 0 : signal;
}

// Lists the write the child is stopped at.
void noteWrite(pid_t child, TracedRun& run) {
  __ptrace_syscall_info info{};
  if (::ptrace(PTRACE_GET_SYSCALL_INFO, child, ptraceData(sizeof info), &info) > 0) {
    run.writes.push_back(TracedWrite{
        static_cast<int>(info.seccomp.args[0]), pathOfDescriptor(child, info.seccomp.args[0]),
        static_cast<int64_t>(info.seccomp.args[3]), static_cast<int64_t>(info.seccomp.args[2])});
  }
}

// Runs the child to its end, or kills it at the killAt-th write that the
// filter stops (0: never), listing the stopped writes. With `act`, each stop
// is shown to it instead, until it returns true (and with killAfterReturn,
// the child is killed as that call returns). Standard error goes to errFd
// when it is not -1.
TracedRun trace(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& directory, const WriteFilter& filter, int killAt,
                const std::function<bool(const TracedCall&)>& act = nullptr, int errFd = -1) {
  // vfork: a sanitizer build of the test is large, and copying it for
  // every run would cost more than the run.
  ChildSetUp setUp;
  prepareChild(setUp, program, arguments, filter);
  setUp.errFd = errFd;
  const pid_t child = ::vfork();
  if (child < 0) throw std::runtime_error("vfork");
  if (child == 0) runChild(setUp, directory.c_str());

  TracedRun run;
  int status = 0;
  // The first stop comes with the exec; the filter acts only after it.
  waitFor(child, status);
  if (!filter.traced || !WIFSTOPPED(status)) {
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
  }
  ::ptrace(PTRACE_SETOPTIONS, child, nullptr,
           ptraceData(PTRACE_O_TRACESECCOMP | PTRACE_O_EXITKILL));
  int deliver = 0;
  int stops = 0;
  bool acted = false;
  for (;;) {
    ::ptrace(PTRACE_CONT, child, nullptr, ptraceData(static_cast<uintptr_t>(deliver)));
    deliver = 0;
    waitFor(child, status);
    if (!WIFSTOPPED(status)) {
      if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
      if (WIFEXITED(status) || WIFSIGNALED(status)) return run;
      continue;
    }
    const int signal = signalAtStop(status);
    if (signal >= 0) {
      deliver = signal;
      continue;
    }
    if (act) {
      if (actAtStop(child, filter, act, acted, run)) return run;
      continue;
    }
    if (++stops == killAt) {
      run.killed = killStopped(child, status);
      return run;
    }
    noteWrite(child, run);
  }
}

}  // namespace

int pwriteNumberAt(const std::string& log, const std::string& name, int64_t from) {
  std::ifstream in(log);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    const size_t call = line.find(" pwrite64(");
    if (call == std::string::npos) continue;
    ++number;
    const size_t open = line.find('<', call);
    const size_t close = line.find('>', open);
    const size_t end = line.rfind(") = ");
    if (open == std::string::npos || close == std::string::npos || end == std::string::npos) {
      continue;
    }
    const std::string path = line.substr(open + 1, close - open - 1);
    const size_t comma = line.rfind(", ", end);
    if (!path.ends_with("/" + name) || comma == std::string::npos) continue;
    if (std::stoll(line.substr(comma + 2, end - comma - 2)) >= from) return number;
  }
  return 0;
}

std::string tracedSanitizerOptions() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return "ASAN_OPTIONS=" + (asan != nullptr ? std::string(asan) + ":" : std::string()) +
         "detect_leaks=0";
}

bool tracingAllowed() {
  const TracedRun run = trace("/bin/true", {}, "/", WriteFilter{}, 0);
  return run.exitCode == 0;
}

int runQuietly(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& directory) {
  WriteFilter untraced;
  untraced.traced = false;
  return trace(program, arguments, directory, untraced, 0).exitCode;
}

TracedRun recordWrites(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& directory) {
  return trace(program, arguments, directory, WriteFilter{}, 0);
}

TracedRun actAtCall(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& directory, const std::vector<long>& numbers,
                    const std::function<bool(const TracedCall&)>& act, bool reserveSpace) {
  WriteFilter filter;
  filter.calls = numbers;
  filter.reserveSpace = reserveSpace;
  // Standard error into a pipe, read once the program has ended: its few
  // lines fit into the pipe.
  int errPipe[2];
  if (::pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  TracedRun run;
  try {
    run = trace(program, arguments, directory, filter, 0, act, errPipe[1]);
  } catch (...) {
    ::close(errPipe[0]);
    ::close(errPipe[1]);
    throw;
  }
  ::close(errPipe[1]);
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(errPipe[0], buffer, sizeof buffer)) > 0) {
    run.err.append(buffer, static_cast<size_t>(n));
  }
  ::close(errPipe[0]);
  return run;
}

TracedRun killAfterCall(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& directory, const std::vector<long>& numbers,
                        const std::function<bool(const TracedCall&)>& chosen) {
  WriteFilter filter;
  filter.calls = numbers;
  filter.reserveSpace = true;
  filter.killAfterReturn = true;
  return trace(program, arguments, directory, filter, 0, chosen);
}

TracedRun killBeforeWrite(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& directory, const std::vector<TracedWrite>& writes,
                          int n) {
  if (n < 1 || n > static_cast<int>(writes.size())) throw std::out_of_range("killBeforeWrite");
  const TracedWrite& target = writes[static_cast<size_t>(n - 1)];
  // Only the writes of the same block stop the program; the target is the
  // k-th of them.
  int occurrence = 0;
  for (int i = 0; i < n; ++i) {
    const TracedWrite& w = writes[static_cast<size_t>(i)];
    if (w.fd == target.fd && w.offset == target.offset) ++occurrence;
  }
  WriteFilter filter;
  filter.every = false;
  filter.fd = static_cast<uint32_t>(target.fd);
  filter.offset = static_cast<uint64_t>(target.offset);
  return trace(program, arguments, directory, filter, occurrence);
}

}  // namespace trasbas::support
