// The Debian package, made by CPack from this build: its name and control
// fields, lintian's verdict, and the unpacked tree (dpkg -x) at work: the
// program copies the demo database as the build's own program does, the
// manual page reads without a warning, bash finds the completion, and the
// copyright file carries the licence. The tools come from dpkg-dev, lintian,
// man-db and bash-completion; a test skips when one is missing, except under
// CI=true, where it fails.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/database_files.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/skip.h"
#include "tests/support/whole_file.h"

namespace trasbas {
namespace {

namespace fs = std::filesystem;
using support::ProgramRun;
using support::runProgram;

bool installed(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

#define REQUIRE_TOOL(path) REQUIRE_OR_SKIP(installed(path), std::string(path) + " is missing")

// The package that the test fixture made from this build (see
// tests/app/make_package.cmake), unpacked under root/ of a directory of the
// test's own.
class PackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TOOL("/usr/bin/dpkg-deb");
    REQUIRE_TOOL("/usr/bin/dpkg-shlibdeps");
    const std::string arch =
        trimmed(runProgram("/usr/bin/dpkg", {"--print-architecture"}, "/").out);
    deb_ = std::string(TRASBAS_PACKAGE_DIR) + "/trasbas_" + TRASBAS_VERSION + "_" + arch + ".deb";
    ASSERT_TRUE(fs::is_regular_file(deb_)) << deb_ << " was not made";
    root_ = work_.prefix() + "root";
    ASSERT_EQ(runProgram("/usr/bin/dpkg", {"-x", deb_, root_}, work_.path()).exitCode, 0);
  }

