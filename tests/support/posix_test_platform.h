// The Linux platform for system tests, with two changes that let a test
// look at failures: error lines are collected instead of printed, and the end
// of the program throws ProgramExit instead of exiting. Installed for the
// lifetime of the object; also gives a scratch directory that is removed at
// the end.

#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fake_platform.h"  // ProgramExit, exitCodeOf
#include "platform/posix_platform.h"

namespace trasbas::support {

class PosixTestPlatform : public PosixPlatform {
 public:
  PosixTestPlatform() { previous_ = installPlatform(this); }
  ~PosixTestPlatform() override { installPlatform(previous_); }

  void errorLine(std::string_view line) override { errors.emplace_back(line); }
  [[noreturn]] void exitProgram(int code) override { throw ProgramExit{code}; }

  std::vector<std::string> errors;

 private:
  Platform* previous_ = nullptr;
};

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "trasbas_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The directory as a name prefix, ending with '/'.
  std::string prefix() const { return path_.string() + "/"; }

 private:
  std::filesystem::path path_;
};

}  // namespace trasbas::support
