// Runs the built program as a child process in a directory of the test's
// choice and collects what it wrote and how it ended.

#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace trasbas::support {

struct ProgramRun {
  std::string out;    // standard output
  std::string err;    // standard error
  int exitCode = -1;  // -1 when the program did not exit normally
};

using Milliseconds = std::chrono::milliseconds;

// Reads what `fd` holds, as much as one read gives, onto the end of `sink`;
// false when the read gave nothing: the writers are gone, or it failed.
bool appendRead(int fd, std::string& sink);

// Reads the started child's standard output and error from the reading ends
// of their pipes, whichever it fills first, to their end, closes them and
// waits for the child's end. With a limit, a child whose pipes are still open
// after that long is killed and reported with exit code -1 and "hung" at the
// end of `err`.
ProgramRun collectRun(pid_t child, int outFd, int errFd,
                      std::optional<Milliseconds> limit = std::nullopt);

// The name a program is given (argv[0]) when it is run from a path: the
// path's last component, as a shell that finds the program on PATH names
// it, so that the program's own lines that name it say "trasbas".
std::string programName(const std::string& program);

// In a forked child: changes to `directory` and runs `program` with the
// arguments (and programName as its name); exits with 126 when the
// directory cannot be entered, 127 when the program cannot be run.
[[noreturn]] void execInDirectory(const std::string& program,
                                  const std::vector<std::string>& arguments,
                                  const std::string& directory);

// Runs `program` with the arguments (no shell: each argument is one word),
// in `directory`. Standard input is /dev/null, or a pipe that holds `input`
// and is closed at its end before the program starts (so what the program
// reads of it does not depend on timing).
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& directory, const std::string& input = std::string());

}  // namespace trasbas::support
