// The bash completion of trasbas command lines, driven in bash as bash drives
// it: the function that `complete -p trasbas` names is called with COMP_LINE,
// COMP_POINT, COMP_WORDS and COMP_CWORD set for the line typed so far, once
// with the words split at blanks only and once split also at "=" and ":", as
// bash's own word breaks do it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/scratch_directory.h"

namespace trasbas {
namespace {

namespace fs = std::filesystem;

// Arguments: the completion script, then the lines. For each line and each
// way of splitting it, one output line: the offered words, sorted, separated
// by blanks, an empty word shown as "".
const char kDriver[] = R"(
source "$1" || exit 3
shift
spec=$(complete -p trasbas) || exit 4
function=${spec##*-F }
function=${function%% *}
for line in "$@"; do
  for breaks in blanks words; do
    split=$line
    [[ $breaks == words ]] && split=${split//=/ = } && split=${split//:/ : }
    read -ra COMP_WORDS <<<"$split"
    [[ $split == *[[:blank:]] || -z $split ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    "$function" trasbas "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    for offered in "${COMPREPLY[@]}"; do printf '%s\n' "${offered:-\"\"}"; done |
      LC_ALL=C sort | paste -sd' '
  done
done
)";

void touch(const std::string& path) { std::ofstream(path).put('x'); }

struct Case {
  std::string line;
  std::string offered;
};

// Completes each line in `directory` and checks what is offered, with the
// words split either way.
void expectOffered(const std::string& directory, const std::vector<Case>& cases) {
  const std::string script = std::string(TRASBAS_SOURCE_DIR) + "/app/trasbas-completion.bash";
  std::vector<std::string> arguments = {"--norc", "--noprofile", "-c", kDriver, "bash", script};
  for (const Case& c : cases) arguments.push_back(c.line);
  const support::ProgramRun run = support::runProgram("/bin/bash", arguments, directory);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");

  std::istringstream out(run.out);
  for (const Case& c : cases) {
    for (const char* breaks : {"blanks", "words"}) {
      std::string offered;
      ASSERT_TRUE(std::getline(out, offered)) << c.line;
      EXPECT_EQ(offered, c.offered) << "'" << c.line << "' split at " << breaks;
    }
  }
}

TEST(CompletionSystemTest, OffersDatabasesThenTheModeThenTheOptions) {
  support::ScratchDirectory directory;
  const std::string& d = directory.path();
  for (const char* name : {"CDS.MST", "CDS.XRF", "lower.mst", "lower.xrf", "Mixed.MsT", "notes.txt",
                           "x.mstx", "mst", ".mst", "c:OLD.MST"}) {
    touch(d + "/" + name);
  }
  fs::create_directories(d + "/data/deeper");
  fs::create_directories(d + "/empty");
  touch(d + "/data/INNER.MST");
  touch(d + "/data/INNER.XRF");
  touch(d + "/data/deeper/LAST.mst");

  const std::string everything = "CDS Mixed c:OLD data empty lower";
  const std::string options = "CND= FIM= INI= TAG= VER=";
  const std::vector<Case> cases = {
      // Databases: .mst in any case, without the extension; directories on
      // the way; other files never.
      {"trasbas ", everything},
      {"trasbas C", "CDS"},
      {"trasbas l", "lower"},
      {"trasbas M", "Mixed"},
      {"trasbas x", ""},
      {"trasbas n", ""},
      {"trasbas data/", "data/INNER data/deeper"},
      {"trasbas data/I", "data/INNER"},
      {"trasbas data/deeper/", "data/deeper/LAST"},
      {"trasbas ./C", "./CDS"},
      // Bash replaces only what follows the last ":" of the word.
      {"trasbas c:", "OLD"},
      {"trasbas c:O", "OLD"},
      {"trasbas CDS ", everything},
      {"trasbas CDS data/", "data/INNER data/deeper"},
      {"trasbas CDS e", "empty"},
      // The mode word, matched in any case.
      {"trasbas CDS OUT ", "ANX CRIA"},
      {"trasbas CDS OUT C", "CRIA"},
      {"trasbas CDS OUT c", "CRIA"},
      {"trasbas CDS OUT an", "ANX"},
      {"trasbas CDS OUT X", ""},
      // The options, matched in any case, on every later word.
      {"trasbas CDS OUT CRIA ", options},
      {"trasbas CDS OUT ANX i", "INI="},
      {"trasbas CDS OUT CRIA F", "FIM="},
      {"trasbas CDS OUT CRIA INI=5 v", "VER="},
      {"trasbas CDS OUT CRIA INI=5 FIM=9 VER=1 T", "TAG="},
      {"trasbas CDS OUT CRIA X", ""},
      // A value being typed has nothing to offer.
      {"trasbas CDS OUT CRIA INI=", ""},
      {"trasbas CDS OUT CRIA TAG=10,2", ""},
      {"trasbas CDS OUT CRIA CND=[V24]:", ""},
  };
  expectOffered(d, cases);
}

// The first word may be --help or --version; an option already on the line
// is not offered again (its keyword is its first three bytes, in any case);
// after four options, as after --help or --version, nothing is.
TEST(CompletionSystemTest, OffersHelpAndVersionFirstAndNoOptionTwiceOrAFifth) {
  support::ScratchDirectory directory;
  const std::string& d = directory.path();
  touch(d + "/CDS.MST");
  touch(d + "/CDS.XRF");
  const std::vector<Case> cases = {
      {"trasbas -", "--codepage= --help --keep-mfn --mfn-map= --version"},
      {"trasbas --h", "--help"},
      {"trasbas --v", "--version"},
      {"trasbas --x", ""},
      {"trasbas --help ", ""},
      {"trasbas --version ", ""},
      {"trasbas -V ", ""},
      {"trasbas --help -", ""},
      {"trasbas CDS OUT CRIA INI=5 ", "CND= FIM= TAG= VER="},
      {"trasbas CDS OUT CRIA INI=5 i", ""},
      {"trasbas CDS OUT ANX ini=5 Fim=9 ", "CND= TAG= VER="},
      {"trasbas CDS OUT CRIA INI:5 ", "CND= FIM= TAG= VER="},
      {"trasbas CDS OUT CRIA \"CND=[V24]:['A B']@:\" ", "FIM= INI= TAG= VER="},
      {"trasbas CDS OUT CRIA INI=5 FIM=9 VER=1 ", "CND= TAG="},
      {"trasbas CDS OUT CRIA INI=5 FIM=9 VER=1 TAG=10 ", ""},
      {"trasbas CDS OUT CRIA INI=5 FIM=9 VER=1 TAG=10 c", ""},
      {"trasbas CDS OUT CRIA INI=5 INI=6 INI=7 INI=8 ", ""},
  };
  expectOffered(d, cases);
}

// A dash option may stand anywhere: it is offered on any word that begins
// with "-" until it is given, its value is offered from the common code
// pages, and it is not counted among the words or the four options.
TEST(CompletionSystemTest, OffersTheDashOptionsAnywhereAndCountsThemNowhere) {
  support::ScratchDirectory directory;
  const std::string& d = directory.path();
  touch(d + "/CDS.MST");
  touch(d + "/CDS.XRF");
  const std::string codePages = "CP1252 CP437 CP850 ISO-8859-1 UTF-8";
  const std::vector<Case> cases = {
      {"trasbas CDS -", "--codepage= --keep-mfn --mfn-map="},
      {"trasbas CDS OUT CRIA --c", "--codepage="},
      {"trasbas CDS OUT CRIA --k", "--keep-mfn"},
      {"trasbas CDS OUT CRIA INI=5 FIM=9 VER=1 TAG=10 -", "--codepage= --keep-mfn --mfn-map="},
      {"trasbas --codepage=CP850 -", "--keep-mfn --mfn-map="},
      {"trasbas CDS OUT CRIA --keep-mfn --mfn-map=a.map -", "--codepage="},
      {"trasbas CDS OUT CRIA --mfn-map=C", "CDS.MST CDS.XRF"},
      {"trasbas --keep-mfn CDS OUT ", "ANX CRIA"},
      {"trasbas CDS OUT CRIA --codepage=CP850 --keep-mfn --mfn-map=x --", ""},
      {"trasbas --codepage=", codePages},
      {"trasbas CDS OUT CRIA --codepage=", codePages},
      {"trasbas CDS OUT CRIA --codepage=IS", "ISO-8859-1"},
      {"trasbas --codepage=CP850 ", "CDS"},
      {"trasbas --codepage=CP850 CDS OUT ", "ANX CRIA"},
      {"trasbas CDS --codepage=UTF-8 OUT CRIA INI=5 ", "CND= FIM= TAG= VER="},
      {"trasbas CDS OUT CRIA INI=5 FIM=9 --codepage=CP850 VER=1 ", "CND= TAG="},
      {"trasbas CDS OUT CRIA INI=5 FIM=9 --codepage=CP850 VER=1 TAG=10 ", ""},
  };
  expectOffered(d, cases);
}

// A name typed with a blank escaped or quoted is one word, read as the shell
// reads it; the blanks inside it do not move on to the next word.
TEST(CompletionSystemTest, AnEscapedOrQuotedBlankStaysInTheWord) {
  support::ScratchDirectory directory;
  const std::string& d = directory.path();
  fs::create_directories(d + "/my data");
  touch(d + "/my data/CDS.MST");
  touch(d + "/my data/CDS.XRF");
  touch(d + "/it's.mst");
  const std::vector<Case> cases = {
      {"trasbas m", "my data"},
      {"trasbas my\\ data/", "my data/CDS"},
      {"trasbas \"my data/", "my data/CDS"},
      {"trasbas 'my data'/C", "my data/CDS"},
      {"trasbas \"my data\"/", "my data/CDS"},
      {"trasbas it\\'", "it's"},
      {"trasbas \"it's\" ", "it's my data"},
      {"trasbas my\\ data/CDS OUT ", "ANX CRIA"},
      {"trasbas 'my data/CDS' \"my data/OUT\" CRIA ", "CND= FIM= INI= TAG= VER="},
  };
  expectOffered(d, cases);
}

}  // namespace
}  // namespace trasbas
