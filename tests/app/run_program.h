// Runs the built program as a child process in a directory of the test's
// choice and collects what it wrote and how it ended.

#pragma once

#include <string>
#include <vector>

namespace trasbas::support {

struct ProgramRun {
  std::string out;  // standard output
  std::string err;  // standard error
  int exitCode = -1;  // -1 when the program did not exit normally
};

// Runs `program` with the arguments (no shell: each argument is one word),
// in `directory`. Standard input is /dev/null, or a pipe that holds `input`
// and is closed at its end before the program starts (so what the program
// reads of it does not depend on timing).
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& directory, const std::string& input = std::string());

// A new empty directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace trasbas::support
