// The Linux platform for system tests, with two changes that let a test
// look at failures: error lines are collected instead of printed, and the end
// of the program throws ProgramExit instead of exiting. Installed for the
// lifetime of the object.

#pragma once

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
  [[noreturn]] void exitProgram(int code, std::span<const std::string> /*note*/) override {
    throw ProgramExit{code};
  }

  std::vector<std::string> errors;

 private:
  Platform* previous_ = nullptr;
};

}  // namespace trasbas::support
