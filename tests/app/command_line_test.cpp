#include "app/command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "tests/support/text_printer.h"
#include "tests/support/usage_text.h"

namespace trasbas {
namespace {

using Words = std::vector<std::string>;

using support::kUsageText;

// The settings on one line, so that a table row states all of them.
std::string describe(const RunSettings& s) {
  std::ostringstream out;
  out << (s.createMode ? "CRIA" : "ANX") << " ini=" << s.firstMfn << " fim=" << s.lastMfn
      << " ver=" << s.reportEvery << " tags=";
  for (int i = 0; i < s.tagCount; ++i)
    out << (i != 0 ? "," : "") << s.tagList[static_cast<size_t>(i)];
  out << " cnd=[" << s.conditionFormat.view() << "] ret=[" << s.wantedResult.view() << "] in=["
      << s.inputDirectory.view() << "|" << s.inputBaseName.view() << "] out=["
      << s.outputDirectory.view() << "|" << s.outputBaseName.view() << "] cp=["
      << (s.codePage ? s.codePage->name() : "") << "] keep=" << s.keepMfn << " map=[" << s.mfnMap
      << "] dash=[";
  for (const std::string& word : s.dashWords) out << word << ";";
  out << "]";
  return out.str();
}

Words withOptions(const Words& options) {
  Words words = {"IN", "OUT", "CRIA"};
  words.insert(words.end(), options.begin(), options.end());
  return words;
}

// The settings that a row of FillsTheSettings expects, in describe()'s
// form. Each member has its default, that of the call "IN OUT CRIA", so a
// row names only what differs from it.
struct Expected {
  const char* mode = "CRIA";
  int32_t ini = 1;
  int32_t fim = 21000000;
  int32_t ver = 1;
  std::string tags{};
  std::string cnd{};
  std::string ret{};
  std::string in = "|IN";
  std::string out = "|OUT";
  std::string codePage{};
  bool keep = false;
  std::string map{};
  std::string dash{};  // the dash words for the command that goes on, each ended by ";"
};

std::string describe(const Expected& e) {
  std::ostringstream out;
  out << e.mode << " ini=" << e.ini << " fim=" << e.fim << " ver=" << e.ver << " tags=" << e.tags
      << " cnd=[" << e.cnd << "] ret=[" << e.ret << "] in=[" << e.in << "] out=[" << e.out
      << "] cp=[" << e.codePage << "] keep=" << e.keep << " map=[" << e.map << "] dash=[" << e.dash
      << "]";
  return out.str();
}

TEST(CommandLineTest, FillsTheSettings) {
  struct Case {
    Words words;
    Expected expected;
  } cases[] = {
      {{"IN", "OUT", "CRIA"}, {}},
      {{"IN", "OUT", "cria"}, {}},
      {{"IN", "OUT", "Anx"}, {.mode = "ANX"}},
      {{"c:\\Data\\In", "d:Out", "ANX"}, {.mode = "ANX", .in = "c:\\Data\\|In", .out = "|d:Out"}},
      // Numbers: any case, the fourth byte skipped, "$" hex, bad numbers 0.
      {withOptions({"ini=50"}), {.ini = 50}},
      {withOptions({"INI=$10"}), {.ini = 16}},
      {withOptions({"INI=-3"}), {.ini = -3}},
      {withOptions({"INI:5"}), {.ini = 5}},
      {withOptions({"FIM=0"}), {.fim = 0}},
      {withOptions({"VER=-20"}), {.ver = -20}},
      {withOptions({"\"INI= 7\""}), {.ini = 7}},
      {withOptions({"fim=$ff"}), {.fim = 255}},
      {withOptions({"INI=2147483647"}), {.ini = 2147483647}},
      {withOptions({"VER=10", "fim=200", "INI=7", "INI=9"}), {.ini = 9, .fim = 200, .ver = 10}},
      // FIM of 0 or below is the input's last, whatever INI is; so is no FIM.
      {withOptions({"INI=500", "FIM=0"}), {.ini = 500, .fim = 0}},
      {withOptions({"INI=500", "FIM=-1"}), {.ini = 500, .fim = -1}},
      {withOptions({"INI=30000000"}), {.ini = 30000000}},
      {withOptions({"INI=7", "FIM=7"}), {.ini = 7, .fim = 7}},
      // Tag lists.
      {withOptions({"TAG=10,20,30"}), {.tags = "10,20,30"}},
      // Any one byte that cannot continue a number separates, but a letter.
      {withOptions({"TAG=10 20"}), {.tags = "10,20"}},
      {withOptions({"TAG=10.20/30"}), {.tags = "10,20,30"}},
      {withOptions({"TAG=10,0,20"}), {.tags = "10,0,20"}},
      {withOptions({"TAG=10,"}), {.tags = "10"}},
      {withOptions({"TAG=10;20"}), {.tags = "10,20"}},
      {withOptions({"\"TAG=10, 20\""}), {.tags = "10,20"}},
      {withOptions({"TAG=1,2,3,4,5,6,7,8,9,10,"}), {.tags = "1,2,3,4,5,6,7,8,9,10"}},
      {withOptions({"TAG=2147483647,-2147483648"}), {.tags = "2147483647,-2147483648"}},
      {withOptions({"TAG=1,2,3", "TAG=7"}), {.tags = "7"}},
      {withOptions({"TAG=$1A,-4"}), {.tags = "26,-4"}},
      // Conditions: the format cannot hold "@"; the wanted result may be empty.
      {withOptions({"CND=[v10]@abc"}), {.cnd = "[V10]", .ret = "ABC"}},
      {withOptions({"CND=[V10]@"}), {.cnd = "[V10]"}},
      {withOptions({"CND:[V10]=[T0]@#"}), {.cnd = "[V10]=[T0]", .ret = "#"}},
      {withOptions({"CND=['A']@B@C"}), {.cnd = "['A']", .ret = "B@C"}},
      {withOptions({"\"CND=['V1", "x']@Y\"", "VER=4"}), {.ver = 4, .cnd = "['V1 x']", .ret = "Y"}},
      // Quoted arguments: the following words keep their case and are joined
      // with one blank; the first and last bytes are removed.
      {withOptions({"\"cnd=[v10]:['Aa", "bB']@:\""}), {.cnd = "[V10]:['AA bB']", .ret = ":"}},
      {withOptions({"INI=2", "\"VER=5\""}), {.ini = 2, .ver = 5}},
      // Without a closing quote the joining runs to the last word.
      {withOptions({"\"TAG=4", "5"}), {.tags = "4"}},
      // Dash options stand anywhere and are not among the four options.
      {{"--codepage=CP850", "IN", "OUT", "CRIA"},
       {.codePage = "CP850", .dash = "--codepage=CP850;"}},
      {{"IN", "--codepage=iso-8859-1", "OUT", "ANX", "INI=2", "FIM=3", "VER=4", "TAG=5"},
       {.mode = "ANX",
        .ini = 2,
        .fim = 3,
        .ver = 4,
        .tags = "5",
        .codePage = "iso-8859-1",
        .dash = "--codepage=iso-8859-1;"}},
      {withOptions({"VER=2", "--codepage=UTF-8"}),
       {.ver = 2, .codePage = "UTF-8", .dash = "--codepage=UTF-8;"}},
      // Within a quoted option a word is the option's, whatever it begins with.
      {withOptions({"\"CND=[V1]:['a", "--codepage=CP850']@:\""}),
       {.cnd = "[V1]:['A --codepage=CP850']", .ret = ":"}},
      {withOptions({"\"CND=[V1]:['a", "b']@:\"", "--codepage=CP437"}),
       {.cnd = "[V1]:['A b']", .ret = ":", .codePage = "CP437", .dash = "--codepage=CP437;"}},
      {{"IN", "OUT", "--keep-mfn", "ANX", "INI=1", "FIM=2", "VER=3", "TAG=4", "--mfn-map=a b.map"},
       {.mode = "ANX",
        .fim = 2,
        .ver = 3,
        .tags = "4",
        .keep = true,
        .map = "a b.map",
        .dash = "--keep-mfn;--mfn-map=a b.map;"}},
      {withOptions({"--mfn-map=maps\\in.map"}),
       {.map = "maps\\in.map", .dash = "--mfn-map=maps\\in.map;"}},
  };
  FakePlatform fake;
  fake.install();
  for (const Case& c : cases) {
    std::string call;
    for (const std::string& w : c.words) call += w + " ";
    EXPECT_EQ(describe(parseCommandLine(c.words)), describe(c.expected)) << call;
  }
  EXPECT_EQ(fake.console, "");
}

// Every bad call: the one line on the error stream that names the word
// and what is wrong, the banner and the usage text, exit code 1.
TEST(CommandLineTest, BadCallsNameTheirFaultAndShowTheUsageText) {
  struct Case {
    Words words;
    std::string error;  // without the leading "trasbas: "
  };
  const std::string tooFew = ", too few: an input, an output and CRIA or ANX are needed";
  const std::string unknown = "\" is none of INI=, FIM=, VER=, TAG=, CND=";
  const std::string dash = "--codepage=NAME, --keep-mfn, --mfn-map=FILE";
  const std::string iconvList = " (iconv -l lists those it knows)";
  const Case cases[] = {
      {{}, "0 words" + tooFew},
      {{"IN"}, "1 word" + tooFew},
      {{"IN", "OUT"}, "2 words" + tooFew},
      {{"IN", "OUT", "CRIA", "INI=1", "FIM=2", "VER=3", "TAG=4", "CND=V1@X"},
       "8 words, too many: at most four options follow CRIA or ANX"},
      {{"IN", "OUT", "COPY"}, "the mode word \"COPY\" is neither CRIA nor ANX"},
      {{"IN", "OUT", "criar"}, "the mode word \"criar\" is neither CRIA nor ANX"},
      {{"IN", "OUT", ""}, "the mode word \"\" is neither CRIA nor ANX"},
      {withOptions({"XYZ=1"}), "the option \"XYZ=1" + unknown},
      {withOptions({""}), "the option \"" + unknown},
      {withOptions({"IN=5"}), "the option \"IN=5" + unknown},
      {withOptions({"VER=1", "FIN=9"}), "the option \"FIN=9" + unknown},
      {withOptions({"\""}), "the option \"\"" + unknown},  // a lone quote leaves nothing
      {withOptions({"\"", "INI=5"}), "the option \"\" INI=5" + unknown},  // ` INI=5` cut to INI=
      // Numbers that do not convert, which would read as 0 (then 1 or the
      // last MFN).
      {withOptions({"INI=l01"}), "the option \"INI=l01\": \"l01\" is not a number"},
      {withOptions({"INI=5x"}), "the option \"INI=5x\": \"5x\" is not a number"},
      {withOptions({"INI=1e2"}), "the option \"INI=1e2\": \"1e2\" is not a number"},
      {withOptions({"INI=7 "}), "the option \"INI=7 \": \"7 \" is not a number"},
      {withOptions({"INI=99999999999"}),
       "the option \"INI=99999999999\": \"99999999999\" does not fit in 32 bits"},
      {withOptions({"INI=2147483648"}),
       "the option \"INI=2147483648\": \"2147483648\" does not fit in 32 bits"},
      {withOptions({"FIM=$123456789"}),
       "the option \"FIM=$123456789\": \"$123456789\" does not fit in 32 bits"},
      {withOptions({"FIM=x1"}), "the option \"FIM=x1\": \"x1\" is not a number"},
      {withOptions({"FIM=-"}), "the option \"FIM=-\": \"-\" is not a number"},
      {withOptions({"VER=x"}), "the option \"VER=x\": \"x\" is not a number"},
      {withOptions({"VER="}), "the option \"VER=\": the number is missing"},
      {withOptions({"INI"}), "the option \"INI\": the number is missing"},
      {withOptions({"\"INI=5\"", "VER=2"}),
       "the option \"\"INI=5\" VER=2\": \"5\" VER=\" is not a number"},
      // A range that holds nothing: a first MFN above a last one of 1 or more.
      {withOptions({"INI=500", "FIM=50"}),
       "the option \"INI=500\" is above \"FIM=50\": the range holds no MFN"},
      {withOptions({"fim=5", "ini=$20"}),
       "the option \"ini=$20\" is above \"fim=5\": the range holds no MFN"},
      {withOptions({"INI=1", "FIM=9", "INI=10"}),
       "the option \"INI=10\" is above \"FIM=9\": the range holds no MFN"},
      // Tag lists: a tag missing, not a number, or an eleventh.
      {withOptions({"TAG=10,,20"}), "the option \"TAG=10,,20\": tag 2 is missing before \",\""},
      // A letter is no separator: "1O" with the letter O is not tag 1.
      {withOptions({"TAG=1O"}), "the option \"TAG=1O\": tag 1 \"1O\" is not a number"},
      {withOptions({"TAG=24,7O"}), "the option \"TAG=24,7O\": tag 2 \"7O\" is not a number"},
      {withOptions({"TAG=10X20"}), "the option \"TAG=10X20\": tag 1 \"10X20\" is not a number"},
      {withOptions({"TAG=$1G,5"}), "the option \"TAG=$1G,5\": tag 1 \"$1G\" is not a number"},
      {withOptions({"TAG=10,X,20"}), "the option \"TAG=10,X,20\": tag 2 \"X\" is not a number"},
      {withOptions({"TAG=10,,"}), "the option \"TAG=10,,\": tag 2 is missing before \",\""},
      {withOptions({"TAG=,10"}), "the option \"TAG=,10\": tag 1 is missing before \",\""},
      {withOptions({"tag=x"}), "the option \"tag=x\": tag 1 \"x\" is not a number"},
      {withOptions({"\"TAG=10, \""}), "the option \"\"TAG=10, \"\": tag 2 is missing at the end"},
      {withOptions({"TAG="}), "the option \"TAG=\": the tag list is empty"},
      {withOptions({"TAG=10,$,20"}), "the option \"TAG=10,$,20\": tag 2 \"$\" is not a number"},
      {withOptions({"TAG=10,-"}), "the option \"TAG=10,-\": tag 2 \"-\" is not a number"},
      {withOptions({"TAG=99999999999,5"}),
       "the option \"TAG=99999999999,5\": tag 1 \"99999999999\" does not fit in 32 bits"},
      {withOptions({"TAG=5,2147483648"}),
       "the option \"TAG=5,2147483648\": tag 2 \"2147483648\" does not fit in 32 bits"},
      {withOptions({"TAG=$FFFFFFFFF;1"}),
       "the option \"TAG=$FFFFFFFFF;1\": tag 1 \"$FFFFFFFFF\" does not fit in 32 bits"},
      {withOptions({"TAG=1,2,3,4,5,6,7,8,9,10,11"}),
       "the option \"TAG=1,2,3,4,5,6,7,8,9,10,11\": more than 10 tags"},
      {withOptions({"TAG=1,2,3,4,5,6,7,8,9,10,,"}),
       "the option \"TAG=1,2,3,4,5,6,7,8,9,10,,\": more than 10 tags"},
      // A condition without "@" would have no format and copy every record.
      {withOptions({"CND=[V69]:['x']"}),
       "the option \"CND=[V69]:['x']\": no \"@\" before the wanted result"},
      {withOptions({"\"CND=V1", "x\"", "VER=4"}),
       "the option \"\"CND=V1 x\"\": no \"@\" before the wanted result"},
      // A condition that cannot be read, quoted as typed (the table of every
      // fault is the condition's own).
      {withOptions({"CND=[v24]:[delta]@:"}),
       "the condition \"[v24]:[delta]\": item \"delta\" is not V, O, T or a quoted text"},
      {withOptions({"CND@X"}), "the condition \"\": it is empty"},
      {withOptions({"CND=V10@"}), "the condition \"V10\": it does not begin with \"[\""},
      {withOptions({"\"CND=['Smith,", "John']@Smi\""}),
       "the condition \"['Smith, John']\": the literal \"'Smith\" has no closing quote; a "
       "literal cannot hold the separator \",\""},
      // An "@" in a literal ends the condition there.
      {withOptions({"CND=[V24]:['x@y.org']@:"}),
       "the condition \"[V24]:['x\": the format \"['x\" has no closing \"]\"; the condition "
       "ends at the first \"@\", which a literal cannot hold"},
      {withOptions({"CND=['@']@"}),
       "the condition \"['\": the format \"['\" has no closing \"]\"; the condition ends at "
       "the first \"@\", which a literal cannot hold"},
      {withOptions({"CND=[v10]@abcd"}),
       "the wanted result \"abcd\" of the condition \"[v10]\" is 4 bytes long, more than 3"},
      {withOptions({"CND=[V10]=[T3]@x"}),
       "the wanted result \"x\" of the condition \"[V10]=[T3]\" is none of = # < > :, the "
       "verdicts of a comparison"},
      // The opening word of a quoted option takes the next one even when it
      // ends with a quote, a dash option too.
      {withOptions({"\"CND=[V1]@x\"", "--codepage=CP437"}),
       "the wanted result \"x\" --codepage=CP43\" of the condition \"[V1]\" is 18 bytes long, "
       "more than 3"},
      // A path so long that its ".MST" name would no longer fit a text.
      {{std::string(252, 'p'), "OUT", "CRIA"},
       "the input path \"" + std::string(40, 'p') + "...\" is 252 bytes long, more than 251"},
      {{"IN", "d\\" + std::string(254, 'p'), "ANX"},
       "the output path \"d\\" + std::string(38, 'p') + "...\" is 256 bytes long, more than 251"},
      // "--help" and "--version" count only as the one word of the call.
      {{"--help", "IN"}, "the option \"--help\" stands alone: trasbas --help"},
      {{"IN", "--help"}, "the option \"--help\" stands alone: trasbas --help"},
      {{"--version", "OUT"}, "the option \"--version\" stands alone: trasbas --version"},
      {withOptions({"--help"}), "the option \"--help\" stands alone: trasbas --help"},
      {withOptions({"--version=1"}), "the option \"--version=1\" stands alone: trasbas --version"},
      {withOptions({"-h"}), "the option \"-h" + unknown},
      {{"--HELP"}, "\"--HELP\" is none of --help, -h, --version, -V"},
      {{"--vers"}, "\"--vers\" is none of --help, -h, --version, -V"},
      {{"-v"}, "\"-v\" is none of --help, -h, --version, -V"},
      // Dash options: unknown, given twice, without their value or with a bad one.
      {withOptions({"--code-page=CP850"}), "the option \"--code-page=CP850\" is none of " + dash},
      {{"IN", "--", "OUT", "CRIA"}, "the option \"--\" is none of " + dash},
      {withOptions({"--codepage=CP850", "--codepage=CP437"}),
       "the option \"--codepage=CP437\": --codepage is given twice"},
      {withOptions({"--codepage"}),
       "the option \"--codepage\": the value is missing: --codepage=NAME"},
      {withOptions({"--codepage="}),
       "the option \"--codepage=\": the value is missing: --codepage=NAME"},
      {withOptions({"--codepage=CP999999"}),
       "the option \"--codepage=CP999999\": iconv knows no code page \"CP999999\"" + iconvList},
      {withOptions({"--codepage=CP850//TRANSLIT"}),
       "the option \"--codepage=CP850//TRANSLIT\": iconv knows no code page "
       "\"CP850//TRANSLIT\"" +
           iconvList},
      {withOptions({"--keep-mfn", "--keep-mfn"}),
       "the option \"--keep-mfn\": --keep-mfn is given twice"},
      {withOptions({"--keep-mfn=yes"}), "the option \"--keep-mfn=yes\" takes no value"},
      {withOptions({"--mfn-map=a.map", "--mfn-map=b.map"}),
       "the option \"--mfn-map=b.map\": --mfn-map is given twice"},
      {withOptions({"--mfn-map"}),
       "the option \"--mfn-map\": the value is missing: --mfn-map=FILE"},
      {withOptions({"--mfn-map=maps/"}),
       "the option \"--mfn-map=maps/\": \"maps/\" names a folder, not a file"},
      {withOptions({"--mfn-map=maps\\.."}),
       "the option \"--mfn-map=maps\\..\": \"maps\\..\" names a folder, not a file"},
      {{"--codepage=CP850"}, "0 words" + tooFew},
      {{"IN", "OUT", "--codepage=CP850"}, "2 words" + tooFew},
      {{"IN", "OUT", "CRIA", "--help"}, "the option \"--help\" stands alone: trasbas --help"},
      {{"--version", "IN", "OUT", "CRIA"},
       "the option \"--version\" stands alone: trasbas --version"},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.install();
    std::string call;
    for (const std::string& w : c.words) {
      call += '[';
      call += w.substr(0, 20);
      call += "] ";
    }
    EXPECT_EQ(exitCodeOf([&] { parseCommandLine(c.words); }), 1) << call;
    EXPECT_EQ(fake.console, kUsageText) << call;
    EXPECT_EQ(fake.errors, std::vector<std::string>{"trasbas: " + c.error}) << call;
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

// TRASBAS_CODEPAGE names the code page when --codepage does not; the
// command that goes on names it itself. An empty value names none.
TEST(CommandLineTest, TheEnvironmentNamesTheCodePageUnlessTheOptionDoes) {
  struct Case {
    const char* variable;  // nullptr: not set
    Words words;
    std::string codePage;
    std::vector<std::string> dashWords;
  } cases[] = {
      {nullptr, withOptions({}), "", {}},
      {"", withOptions({}), "", {}},
      {"CP850", withOptions({}), "CP850", {"--codepage=CP850"}},
      {"CP850", withOptions({"--codepage=UTF-8"}), "UTF-8", {"--codepage=UTF-8"}},
      // The option wins over a variable that names no code page.
      {"nonsense", withOptions({"--codepage=latin1"}), "latin1", {"--codepage=latin1"}},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.install();
    if (c.variable != nullptr) fake.environment[kCodePageVariable] = c.variable;
    const RunSettings settings = parseCommandLine(c.words);
    EXPECT_EQ(settings.codePage ? settings.codePage->name() : "", c.codePage)
        << (c.variable != nullptr ? c.variable : "unset");
    EXPECT_EQ(settings.dashWords, c.dashWords);
    EXPECT_TRUE(fake.errors.empty());
  }
  FakePlatform fake;
  fake.install();
  fake.environment[kCodePageVariable] = "CP-NONE";
  EXPECT_EQ(exitCodeOf([&] { parseCommandLine(withOptions({})); }), 1);
  EXPECT_EQ(fake.console, kUsageText);
  EXPECT_EQ(fake.errors, std::vector<std::string>{
                             "trasbas: the environment variable TRASBAS_CODEPAGE=\"CP-NONE\": "
                             "iconv knows no code page \"CP-NONE\" (iconv -l lists those it "
                             "knows)"});
}

// With a code page, the condition's texts and the wanted result are in its
// bytes, converted from the locale's character set; a character that it
// lacks, and a text that it makes too long, are bad calls.
TEST(CommandLineTest, TheCodePageConvertsTheConditionAndTheWantedResult) {
  struct Case {
    const char* charset;
    Words words;
    std::string condition;
    std::string wanted;
  } cases[] = {
      {"UTF-8", withOptions({"--codepage=CP850", "CND=[V24]:['récent']@:"}),
       "[V24]:['R\x82"
       "CENT']",
       ":"},
      {"UTF-8", withOptions({"--codepage=CP850", "CND=[O26]@été"}), "[O26]", "\x82T\x82"},
      {"ISO-8859-1",
       withOptions({"--codepage=CP850",
                    "CND=[V24]:['r\xE9"
                    "cent']@:"}),
       "[V24]:['R\x82"
       "CENT']",
       ":"},
      {"UTF-8", withOptions({"--codepage=UTF-8", "CND=[V5]=['Честно']@="}), "[V5]=['Честно']", "="},
      // A character's bytes may hold "^" and "[", as those of タワー do in
      // code page 932: a literal holds them.
      {"UTF-8", withOptions({"--codepage=CP932", "CND=[V24]:['タワー']@:"}),
       "[V24]:['\x83^\x83\x8F\x81[']", ":"},
      // Without a code page the bytes stay as typed.
      {"UTF-8", withOptions({"CND=[V24]:['récent']@:"}), "[V24]:['RéCENT']", ":"},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.install();
    fake.charset = c.charset;
    const RunSettings settings = parseCommandLine(c.words);
    EXPECT_EQ(settings.conditionFormat, Text(c.condition)) << c.words.back();
    EXPECT_EQ(settings.wantedResult, Text(c.wanted)) << c.words.back();
    EXPECT_TRUE(fake.errors.empty());
  }

  // 250 bytes as typed in Latin-1, 256 in UTF-8.
  const std::string long250 = std::string(240, 'a') + std::string(6, '\xE9');
  const struct Bad {
    const char* charset;
    Words words;
    std::string error;
  } bad[] = {
      {"UTF-8", withOptions({"--codepage=CP850", "CND=[V24]:['10 €']@:"}),
       "the condition \"[V24]:['10 €']\": the character \"€\" is not in code page CP850"},
      {"UTF-8", withOptions({"--codepage=CP850", "CND=[V24]@€"}),
       "the wanted result \"€\": the character \"€\" is not in code page CP850"},
      // In code page 932 ゾ is the bytes 0x83 and "]", which would end the
      // format inside the literal.
      {"UTF-8", withOptions({"--codepage=CP932", "CND=[V24]:['ゾーン']@:"}),
       "the condition \"[V24]:['ゾーン']\": the character \"ゾ\" is in code page CP932 bytes "
       "that hold \"]\", which a literal cannot hold"},
      {"UTF-8",
       withOptions({"--codepage=CP850",
                    "CND=[V24]:['r\x82"
                    "cent']@:"}),
       "the condition \"[V24]:['r\\x82cent']\": it is not text in the terminal's character set "
       "UTF-8 (the locale that LC_ALL, LC_CTYPE or LANG names)"},
      // Three characters of the code page, five bytes as typed.
      {"UTF-8", withOptions({"CND=[O26]@été"}),
       "the wanted result \"été\" of the condition \"[O26]\" is 5 bytes long, more than 3"},
      {"UTF-8", withOptions({"--codepage=CP850", "CND=[O26]@étés"}),
       "the wanted result \"étés\" of the condition \"[O26]\" is 4 bytes long, more than 3"},
      {"ISO-8859-1", withOptions({"--codepage=UTF-8", "CND=['" + long250 + "']@"}),
       "the condition \"['" + long250 + "']\" is 256 bytes long in code page UTF-8, more than 255"},
  };
  for (const Bad& b : bad) {
    FakePlatform fake;
    fake.install();
    fake.charset = b.charset;
    EXPECT_EQ(exitCodeOf([&] { parseCommandLine(b.words); }), 1) << b.error;
    EXPECT_EQ(fake.console, kUsageText);
    EXPECT_EQ(fake.errors, std::vector<std::string>{"trasbas: " + b.error});
  }
}

TEST(CommandLineTest, HelpAndVersionWriteTheirTextAndExitWithZero) {
  const std::string version = std::string("trasbas ") + TRASBAS_VERSION + "\n";
  const struct Case {
    const char* word;
    bool help;
  } cases[] = {{"--help", true}, {"-h", true}, {"--version", false}, {"-V", false}};
  std::string helpText;
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.install();
    EXPECT_EQ(exitCodeOf([&] { parseCommandLine({c.word}); }), 0) << c.word;
    EXPECT_TRUE(fake.errors.empty()) << c.word;
    if (!c.help) {
      EXPECT_EQ(fake.console, version) << c.word;
      continue;
    }
    // The usage text as a bad call shows it, then the summary.
    EXPECT_EQ(fake.console.substr(0, std::string(kUsageText).size()), kUsageText) << c.word;
    EXPECT_TRUE(fake.console.ends_with("\nSee trasbas(1).\n")) << fake.console;
    if (helpText.empty()) helpText = fake.console;
    EXPECT_EQ(fake.console, helpText) << c.word << " writes what --help writes";
  }
  // Each line fits the 80 columns of the screen.
  std::istringstream lines(helpText);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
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
      {"C:CDS", "", "C:CDS"},  // a drive without a backslash stays in the name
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
      {nullptr, 1, true},
      {nullptr, 0, true},
      {nullptr, -5, true},
      {nullptr, 32767, true},
      {"TAG=10,0,20", 10, true},
      {"TAG=10,0,20", 20, true},
      {"TAG=10,0,20", 0, true},
      {"TAG=10,0,20", 30, false},
      {"TAG=10,0,20", -1, false},
      // The tag is widened with its sign: -1 is not 65535.
      {"TAG=65535", -1, false},
      {"TAG=-1", -1, true},
      {"TAG=$FFFF", -1, false},
  };
  for (const Case& c : cases) {
    Words words = {"IN", "OUT", "ANX"};
    if (c.tagOption != nullptr) words.push_back(c.tagOption);
    const RunSettings settings = parseCommandLine(words);
    EXPECT_EQ(tagSelected(settings, c.tag), c.selected)
        << (c.tagOption != nullptr ? c.tagOption : "no list") << " " << c.tag;
  }
}

}  // namespace
}  // namespace trasbas
