// Installing: the program and its manual page under the prefix, below
// DESTDIR when it is set, as `make install` does it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/app/database_files.h"
#include "tests/app/run_program.h"

namespace trasbas {
namespace {

namespace fs = std::filesystem;

TEST(InstallSystemTest, InstallsTheProgramAndItsManualPageUnderThePrefix) {
  support::TemporaryDirectory stage;
  const std::string build = fs::path(TRASBAS_BINARY).parent_path().string();
  const std::string command = "DESTDIR='" + stage.path() + "' cmake --install '" + build +
                              "' --prefix /opt/trasbas >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string root = stage.path() + "/opt/trasbas";
  const fs::path program = root + "/bin/trasbas";
  ASSERT_TRUE(fs::exists(program));
  EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(support::readFileBytes(root + "/share/man/man1/trasbas.1"),
            support::readFileBytes(std::string(TRASBAS_SOURCE_DIR) + "/doc/trasbas.1"));
  // The installed program runs: a bad call gives the usage text.
  EXPECT_EQ(support::runProgram(program.string(), {}, stage.path()).exitCode, 1);
}

}  // namespace
}  // namespace trasbas
