// File names and words of the command line reach the terminal only through
// the error stream's lines, and there every control character is shown
// escaped ("\x1b"): a name such as $'x\e[31mRED' can neither colour the
// terminal nor move its cursor, whichever message names it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/database_files.h"
#include "tests/support/db_builder.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_directory.h"

namespace trasbas {
namespace {

TEST(ShownNamesSystemTest, ControlCharactersInNamesAreShownEscaped) {
  support::ScratchDirectory directory;
  const std::string& d = directory.path();
  const std::string red = "x\x1b[31mRED";
  // An output whose control record names no block of its cross-reference
  // file: the append is refused with a line naming the file.
  support::DbBuilder input;
  input.appendRecord(support::CraftedRecord(1, {{24, "TITLE"}}));
  input.writeFiles(d + "/IN.MST", d + "/IN.XRF");
  input.writeFiles(d + "/" + red + ".MST", d + "/" + red + ".XRF");
  support::writeFileBytes(d + "/" + red + ".XRF", {});
  std::filesystem::create_directory(d + "/sub\x07");

  const struct Case {
    std::vector<std::string> call;
    int exitCode;
    std::string err;
  } cases[] = {
      // A run-time error report.
      {{"no\x1b[2J", "OUT", "CRIA"},
       2,
       "Runtime error 2 at openDatabase no\\x1b[2J.MST.\n"
       "trasbas: no\\x1b[2J.MST: No such file or directory\n"},
      // A refusal.
      {{"IN", red, "ANX"},
       8,
       "trasbas: x\\x1b[31mRED.XRF: the cross-reference file has no block; nothing was "
       "appended\n"},
      // A bad call.
      {{"IN", "sub\x07/", "CRIA"},
       1,
       "trasbas: the output path \"sub\\x07/\" ends in a directory separator; it names no "
       "database\n"},
      {{"IN", "OUT", "CRIA", "INI=\x1b[5m"},
       1,
       "trasbas: the option \"INI=\\x1b[5m\": \"\\x1b[5m\" is not a number\n"},
  };
  for (const Case& c : cases) {
    const support::ProgramRun run = support::runProgram(TRASBAS_BINARY, c.call, d);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.err;
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
  }
}

}  // namespace
}  // namespace trasbas
