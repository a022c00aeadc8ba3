// Runs the built program as a child process in a directory of the test's
// choice and collects what it wrote and how it ended.

#pragma once

#include <string>
#include <vector>

namespace trasbas::testing {

struct ProgramRun {
  std::string out;  // standard output
  std::string err;  // standard error
  int exitCode = -1;  // -1 when the program did not exit normally
};

// Runs `program` with the arguments (no shell: each argument is one word),
// in `directory`, with standard input from /dev/null.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& directory);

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

}  // namespace trasbas::testing
