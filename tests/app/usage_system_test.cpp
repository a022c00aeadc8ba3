// The built program on a bad call: the banner, an empty line and the usage
// lines on standard output, exit code 1, and one line on standard error that
// says what is wrong; the usage text and a summary of the words and the exit
// codes with exit code 0 for --help, and the version for --version.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/database_files.h"
#include "tests/support/db_builder.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/usage_text.h"

namespace trasbas {
namespace {

using support::kUsageText;

TEST(UsageSystemTest, BadCallsPrintTheUsageTextAndTheirFaultAndExitWithOne) {
  const struct Case {
    std::vector<std::string> call;
    std::string error;
  } cases[] = {
      {{}, "trasbas: 0 words, too few: an input, an output and CRIA or ANX are needed"},
      {{"IN", "OUT", "COPIA"}, "trasbas: the mode word \"COPIA\" is neither CRIA nor ANX"},
      {{"IN", "OUT", "CRIA", "TAG=,10"},
       "trasbas: the option \"TAG=,10\": tag 1 is missing before \",\""},
      {{"IN", "OUT", "CRIA", "A", "B", "C", "D", "E"},
       "trasbas: 8 words, too many: at most four options follow CRIA or ANX"},
      {{"IN", "OUT", "CRIA", "NOT=1"},
       "trasbas: the option \"NOT=1\" is none of INI=, FIM=, VER=, TAG=, CND="},
      {{"--help", "IN"}, "trasbas: the option \"--help\" stands alone: trasbas --help"},
      {{"--version", "IN", "OUT"},
       "trasbas: the option \"--version\" stands alone: trasbas --version"},
      {{"IN", "OUT", "CRIA", "--codepage=NO-SUCH-PAGE"},
       "trasbas: the option \"--codepage=NO-SUCH-PAGE\": iconv knows no code page "
       "\"NO-SUCH-PAGE\" (iconv -l lists those it knows)"},
      {{std::string(256, 'p'), "OUT", "CRIA"},
       "trasbas: the input path \"" + std::string(40, 'p') +
           "...\" is 256 bytes long, more than 251"},
  };
  support::ScratchDirectory directory;
  for (const auto& c : cases) {
    const support::ProgramRun run = support::runProgram(TRASBAS_BINARY, c.call, directory.path());
    EXPECT_EQ(run.out, kUsageText) << c.error;
    EXPECT_EQ(run.err, c.error + "\n");
    EXPECT_EQ(run.exitCode, 1) << c.error;
  }
  // A bad call touches no file.
  EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
}

// Mistyped words that once read as a number or a tag list that the user did
// not mean (INI=l01 as 1, so an ANX copied records twice): the run is
// refused before any database is opened, and the output keeps its bytes.
TEST(UsageSystemTest, AMistypedWordIsABadCallThatChangesNoFile) {
  support::ScratchDirectory directory;
  const std::string& d = directory.path();
  support::DbBuilder input;
  for (int mfn = 1; mfn <= 3; ++mfn) {
    input.appendRecord(support::CraftedRecord(mfn, {{24, "TITLE " + std::to_string(mfn)}}));
  }
  input.writeFiles(d + "/IN.MST", d + "/IN.XRF");
  ASSERT_EQ(support::runProgram(TRASBAS_BINARY, {"IN", "OUT", "CRIA", "VER=0"}, d).exitCode, 0);
  const support::Bytes mst = support::readFileBytes(d + "/OUT.MST");
  const support::Bytes xrf = support::readFileBytes(d + "/OUT.XRF");
  const struct Case {
    const char* word;
    const char* fault;
  } cases[] = {
      {"INI=l01", ": \"l01\" is not a number"},
      {"INI=1e2", ": \"1e2\" is not a number"},
      {"INI=7 ", ": \"7 \" is not a number"},
      {"INI=99999999999", ": \"99999999999\" does not fit in 32 bits"},
      {"FIM=x1", ": \"x1\" is not a number"},
      {"VER=x", ": \"x\" is not a number"},
      {"TAG=24,X,70", ": tag 2 \"X\" is not a number"},
      {"TAG=1O", ": tag 1 \"1O\" is not a number"},
      {"TAG=24,7O", ": tag 2 \"7O\" is not a number"},
      {"TAG=1,2,3,4,5,6,7,8,9,10,24", ": more than 10 tags"},
      {"CND=[V24]:['TITLE']", ": no \"@\" before the wanted result"},
  };
  for (const Case& c : cases) {
    const support::ProgramRun run =
        support::runProgram(TRASBAS_BINARY, {"IN", "OUT", "ANX", c.word}, d);
    EXPECT_EQ(run.exitCode, 1) << c.word;
    EXPECT_EQ(run.out, kUsageText) << c.word;
    EXPECT_EQ(run.err, std::string("trasbas: the option \"") + c.word + "\"" + c.fault + "\n");
    EXPECT_EQ(support::readFileBytes(d + "/OUT.MST"), mst) << c.word;
    EXPECT_EQ(support::readFileBytes(d + "/OUT.XRF"), xrf) << c.word;
  }
}

// Calls that would lose part of an option or write the hidden files ".MST"
// and ".XRF": the usage text, one line on standard error, and no file made,
// though the input exists.
TEST(UsageSystemTest, AnOverlongOptionOrAPathWithoutABaseNameIsABadCall) {
  support::ScratchDirectory directory;
  support::DbBuilder input;
  input.appendRecord(support::CraftedRecord(1, {{24, "ZZZ"}}), 1024);
  input.writeFiles(directory.prefix() + "IN.MST", directory.prefix() + "IN.XRF");
  std::filesystem::create_directory(directory.prefix() + "sub");
  const std::string condition = "CND=[V24]:['" + std::string(241, 'Z') + "']@:";
  const std::vector<std::vector<std::string>> calls = {
      {"IN", "OUT", "CRIA", condition},
      {"IN", "", "CRIA"},
      {"IN", "sub/", "CRIA"},
      {"IN", "sub\\", "CRIA"},
  };
  for (const auto& call : calls) {
    const support::ProgramRun run = support::runProgram(TRASBAS_BINARY, call, directory.path());
    EXPECT_EQ(run.exitCode, 1) << call[1];
    EXPECT_NE(run.out.find("Sintaxe: TRASBAS"), std::string::npos) << call[1];
    EXPECT_EQ(run.err.rfind("trasbas: the ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory.path())) {
    names.push_back(entry.path().lexically_relative(directory.path()).string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"IN.MST", "IN.XRF", "sub"}));
}

TEST(UsageSystemTest, HelpAndVersionWriteTheirTextOnStandardOutputAndExitWithZero) {
  // One version for the whole project, of the form major.minor.patch.
  EXPECT_THAT(TRASBAS_VERSION, ::testing::MatchesRegex("[0-9]+\\.[0-9]+\\.[0-9]+"));
  const std::string version = std::string("trasbas ") + TRASBAS_VERSION + "\n";
  support::ScratchDirectory directory;
  const support::ProgramRun help =
      support::runProgram(TRASBAS_BINARY, {"--help"}, directory.path());
  EXPECT_EQ(help.out.rfind(kUsageText, 0), 0u) << help.out;
  EXPECT_TRUE(help.out.ends_with("\nSee trasbas(1).\n")) << help.out;
  const struct Case {
    const char* word;
    std::string expected;
  } cases[] = {{"--help", help.out}, {"-h", help.out}, {"--version", version}, {"-V", version}};
  for (const Case& c : cases) {
    const support::ProgramRun run = support::runProgram(TRASBAS_BINARY, {c.word}, directory.path());
    EXPECT_EQ(run.out, c.expected) << c.word;
    EXPECT_EQ(run.err, "") << c.word;
    EXPECT_EQ(run.exitCode, 0) << c.word;
  }
  EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
}

// The cells of the first column of each row of the README's table that
// follows the line `heading` (rows begin with "| `" or "| " and a digit).
std::vector<std::string> readmeColumn(const std::string& heading) {
  std::ifstream readme(std::string(TRASBAS_SOURCE_DIR) + "/README.md");
  std::vector<std::string> cells;
  bool inTable = false;
  for (std::string line; std::getline(readme, line);) {
    if (line.starts_with(heading)) inTable = true;
    if (!inTable) continue;
    if (!cells.empty() && !line.starts_with("|")) break;
    if (!line.starts_with("| ") || line.starts_with("| code") || line.starts_with("| word") ||
        line.starts_with("| dash option") || line.starts_with("|---")) {
      continue;
    }
    cells.push_back(line.substr(2, line.find(" |", 2) - 2));
  }
  return cells;
}

// --help names every word of the README's table with an example of its use,
// and every exit code of the README's table on a line of its own.
TEST(UsageSystemTest, HelpNamesEveryWordAndEveryExitCode) {
  support::ScratchDirectory directory;
  const std::string help = support::runProgram(TRASBAS_BINARY, {"--help"}, directory.path())
                               .out.substr(std::string(kUsageText).size());
  std::vector<std::string> lines;
  std::istringstream in(help);
  for (std::string line; std::getline(in, line);) lines.push_back(line);

  const std::vector<std::string> words = readmeColumn("| word | meaning | example |");
  ASSERT_EQ(words.size(), 7u) << "the README's table of words";
  for (const std::string& cell : words) {
    // "`INI=n`" names the word INI=.
    std::string word = cell.substr(1, cell.find('`', 1) - 1);
    if (const size_t equals = word.find('='); equals != std::string::npos) word.resize(equals + 1);
    const auto at = std::find_if(lines.begin(), lines.end(),
                                 [&](const std::string& l) { return l.starts_with("  " + word); });
    ASSERT_NE(at, lines.end()) << word;
    const auto example = std::find_if(at, lines.end(), [](const std::string& l) {
      return l.find("example: trasbas ") != std::string::npos;
    });
    ASSERT_NE(example, lines.end()) << word;
    EXPECT_NE(example->find(word), std::string::npos) << *example;
  }

  // The dash options likewise: "`--codepage=NAME`" names --codepage=.
  const std::vector<std::string> dashOptions = readmeColumn("| dash option | meaning | example |");
  ASSERT_FALSE(dashOptions.empty()) << "the README's table of dash options";
  for (const std::string& cell : dashOptions) {
    std::string option = cell.substr(1, cell.find('`', 1) - 1);
    if (const size_t equals = option.find('='); equals != std::string::npos) {
      option.resize(equals + 1);
    }
    const auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.starts_with("  " + option);
    });
    ASSERT_NE(at, lines.end()) << option;
    const auto example = std::find_if(at, lines.end(), [](const std::string& l) {
      return l.find("example: trasbas ") != std::string::npos;
    });
    ASSERT_NE(example, lines.end()) << option;
    EXPECT_NE(example->find(option), std::string::npos) << *example;
  }

