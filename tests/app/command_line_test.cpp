#include "app/command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "tests/app/usage_text.h"
#include "tests/support/text_printer.h"

namespace trasbas {
namespace {

using Words = std::vector<std::string>;

using support::kUsageText;

// The settings on one line, so that a table row states all of them.
std::string describe(const RunSettings& s) {
  std::ostringstream out;
  out << (s.createMode ? "CRIA" : "ANX") << " ini=" << s.firstMfn << " fim=" << s.lastMfn
      << " ver=" << s.reportEvery << " tags=";
  for (int i = 0; i < s.tagCount; ++i) out << (i ? "," : "") << s.tagList[static_cast<size_t>(i)];
  out << " cnd=[" << s.conditionFormat.view() << "] ret=[" << s.wantedResult.view() << "] in=["
      << s.inputDirectory.view() << "|" << s.inputBaseName.view() << "] out=["
      << s.outputDirectory.view() << "|" << s.outputBaseName.view() << "]";
  return out.str();
}

Words withOptions(const Words& options) {
  Words words = {"IN", "OUT", "CRIA"};
  words.insert(words.end(), options.begin(), options.end());
  return words;
}

TEST(CommandLineTest, FillsTheSettings) {
  const std::string defaults = "ini=1 fim=21000000 ver=1 tags= cnd=[] ret=[]";
  const std::string paths = " in=[|IN] out=[|OUT]";
  struct Case {
    Words words;
    std::string expected;
  } cases[] = {
      {{"IN", "OUT", "CRIA"}, "CRIA " + defaults + paths},
      {{"IN", "OUT", "cria"}, "CRIA " + defaults + paths},
      {{"IN", "OUT", "Anx"}, "ANX " + defaults + paths},
      {{"c:\\Data\\In", "d:Out", "ANX"}, "ANX " + defaults + " in=[c:\\Data\\|In] out=[|d:Out]"},
      // Numbers: any case, the fourth byte skipped, "$" hex, bad numbers 0.
      {withOptions({"ini=50"}), "CRIA ini=50 fim=21000000 ver=1 tags= cnd=[] ret=[]" + paths},
      {withOptions({"INI=5X"}), "CRIA ini=0 fim=21000000 ver=1 tags= cnd=[] ret=[]" + paths},
      {withOptions({"INI=$10"}), "CRIA ini=16 fim=21000000 ver=1 tags= cnd=[] ret=[]" + paths},
      {withOptions({"INI=-3"}), "CRIA ini=-3 fim=21000000 ver=1 tags= cnd=[] ret=[]" + paths},
      {withOptions({"INI:5"}), "CRIA ini=5 fim=21000000 ver=1 tags= cnd=[] ret=[]" + paths},
      {withOptions({"INI"}), "CRIA ini=0 fim=21000000 ver=1 tags= cnd=[] ret=[]" + paths},
      {withOptions({"VER=10", "fim=200", "INI=7", "INI=9"}),
       "CRIA ini=9 fim=200 ver=10 tags= cnd=[] ret=[]" + paths},
      // Tag lists.
      {withOptions({"TAG=10,20,30"}), "CRIA ini=1 fim=21000000 ver=1 tags=10,20,30 cnd=[] ret=[]" + paths},
      {withOptions({"TAG=10,,20"}), "CRIA ini=1 fim=21000000 ver=1 tags=10,0,20 cnd=[] ret=[]" + paths},
      // Every byte that stops a number ends one entry, the letter as well.
      {withOptions({"TAG=10,X,20"}), "CRIA ini=1 fim=21000000 ver=1 tags=10,0,0,20 cnd=[] ret=[]" + paths},
      {withOptions({"TAG=10X20"}), "CRIA ini=1 fim=21000000 ver=1 tags=10,20 cnd=[] ret=[]" + paths},
      {withOptions({"TAG=10,"}), "CRIA ini=1 fim=21000000 ver=1 tags=10 cnd=[] ret=[]" + paths},
      {withOptions({"TAG=10;20"}), "CRIA ini=1 fim=21000000 ver=1 tags=10,20 cnd=[] ret=[]" + paths},
      {withOptions({"TAG=1,2,3,4,5,6,7,8,9,10,11,12"}),
       "CRIA ini=1 fim=21000000 ver=1 tags=1,2,3,4,5,6,7,8,9,10 cnd=[] ret=[]" + paths},
      {withOptions({"TAG=1,2,3", "TAG=7"}), "CRIA ini=1 fim=21000000 ver=1 tags=7 cnd=[] ret=[]" + paths},
      {withOptions({"TAG=$1A,-4"}), "CRIA ini=1 fim=21000000 ver=1 tags=26,-4 cnd=[] ret=[]" + paths},
      // An entry that overflows stops at its overflowing digit, which then
      // separates like any other byte.
      {withOptions({"TAG=99999999999,5"}),
       "CRIA ini=1 fim=21000000 ver=1 tags=999999999,9,5 cnd=[] ret=[]" + paths},
      // Conditions: the format cannot hold "@"; the result is cut to 3 bytes.
      {withOptions({"CND=[v10]@abcd"}), "CRIA ini=1 fim=21000000 ver=1 tags= cnd=[[V10]] ret=[ABC]" + paths},
      {withOptions({"CND=V10@"}), "CRIA ini=1 fim=21000000 ver=1 tags= cnd=[V10] ret=[]" + paths},
      {withOptions({"CND=[V10]"}), "CRIA ini=1 fim=21000000 ver=1 tags= cnd=[] ret=[CND]" + paths},
      {withOptions({"CND@X"}), "CRIA ini=1 fim=21000000 ver=1 tags= cnd=[] ret=[X]" + paths},
      {withOptions({"CND=A@B@C"}), "CRIA ini=1 fim=21000000 ver=1 tags= cnd=[A] ret=[B@C]" + paths},
      // Quoted arguments: the following words keep their case and are joined
      // with one blank; the first and last bytes are removed.
      {withOptions({"\"cnd=v10:", "Aa", "bB@Yes\""}),
       "CRIA ini=1 fim=21000000 ver=1 tags= cnd=[V10: Aa bB] ret=[Yes]" + paths},
      {withOptions({"\"CND=V1", "x\"", "VER=4"}),
       "CRIA ini=1 fim=21000000 ver=4 tags= cnd=[] ret=[CND]" + paths},
      {withOptions({"INI=2", "\"VER=5\""}), "CRIA ini=2 fim=21000000 ver=5 tags= cnd=[] ret=[]" + paths},
      // An opening word that ends with a quote still takes the next word,
      // which is then no option of its own.
      {withOptions({"\"VER=5\"", "INI=9"}), "CRIA ini=1 fim=21000000 ver=0 tags= cnd=[] ret=[]" + paths},
      // Without a closing quote the joining runs to the last word.
      {withOptions({"\"TAG=4", "5"}), "CRIA ini=1 fim=21000000 ver=1 tags=4 cnd=[] ret=[]" + paths},
  };
  FakePlatform fake;
  fake.install();
  for (const Case& c : cases) {
    std::string call;
    for (const std::string& w : c.words) call += w + " ";
    EXPECT_EQ(describe(parseCommandLine(c.words)), c.expected) << call;
  }
  EXPECT_EQ(fake.console, "");
}

TEST(CommandLineTest, BadCallsShowTheUsageTextAndExitWithOne) {
  const Words cases[] = {
      {},
      {"IN", "OUT"},
      {"IN", "OUT", "CRIA", "INI=1", "FIM=2", "VER=3", "TAG=4", "CND=V1@X"},  // eight words
      {"IN", "OUT", "COPY"},
      {"IN", "OUT", "CRIAR"},
      {"IN", "OUT", ""},
      withOptions({"XYZ=1"}),
      withOptions({""}),
      withOptions({"IN=5"}),
      withOptions({"VER=1", "FIN=9"}),
      withOptions({"TAG=,10"}),
      withOptions({"TAG="}),
      withOptions({"TAG=X"}),
      withOptions({"\""}),          // a lone quote leaves an empty argument
      withOptions({"\"", "INI=5"}),  // joined: ` INI=5` without its first and last bytes
      // A path so long that its ".MST" name would no longer fit a text.
      {std::string(252, 'p'), "OUT", "CRIA"},
      {"IN", "d\\" + std::string(250, 'p'), "ANX"},
      // "--help" and "--version" count only as the one word of the call.
      {"--help", "IN"},
      {"IN", "--help"},
      {"--version", "OUT"},
      withOptions({"--help"}),
      withOptions({"--version"}),
      {"--HELP"},
      {"-h"},
      {"--vers"},
      {"-V"},
  };
  for (const Words& words : cases) {
    FakePlatform fake;
    fake.install();
    std::string call;
    for (const std::string& w : words) {
      call += '[';
      call += w.substr(0, 20);
      call += "] ";
    }
    try {
      parseCommandLine(words);
      ADD_FAILURE() << "no usage text for " << call;
    } catch (const ProgramExit& exit) {
      EXPECT_EQ(exit.code, 1) << call;
    }
    EXPECT_EQ(fake.console, kUsageText) << call;
    EXPECT_TRUE(fake.errors.empty()) << call;
  }
}

// Calls that would otherwise lose part of an option without a word, or make
// the hidden files ".MST" and ".XRF": the usage text, and one line naming
// what is wrong.
TEST(CommandLineTest, AnOverlongOptionOrAPathWithoutABaseNameIsNamedOnTheErrorStream) {
  const std::string condition241 = "CND=[V24]:['" + std::string(241, 'Z') + "']@:";  // 257 bytes
  const std::string condition255 = "CND=[V24]:['" + std::string(239, 'Z') + "']@:";  // 255 bytes
  const std::string head = "CND=[V24]:['ZZZZZZZZZZZZZZZZZZZZZZZZZZZZ...";
  struct Case {
    Words words;
    std::string error;
  };
  const Case cases[] = {
      {withOptions({condition241}),
       "trasbas: the option \"" + head + "\" is 257 bytes long, more than 255"},
      {withOptions({"VER=1", condition255 + "Z"}),
       "trasbas: the option \"" + head + "\" is 256 bytes long, more than 255"},
      {withOptions({"INI=" + std::string(300, '1')}),
       "trasbas: the option \"INI=111111111111111111111111111111111111...\" is 304 bytes long, "
       "more than 255"},
      // A quoted option joined from words that are short each.
      {withOptions({"\"CND=[V24]:['" + std::string(120, 'a'), std::string(120, 'b') + "']@:\""}),
       "trasbas: the option \"\"CND=[V24]:['aaaaaaaaaaaaaaaaaaaaaaaaaaa...\" is 259 bytes long, "
       "more than 255"},
      {{"IN", "", "CRIA"}, "trasbas: the output path \"\" is empty; it names no database"},
      {{"IN", "sub/", "CRIA"},
       "trasbas: the output path \"sub/\" ends in a directory separator; it names no database"},
      {{"IN", "sub\\", "ANX"},
       "trasbas: the output path \"sub\\\" ends in a directory separator; it names no database"},
      {{"", "OUT", "CRIA"}, "trasbas: the input path \"\" is empty; it names no database"},
      {{"data/", "OUT", "ANX"},
       "trasbas: the input path \"data/\" ends in a directory separator; it names no database"},
      // "." and ".." would give the hidden files "..MST" and "...MST".
      {{"IN", ".", "CRIA"},
       "trasbas: the output path \".\" ends in a directory, not a name; it names no database"},
      {{"IN", "sub\\..", "CRIA"},
       "trasbas: the output path \"sub\\..\" ends in a directory, not a name; it names no "
       "database"},
      {{"data/.", "OUT", "ANX"},
       "trasbas: the input path \"data/.\" ends in a directory, not a name; it names no database"},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.install();
    EXPECT_EQ(exitCodeOf([&] { parseCommandLine(c.words); }), 1) << c.error;
    EXPECT_EQ(fake.console, kUsageText) << c.error;
    EXPECT_EQ(fake.errors, std::vector<std::string>{c.error});
  }
  // At 255 bytes the option is taken whole.
  FakePlatform fake;
  fake.install();
  const RunSettings settings = parseCommandLine(withOptions({condition255}));
  EXPECT_EQ(settings.conditionFormat.length(), 255 - 4 - 2);  // without "CND=" and "@:"
  EXPECT_EQ(settings.wantedResult, Text(":"));
  EXPECT_TRUE(fake.errors.empty());
}

TEST(CommandLineTest, HelpAndVersionWriteTheirTextAndExitWithZero) {
  const struct Case {
    const char* word;
    std::string expected;
  } cases[] = {
      {"--help", kUsageText},
      {"--version", std::string("trasbas ") + TRASBAS_VERSION + "\n"},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.install();
    try {
      parseCommandLine({c.word});
      ADD_FAILURE() << "no exit for " << c.word;
    } catch (const ProgramExit& exit) {
      EXPECT_EQ(exit.code, 0) << c.word;
    }
    EXPECT_EQ(fake.console, c.expected) << c.word;
    EXPECT_TRUE(fake.errors.empty()) << c.word;
  }
}

TEST(CommandLineTest, LongestPathThatStillLeavesRoomForTheExtension) {
  FakePlatform fake;
  fake.install();
  const std::string path = "d:\\" + std::string(248, 'p');
  const RunSettings settings = parseCommandLine({path, "OUT", "CRIA"});
  EXPECT_EQ(settings.inputDirectory, Text("d:\\"));
  EXPECT_EQ(settings.inputBaseName.length(), 248);
}

TEST(CommandLineTest, SplitPath) {
  struct Case {
    const char* path;
    const char* directory;
    const char* baseName;
  } cases[] = {
      {"C:\\DATA\\CDS", "C:\\DATA\\", "CDS"},
      {"CDS", "", "CDS"},
      {"C:CDS", "", "C:CDS"},          // a drive without a backslash stays in the name
      {"C:\\DATA\\", "C:\\DATA\\", ""},
      {"\\", "\\", ""},
      {"\\\\srv\\a\\b", "\\\\srv\\a\\", "b"},
      {"data/in/cds", "", "data/in/cds"},  // only the backslash separates
      {"", "", ""},
  };
  for (const Case& c : cases) {
    const PathParts parts = splitPath(c.path);
    EXPECT_EQ(parts.directory, Text(c.directory)) << c.path;
    EXPECT_EQ(parts.baseName, Text(c.baseName)) << c.path;
  }
}

TEST(CommandLineTest, TagSelected) {
  FakePlatform fake;
  fake.install();
  struct Case {
    const char* tagOption;  // nullptr: no list
    int16_t tag;
    bool selected;
  } cases[] = {
      {nullptr, 1, true},       {nullptr, 0, true},      {nullptr, -5, true},
      {nullptr, 32767, true},   {"TAG=10,,20", 10, true}, {"TAG=10,,20", 20, true},
      {"TAG=10,,20", 0, true},  {"TAG=10,,20", 30, false}, {"TAG=10,,20", -1, false},
      // The tag is widened with its sign: -1 is not 65535.
      {"TAG=65535", -1, false}, {"TAG=-1", -1, true},    {"TAG=$FFFF", -1, false},
  };
  for (const Case& c : cases) {
    Words words = {"IN", "OUT", "ANX"};
    if (c.tagOption != nullptr) words.push_back(c.tagOption);
    const RunSettings settings = parseCommandLine(words);
    EXPECT_EQ(tagSelected(settings, c.tag), c.selected)
        << (c.tagOption ? c.tagOption : "no list") << " " << c.tag;
  }
}

}  // namespace
}  // namespace trasbas
