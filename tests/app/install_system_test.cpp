// Installing: the program, its manual page, its bash completion and its
// documents under the prefix, below DESTDIR when it is set, as `make install`
// does it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/database_files.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_directory.h"

namespace trasbas {
namespace {

namespace fs = std::filesystem;

TEST(InstallSystemTest, InstallsTheProgramItsManualPageAndItsCompletionUnderThePrefix) {
  support::ScratchDirectory stage;
  const std::string build = fs::path(TRASBAS_BINARY).parent_path().string();
  const std::string command = "DESTDIR='" + stage.path().string() + "' cmake --install '" + build +
                              "' --prefix /opt/trasbas >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string root = stage.prefix() + "opt/trasbas";
  const fs::path program = root + "/bin/trasbas";
  ASSERT_TRUE(fs::exists(program));
  EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none);
  const std::string source = TRASBAS_SOURCE_DIR;
  EXPECT_EQ(support::readFileBytes(root + "/share/man/man1/trasbas.1"),
            support::readFileBytes(source + "/doc/trasbas.1"));
  const struct {
    const char* installed;
    const char* source;
  } copies[] = {
      {"/share/bash-completion/completions/trasbas", "/app/trasbas-completion.bash"},
      {"/share/doc/trasbas/README.md", "/README.md"},
      {"/share/doc/trasbas/changelog", "/doc/changelog"},
  };
  for (const auto& copy : copies) {
    EXPECT_EQ(support::readFileBytes(root + copy.installed),
              support::readFileBytes(source + copy.source))
        << copy.installed;
  }
  EXPECT_TRUE(fs::is_regular_file(root + "/share/doc/trasbas/copyright"));
  // The installed program runs: a bad call gives the usage text.
  EXPECT_EQ(support::runProgram(program.string(), {}, stage.path()).exitCode, 1);
}

}  // namespace
}  // namespace trasbas