  const std::vector<std::string> codes = readmeColumn("### Exit codes");
  ASSERT_GE(codes.size(), 10u) << "the README's table of exit codes";
  const auto exitCodes = std::find(lines.begin(), lines.end(), "Exit codes:");
  ASSERT_NE(exitCodes, lines.end());
  for (const std::string& cell : codes) {
    // "2, 3, 5" and "150–162" are on one line each, as the README has them.
    std::vector<std::string> numbers;
    std::string number;
    for (const char c : cell + ' ') {
      if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
        number += c;
      } else if (!number.empty()) {
        numbers.push_back(number);
        number.clear();
      }
    }
    ASSERT_FALSE(numbers.empty()) << cell;
    const auto line = std::find_if(exitCodes, lines.end(), [&](const std::string& l) {
      return l.starts_with("  " + numbers.front() + " ") ||
             l.starts_with("  " + numbers.front() + ",") ||
             l.starts_with("  " + numbers.front() + "-");
    });
    ASSERT_NE(line, lines.end()) << cell;
    size_t from = 0;
    for (const std::string& n : numbers) {
      from = line->find(n, from);
      EXPECT_NE(from, std::string::npos) << cell << " in " << *line;
    }
  }
  EXPECT_EQ(lines.back(), "See trasbas(1).");
}

}  // namespace
}  // namespace trasbas

namespace trasbas {
namespace {

// Console output that cannot be written ends the program with the run-time
// error report and its code, never with a success.
TEST(ConsoleFailureSystemTest, AnUnwritableConsoleIsARunTimeError) {
  support::ScratchDirectory dir;
  const std::string err = dir.prefix() + "err.txt";
  const std::string command =
      std::string("'") + TRASBAS_BINARY + "' --help >/dev/full 2>'" + err + "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 101);
  std::ifstream in(err);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "Runtime error 101 at consoleWrite.");
}

}  // namespace
}  // namespace trasbas
