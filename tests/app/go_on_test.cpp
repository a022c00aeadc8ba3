// The command that goes on from a stopped run, as text: which options it
// carries, in what form, and how it names the program. That the shells read
// it back as the same words is the system test's (go_on_system_test.cpp).

#include "app/go_on.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake_platform.h"

namespace trasbas {
namespace {

using Words = std::vector<std::string>;

std::string commandFor(const Words& words, const std::string& program = "trasbas") {
  const GoOnCommand command = goOnCommand(parseCommandLine(words), program);
  return command.head + "7" + command.tail;
}

TEST(GoOnTest, CarriesTheOptionsThatStillMatterWithinFourWords) {
  FakePlatform fake;
  fake.install();
  struct Case {
    Words words;
    const char* command;
  };
  const Case cases[] = {
      {{"IN", "OUT", "CRIA", "VER=0"}, "trasbas IN OUT ANX INI=7 VER=0"},
      // INI= is the command's own; the given one goes wherever it stood.
      {{"IN", "OUT", "CRIA", "FIM=90", "INI=3", "VER=0"}, "trasbas IN OUT ANX INI=7 FIM=90 VER=0"},
      // A later option of the same keyword overrides an earlier one.
      {{"IN", "OUT", "CRIA", "TAG=10", "TAG=24", "FIM=90000", "CND=[V24]@A"},
       "trasbas IN OUT ANX INI=7 TAG=24 FIM=90000 'CND=[V24]@A'"},
      {{"IN", "OUT", "CRIA", "VER=5", "CND=[V1]@X", "VER=0", "CND=[V2]@Y"},
       "trasbas IN OUT ANX INI=7 VER=0 'CND=[V2]@Y'"},
      // No room for INI=: VER= goes, only then.
      {{"IN", "OUT", "CRIA", "VER=5", "FIM=9", "TAG=1", "CND=[V1]@X"},
       "trasbas IN OUT ANX INI=7 FIM=9 TAG=1 'CND=[V1]@X'"},
      {{"IN", "OUT", "CRIA", "VER=5", "FIM=9", "TAG=1"},
       "trasbas IN OUT ANX INI=7 VER=5 FIM=9 TAG=1"},
      // A quoted option of several words, when still too many: one word
      // that reads the same.
      {{"IN", "OUT", "CRIA", "\"TAG=1,", "2\"", "FIM=9", "CND=[V1]@X"},
       "trasbas IN OUT ANX INI=7 'TAG=1, 2' FIM=9 'CND=[V1]@X'"},
      {{"IN", "OUT", "CRIA", "\"cnd=[V1]:['A", "B']@:\"", "FIM=9", "TAG=1"},
       "trasbas IN OUT ANX INI=7 'cnd=[V1]:['\\''A B'\\'']@:' FIM=9 TAG=1"},
      // The dash options follow the mode word, where no quoted option can
      // take them for its words.
      {{"IN", "OUT", "CRIA", "--codepage=cp850", "\"CND=[V1]@X\""},
       "trasbas IN OUT ANX --codepage=cp850 INI=7 '\"CND=[V1]@X\"'"},
      // Room enough: the words as given.
      {{"IN", "OUT", "CRIA", "\"CND=[V1]:['a", "b']@:\"", "VER=0"},
       "trasbas IN OUT ANX INI=7 '\"CND=[V1]:['\\''a' 'b'\\'']@:\"' VER=0"},
  };
  for (const Case& c : cases) EXPECT_EQ(commandFor(c.words), c.command) << c.words[3];
}

TEST(GoOnTest, NamesTheProgramByThePathItWasRunBy) {
  FakePlatform fake;
  fake.install();
  struct Case {
    const char* program;
    const char* command;
  };
  const Case cases[] = {
      {"trasbas", "trasbas IN OUT ANX INI=7"},
      {"", "trasbas IN OUT ANX INI=7"},
      {"TRASBAS", "trasbas IN OUT ANX INI=7"},
      {"./build/trasbas", "./build/trasbas IN OUT ANX INI=7"},
      {"/usr/bin/trasbas", "/usr/bin/trasbas IN OUT ANX INI=7"},
      {"/opt/my tools/trasbas", "'/opt/my tools/trasbas' IN OUT ANX INI=7"},
      // Unquoted it would be an assignment.
      {"v=2/trasbas", "'v=2/trasbas' IN OUT ANX INI=7"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(commandFor({"IN", "OUT", "CRIA"}, c.program), c.command) << c.program;
  }
}

TEST(GoOnTest, WritesBytesThatATerminalActsOnAsOctalEscapes) {
  struct Case {
    std::string word;
    std::string shown;
  };
  const Case cases[] = {
      {"IN", "IN"},
      {"my in", "'my in'"},
      {"it's", "'it'\\''s'"},
      {"", "''"},
      // Letters of code page 850 (C cedilla, e acute) and an ESC.
      {"CND=['A\x80\x82O']@\x1b", "\"$(printf 'CND=[\\047A\\200\\202O\\047]@\\033')\""},
      // printf's own bytes, and bash's history mark, escaped too.
      {"a\tb\\%!", "\"$(printf 'a\\011b\\134\\045\\041')\""},
      // UTF-8 letters stay; a C1 control in UTF-8 (U+009B) does not.
      {"\xc3\xa7\xc2\x9b", "\"$(printf '\xc3\xa7\\302\\233')\""},
      {"DEL\x7f", "\"$(printf 'DEL\\177')\""},
  };
  for (const Case& c : cases) EXPECT_EQ(shellWord(c.word), c.shown) << c.shown;
}

// A command substitution drops the line ends that end its output: a word
// that ends with one makes the whole command a text for eval.
TEST(GoOnTest, AWordThatEndsWithALineEndMakesTheCommandATextForEval) {
  FakePlatform fake;
  fake.install();
  EXPECT_EQ(
      commandFor({"IN", "OUT", "CRIA", "CND=[V24]@\n", "VER=0"}, "./t x"),
      "eval \"$(printf '\\047./t x\\047 IN OUT ANX INI=7 \\047CND=[V24]@\\012\\047 VER=0')\"");
}

}  // namespace
}  // namespace trasbas
