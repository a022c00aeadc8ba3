// Runs the built program under ptrace to see each block it writes, and to
// cut it off with SIGKILL right before a chosen one. The files on disk change
// only through those writes, so a program killed before its n-th write
// leaves exactly what a kill at any moment since its (n-1)-th would leave.
//
// A seccomp filter stops the program only at the writes that matter
// (ptrace stops are slow), so a run cut off at its 10,000th write costs
// hardly more than an untraced run. The same filter makes every space
// reservation fail as on a file system that cannot reserve (fallocate gives
// EOPNOTSUPP), where the program writes each block with pwrite instead of
// storing it into a mapping of the file: the writes are what is traced.

#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace trasbas::support {

// One positioned write of the program: the descriptor, the file (as /proc
// gives its path), the byte offset and the size.
struct TracedWrite {
  int fd = -1;
  std::string path;
  int64_t offset = 0;
  int64_t size = 0;
};

struct TracedRun {
  std::vector<TracedWrite> writes;  // recordWrites: every write asked for, in order
  int exitCode = -1;                // -1 when the program did not exit normally
  bool killed = false;              // killBeforeWrite, killAfterCall: ended by its SIGKILL
  std::string err;                  // actAtCall: what the program wrote on standard error
};

// Runs the program with the arguments in the directory (standard input and
// output /dev/null) to its end and lists its writes.
TracedRun recordWrites(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& directory);

// Runs the program again as recordWrites saw it make `writes`, and kills it
// when it asks for write n (1-based), before the write happens. The program
// must run the same way as the recorded run (same files, same input).
TracedRun killBeforeWrite(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& directory, const std::vector<TracedWrite>& writes,
                          int n);

// A system call at which the program was stopped: its six arguments, and
// the file that the descriptor numbered by its first argument is open on
// (as /proc gives its path; empty when there is none).
struct TracedCall {
  long number = 0;
  uint64_t arguments[6] = {};
  std::string path;
};

// Runs the program with the arguments in the directory (standard input and
// output /dev/null, standard error collected) to its end, stopped at each
// call of the system calls `numbers`: `act` sees each of them while the
// program waits, and may change its files meanwhile, until it returns true;
// the program then runs on to its end. With `reserveSpace` the program may
// reserve space for its files; else every reservation fails as under
// recordWrites.
TracedRun actAtCall(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& directory, const std::vector<long>& numbers,
                    const std::function<bool(const TracedCall&)>& act, bool reserveSpace = false);

// Runs the program with the arguments in the directory (standard streams as
// under recordWrites), its space reserved and its output stored into
// mappings as in an untraced run, stopped at each call of the system calls
// `numbers`, and kills it right after the first call that `chosen` picks has
// returned, before the program runs on: the files then hold what that call
// and everything before it left, as a kill at any moment up to the
// program's next store or call would leave them. When no call is chosen the
// program runs to its end.
TracedRun killAfterCall(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& directory, const std::vector<long>& numbers,
                        const std::function<bool(const TracedCall&)>& chosen);

// Runs the program untraced, as recordWrites does, and gives its exit code
// (-1 when it did not exit normally).
int runQuietly(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& directory);

// In a log that strace -f -y wrote of a run's pwrite64 calls, all made by
// the program's one thread that writes ("PID pwrite64(FD<PATH>, DATA, COUNT,
// OFFSET) = RESULT"): the number, counted from 1 as strace's
// inject=pwrite64:...:when= counts them, of the first call that writes to
// the file whose path ends in `name` at byte `from` or past it; 0 when none
// does.
int pwriteNumberAt(const std::string& log, const std::string& name, int64_t from);

// The environment entry "ASAN_OPTIONS=..." for a run of a sanitizer build
// under a tracer (this file's runs, or strace): the options this process
// has, with leak checking at exit turned off. That check works by tracing
// the process, which a traced process cannot.
std::string tracedSanitizerOptions();

// Whether this process may trace its children with a seccomp filter (a
// container may forbid either).
bool tracingAllowed();

}  // namespace trasbas::support
