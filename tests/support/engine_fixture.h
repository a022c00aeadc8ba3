// The frame of every engine unit test: a fake platform installed before the
// test. Each test makes its own database objects; nothing global is reset.

#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "engine/database.h"
#include "platform/fake_platform.h"

namespace trasbas::support {

class EngineTest : public ::testing::Test {
 protected:
  EngineTest() { fake.install(); }

  // The fake's file log entries that start with the given word ("read", "write").
  std::vector<std::string> logged(const std::string& what) const {
    std::vector<std::string> lines;
    for (const auto& line : fake.fileLog) {
      if (line.rfind(what + " ", 0) == 0) lines.push_back(line);
    }
    return lines;
  }

  FakePlatform fake;
};

}  // namespace trasbas::support