  support::ScratchDirectory work_;
  std::string deb_;
  std::string root_;
};

TEST_F(PackageTest, ControlFieldsAndLintian) {
  const ProgramRun fields = runProgram(
      "/usr/bin/dpkg-deb", {"-f", deb_, "Package", "Version", "Section", "Maintainer"}, "/");
  EXPECT_EQ(fields.out,
            std::string("Package: trasbas\nVersion: ") + TRASBAS_VERSION +
                "\nSection: utils\nMaintainer: the TRASBAS project <trasbas@trasbas.invalid>\n");
  // The libraries the program links come from the shared-library scan.
  const std::string depends = runProgram("/usr/bin/dpkg-deb", {"-f", deb_, "Depends"}, "/").out;
  EXPECT_NE(depends.find("libc6 (>= "), std::string::npos) << depends;
  EXPECT_NE(depends.find("libstdc++6 (>= "), std::string::npos) << depends;
  // The old files' ACLs and extended attributes that a new database takes.
  EXPECT_NE(depends.find("libacl1 (>= "), std::string::npos) << depends;
  EXPECT_NE(depends.find("libattr1 (>= "), std::string::npos) << depends;

  REQUIRE_TOOL("/usr/bin/lintian");
  const ProgramRun lint = runProgram("/usr/bin/lintian", {"--fail-on", "error", deb_}, "/");
  EXPECT_EQ(lint.exitCode, 0) << lint.out << lint.err;
  EXPECT_EQ(lint.out.find("E: "), std::string::npos) << lint.out;
}

TEST_F(PackageTest, HoldsTheProgramTheDocumentsAndTheCompletion) {
  const std::string usr = root_ + "/usr";
  const std::string source = TRASBAS_SOURCE_DIR;
  EXPECT_NE(fs::status(usr + "/bin/trasbas").permissions() & fs::perms::others_exec,
            fs::perms::none);
  EXPECT_TRUE(fs::is_regular_file(usr + "/share/doc/trasbas/copyright"));
  EXPECT_EQ(support::readFileBytes(usr + "/share/bash-completion/completions/trasbas"),
            support::readFileBytes(source + "/app/trasbas-completion.bash"));
  // The manual page and the documents are stored compressed, each the
  // project's file once unpacked.
  const struct {
    const char* packaged;
    const char* source;
  } compressed[] = {
      {"/share/man/man1/trasbas.1.gz", "/doc/trasbas.1"},
      {"/share/doc/trasbas/README.md.gz", "/README.md"},
      {"/share/doc/trasbas/changelog.gz", "/doc/changelog"},
  };
  for (const auto& file : compressed) {
    const ProgramRun unpacked = runProgram("/bin/gzip", {"-dc", usr + file.packaged}, "/");
    EXPECT_EQ(unpacked.exitCode, 0) << file.packaged;
    EXPECT_EQ(unpacked.out, support::readFileText(source + file.source)) << file.packaged;
  }
}

// The copyright file gives the licence of LICENSE word for word: each line
// indented by one blank, an empty line as " .".
TEST_F(PackageTest, CopyrightFileCarriesTheLicence) {
  const std::string copyright = support::readFileText(root_ + "/usr/share/doc/trasbas/copyright");
  EXPECT_EQ(copyright.rfind(
                "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0),
            0u)
      << copyright;
  EXPECT_NE(copyright.find("\nCopyright: 2026 the TRASBAS project\nLicense: Expat\n"),
            std::string::npos)
      << copyright;
  std::istringstream licence(support::readFileText(std::string(TRASBAS_SOURCE_DIR) + "/LICENSE"));
  std::string line;
  std::string grant;
  bool inGrant = false;
  while (std::getline(licence, line)) {
    inGrant = inGrant || line.rfind("Permission is hereby granted", 0) == 0;
    if (inGrant) grant += line.empty() ? " .\n" : " " + line + "\n";
  }
  while (grant.size() >= 3 && grant.compare(grant.size() - 3, 3, " .\n") == 0)
    grant.resize(grant.size() - 3);
  ASSERT_FALSE(grant.empty());
  EXPECT_NE(copyright.find("License: Expat\n" + grant), std::string::npos) << copyright;
  EXPECT_NE(support::readFileText(std::string(TRASBAS_SOURCE_DIR) + "/LICENSE")
                .find("Copyright (c) 2026 the TRASBAS project"),
            std::string::npos);
}

// The unpacked program makes, byte for byte, the copy of the demo database
// that the build's program makes.
TEST_F(PackageTest, UnpackedProgramCopiesTheDemoDatabase) {
  support::ScratchDirectory directory;
  const std::string& d = directory.path();
  const ProgramRun demo =
      runProgram(TRASBAS_MKDB, {std::string(TRASBAS_SOURCE_DIR) + "/demo/demo.txt", "DEMO"}, d);
  ASSERT_EQ(demo.exitCode, 0) << demo.err;
  const ProgramRun packaged = runProgram(root_ + "/usr/bin/trasbas", {"DEMO", "COPY", "CRIA"}, d);
  EXPECT_EQ(packaged.exitCode, 0) << packaged.err;
  EXPECT_EQ(packaged.err, "");
  EXPECT_NE(packaged.out.find("### 33, "), std::string::npos) << packaged.out;
  EXPECT_EQ(packaged.out.substr(packaged.out.size() - 2), "OK");
  const ProgramRun built = runProgram(TRASBAS_BINARY, {"DEMO", "REFERENCE", "CRIA"}, d);
  ASSERT_EQ(built.exitCode, 0);
  EXPECT_EQ(packaged.out, built.out);
  for (const char* extension : {".MST", ".XRF"}) {
    EXPECT_EQ(support::readFileBytes(d + "/COPY" + extension),
              support::readFileBytes(d + "/REFERENCE" + extension))
        << extension;
  }
  const ProgramRun version = runProgram(root_ + "/usr/bin/trasbas", {"--version"}, d);
  EXPECT_EQ(version.out, std::string("trasbas ") + TRASBAS_VERSION + "\n");
}

TEST_F(PackageTest, ManualPageReadsWithoutWarnings) {
  REQUIRE_TOOL("/usr/bin/man");
  const ProgramRun page = runProgram("/usr/bin/env",
                                     {"MANWIDTH=80", "LC_ALL=C.UTF-8", "man", "--warnings", "-P",
                                      "cat", "-l", root_ + "/usr/share/man/man1/trasbas.1.gz"},
                                     "/");
  EXPECT_EQ(page.exitCode, 0);
  EXPECT_EQ(page.err, "");
  for (const char* section : {"\nNAME\n", "\nSYNOPSIS\n", "\nDESCRIPTION\n", "\nARGUMENTS\n",
                              "\nEXAMPLES\n", "\nEXIT STATUS\n", "\nSEE ALSO\n"}) {
    EXPECT_NE(page.out.find(section), std::string::npos) << section;
  }
  EXPECT_NE(page.out.find("trasbas - copy records between CDS/ISIS databases"), std::string::npos);
  // A backslash in the text is one backslash on the page.
  EXPECT_NE(page.out.find("(data\\CDS)"), std::string::npos) << page.out;
  EXPECT_EQ(page.out.find("\\\\"), std::string::npos) << page.out;
}

// bash-completion's loader finds the completion in the unpacked tree, as it
// would under /usr once the package is installed.
TEST_F(PackageTest, BashCompletionLoadsFromTheUnpackedTree) {
  const std::string loader = "/usr/share/bash-completion/bash_completion";
  REQUIRE_OR_SKIP(fs::exists(loader), loader + " is missing");
  const std::string script =
      "source " + loader + " && __load_completion trasbas && complete -p trasbas";
  const ProgramRun run =
      runProgram("/usr/bin/env",
                 {"XDG_DATA_DIRS=" + root_ + "/usr/share", "bash", "--norc", "-c", script}, "/");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "complete -F _trasbas trasbas\n");
}

}  // namespace
}  // namespace trasbas
