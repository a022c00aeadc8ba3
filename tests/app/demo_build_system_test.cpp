// What `make demo` builds: the commands it runs are taken from make itself
// (`make -n demo`, into a scratch folder), its configure is run with
// GoogleTest made unfindable, and its build is listed without being run
// (`-- -n -k`): only the program's and the database tool's sources are compiled.

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/scratch_directory.h"

namespace trasbas {
namespace {

// Runs a shell command in the source tree with the environment of a plain
// shell: no make of the test run around it (its jobserver and flags), and the
// generator CMake picks by default.
support::ProgramRun runInSourceTree(const std::string& command) {
  return support::runProgram("/bin/sh",
                             {"-c",
                              "exec env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL "
                              "-u CMAKE_GENERATOR " +
                                  command},
                             TRASBAS_SOURCE_DIR);
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The source files of the compile commands (`... -c <source>`) in a make
// listing.
std::set<std::string> compiledSources(const std::string& listing) {
  std::set<std::string> sources;
  for (const std::string& line : linesOf(listing)) {
    const size_t at = line.rfind(" -c ");
    if (at == std::string::npos) continue;
    std::istringstream words(line.substr(at + 4));
    std::string source;
    words >> source;
    sources.insert(source);
  }
  return sources;
}

TEST(DemoBuildSystemTest, BuildsOnlyTheProgramAndTheDatabaseToolWithoutGoogleTest) {
  support::ScratchDirectory scratch;
  const std::string folder = scratch.prefix() + "demo-build";
  const support::ProgramRun plan =
      runInSourceTree("make -n -s --no-print-directory demo DEMO_BUILD='" + folder + "'");
  ASSERT_EQ(plan.exitCode, 0) << plan.err;
  std::vector<std::string> configures;
  std::vector<std::string> builds;
  for (const std::string& line : linesOf(plan.out)) {
    if (line.starts_with("cmake -S ")) configures.push_back(line);
    if (line.starts_with("cmake --build ")) builds.push_back(line);
  }
  ASSERT_EQ(configures.size(), 1u) << plan.out;
  ASSERT_EQ(builds.size(), 1u) << plan.out;
  EXPECT_NE(configures[0].find(folder), std::string::npos) << configures[0];

  // With GoogleTest disabled, a configure that looks for it fails.
  const support::ProgramRun configure =
      runInSourceTree(configures[0] + " -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON");
  ASSERT_EQ(configure.exitCode, 0) << configure.out << configure.err;

  // A dry run stops at the first link, whose libraries it has not made:
  // -k lists the rest.
  const support::ProgramRun listing = runInSourceTree(builds[0] + " -- -n -k");
  const std::set<std::string> sources = compiledSources(listing.out);
  const std::string tree = TRASBAS_SOURCE_DIR;
  EXPECT_TRUE(sources.contains(tree + "/app/main.cpp")) << listing.out << listing.err;
  EXPECT_TRUE(sources.contains(tree + "/tools/mkdb.cpp")) << listing.out;
  for (const std::string& source : sources) {
    EXPECT_FALSE(source.starts_with(tree + "/tests/")) << source;
    EXPECT_NE(source, tree + "/platform/fake_platform.cpp");
  }
  EXPECT_EQ(listing.out.find("gtest"), std::string::npos) << listing.out;
  EXPECT_EQ(listing.out.find("trasbas_tests"), std::string::npos) << listing.out;
}

}  // namespace
}  // namespace trasbas
