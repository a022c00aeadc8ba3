#include "select/condition.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/database.h"
#include "engine/read.h"
#include "platform/text_ops.h"
#include "tests/support/db_builder.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/text_printer.h"

namespace trasbas {
namespace {

using support::CraftedRecord;
using support::DbBuilder;

// MFN 1: field 10 twice (ABC, XY), field 20 of 300 bytes, field 30 once.
// MFN 2: field 10 once (ABD).
class ConditionTest : public support::EngineTest {
 protected:
  ConditionTest() {
    DbBuilder built;
    built.appendRecord(CraftedRecord{1, {{10, "ABC"}, {20, long300}, {10, "XY"}, {30, "ab"}}});
    built.appendRecord(CraftedRecord{2, {{10, "ABD"}}});
    built.install(fake, "DB");
    db = Database::openDatabase("", "DB", FileAccess::kReadOnly);
    db->readRecord(1, record);
  }

  // The result for the record read, the condition taken apart once.
  Text evaluateCondition(const Text& condition, char separator) const {
    return Condition(condition, separator).evaluate(record);
  }
  // The separator of the copy run.
  Text evaluate(const Text& condition) const { return evaluateCondition(condition, ','); }

  std::unique_ptr<Database> db;
  Record record;

  const std::string long300 = std::string(150, 'a') + std::string(150, 'b');
};

TEST_F(ConditionTest, OneFormatGivesItsText) {
  struct Case {
    const char* condition;
    Text expected;
  } cases[] = {
      {"[V10]", "ABC%XY"},
      {"[O10]", "ABC"},
      {"[V10,'-',O10]", "ABC%XY-ABC"},
      {"[V99]", ""},
      {"[O99]", ""},
      {"['abc']", "abc"},
      {"[v10,o30]", "ABC%XYab"},  // the kind in either case
      {"[T5,O30]", "ab"},         // a length item gives no text
      {"[]", ""},
      {"[ ]", ""},
      {"[ O10,O30 ]", "ABCab"},  // blanks at either end of the format are not its items'
      {"['ab' ]", "ab"},
      {"[V 10]", "ABC%XY"},  // the number as an option's: leading blanks, a sign, "$" hex
      {"[O$A,o+30]", "ABCab"},
      {"['']", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(evaluate(c.condition), c.expected) << c.condition;
  }
}

TEST_F(ConditionTest, TwoFormatsGiveAVerdict) {
  struct Case {
    const char* condition;
    char verdict;
  } cases[] = {
      {"[V10]=['ABC%XY']", '='},
      {"[O10]=['abc']", '='},  // compared after upper-casing
      // Lower-case field data against an upper-case literal, as the command
      // line gives every condition: both sides are upper-cased.
      {"[O30]=['AB']", '='},
      {"[O30]:['B']", ':'},
      {"[V10,O30]:['XYA']", ':'},
      {"['AB']=[O30]", '='},
      {"[O10]#['ABD']", '#'},
      {"[O10]#['ABC']", '='},
      {"[O10]<['ABD']", '<'},
      {"[O10]>['ABD']", '<'},  // the order, not the truth of the operator
      {"[O10]<['ABC']", '<'},  // equal texts
      {"[O10]<['AB']", '>'},   // a proper prefix is the smaller
      {"[V10]:['C%X']", ':'},
      {"[V10]:['Z']", '#'},
      {"[V10]:[V99]", '#'},  // an empty second text never occurs
      {"[V10]=[T6]", '='},   // length of ABC%XY
      {"[V10]=[T3]", '>'},
      {"[T9]=[V10]", '<'},
      {"[V10]:[T6]", '='},     // the operator is ignored in a length test
      {"[V10]=[T0]", '#'},     // T0 asks for no length test
      {"[V10]=[T-1]", '#'},    // nor does T-1
      {"[V10]=[T3,T6]", '='},  // the last T item counts
      {"[O10]=[]", '#'},       // an empty format: a record without the field
      {"[O99]=[]", '='},
      {"[V10]#[T-32768]", '>'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(evaluate(c.condition), Text::ofChar(c.verdict)) << c.condition;
  }
}

TEST_F(ConditionTest, TextsAreCutAt255BytesAndAFormatHoldsTwentyItems) {
  EXPECT_EQ(evaluate("[O20]").length(), 255);
  EXPECT_EQ(evaluate("[O20]").view(), std::string_view(long300).substr(0, 255));
  EXPECT_EQ(evaluate("[O10,O20]").view(), "ABC" + long300.substr(0, 252));
  EXPECT_EQ(evaluate("[O20]=[T255]"), Text("="));

  std::string items;
  std::string letters;
  for (char c = 'a'; c < 'a' + kMaxFormatItems; ++c) {
    items += std::string(items.empty() ? "" : ",") + "'" + c + "'";
    letters += c;
  }
  EXPECT_EQ(evaluate(Text("[" + items + "]")), Text(letters));
  EXPECT_EQ(evaluate(Text("[O30]=[" + items + "]")), Text("#"));
}

// The separator is the one the condition is taken apart with; a condition
// kept for a run gives each record its own result.
TEST_F(ConditionTest, TheSeparatorIsTheConditionsOwn) {
  EXPECT_EQ(evaluate("[O10,O30]"), Text("ABCab"));
  EXPECT_EQ(evaluateCondition("[O10;O30]", ';'), Text("ABCab"));
  const Condition kept("[O10;O30]", ';');
  EXPECT_EQ(kept.evaluate(record), Text("ABCab"));
  db->readRecord(2, record);
  EXPECT_EQ(kept.evaluate(record), Text("ABD"));
  db->readRecord(1, record);
  EXPECT_EQ(kept.evaluate(record), Text("ABCab"));
}

// With a code page, comparisons upper-case its letters: the é of code page
// 850 (0x82) is the É (0x90) of the condition, as a to z are A to Z.
TEST_F(ConditionTest, ComparisonsUpperCaseTheCodePagesLetters) {
  DbBuilder built;
  built.appendRecord(CraftedRecord{1,
                                   {{10,
                                     "r\x82"
                                     "cent"},
                                    {20, "\xc3\xa9t\xc3\xa9"}}});
  built.install(fake, "CP");
  const auto cp = Database::openDatabase("", "CP", FileAccess::kReadOnly);
  Record read;
  cp->readRecord(1, read);
  const struct Case {
    const char* condition;
    const char* page;  // nullptr: none
    char verdict;
  } cases[] = {
      {"[O10]:['R\x90"
       "CENT']",
       "CP850", ':'},
      {"[O10]:['R\x90"
       "CENT']",
       nullptr, '#'},
      {"[O10]=['r\x82"
       "cent']",
       nullptr, '='},
      {"[O10]>['R\x90']", "CP850", '>'},
      {"[O20]=['\xc3\x89T\xc3\x89']", "UTF-8", '='},
      {"[O20]=['\xc3\x89T\xc3\x89']", "ISO-8859-1", '#'},  // its é is two other letters
      {"[O20]=['\xc3\xa9T\xc3\xa9']", nullptr, '='},
  };
  for (const Case& c : cases) {
    std::optional<CodePage> page;
    if (c.page != nullptr) page = CodePage::named(c.page);
    const Condition condition(Text(c.condition), ',', page);
    EXPECT_EQ(condition.evaluate(read), Text::ofChar(c.verdict))
        << c.condition << " " << (c.page != nullptr ? c.page : "none");
  }
}

// V26^c and O26^c take subfield c: the bytes after "^c" (the code in
// either case) up to the next "^" or the field's end; V of each
// occurrence, joined by "%", O of the first.
TEST_F(ConditionTest, SubfieldsOfTheOccurrences) {
  DbBuilder built;
  built.appendRecord(CraftedRecord{1,
                                   {{26, "^aParis^bUnesco^c-1965"},
                                    {30, "no subfields"},
                                    {26, "^C1970^dx^c1971"},
                                    {26, "^1one^c"},
                                    {40, "^a" + long300}}});
  built.install(fake, "SUB");
  const auto sub = Database::openDatabase("", "SUB", FileAccess::kReadOnly);
  Record read;
  sub->readRecord(1, read);
  const struct Case {
    const char* condition;
    std::string expected;
  } cases[] = {
      {"[V26^c]", "-1965%1970%"},  // the first ^c of each; the last one's is empty
      {"[V26^C]", "-1965%1970%"},
      {"[O26^c]", "-1965"},
      {"[V26^a]", "Paris%%"},
      {"[V26^d]", "%x%"},
      {"[V26^1]", "%%one"},
      {"[V26^z]", "%%"},
      {"[O30^a]", ""},
      {"[V99^a]", ""},
      {"[O99^a]", ""},
      {"[O40^a]", long300.substr(0, 255)},
      {"[O26^b,'/',O26^a]", "Unesco/Paris"},
      {"[O26^b]=['UNESCO']", "="},
      {"[V26^c]:['197']", ":"},
      {"[O26^c]=[T5]", "="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Condition(Text(c.condition), ',').evaluate(read), Text(c.expected)) << c.condition;
  }
}

// A condition that cannot be read: the line that quotes it and says where
// and why. The wanted result is ":" unless a row gives another.
TEST(ConditionFaultTest, AConditionThatCannotBeReadIsNamedWithItsFault) {
  struct Case {
    std::string condition;
    std::string fault;  // after "the condition \"<condition>\": "
    const char* wanted = ":";
  } cases[] = {
      {"", "it is empty"},
      {"V10", "it does not begin with \"[\""},
      {"=xx", "it does not begin with \"[\""},
      {" [V10]", "it does not begin with \"[\""},
      // The brackets.
      {"[", "the format \"[\" has no closing \"]\""},
      {"[V24]:['DELTA'", "the format \"['DELTA'\" has no closing \"]\""},
      {"[O10]junk", "\"junk\" follows the last \"]\""},
      {"[O10]=", "\"=\" follows the last \"]\""},
      {"[O10]=['ABC']trailing", "\"trailing\" follows the last \"]\""},
      {"[O10]=['ABC']]", "\"]\" follows the last \"]\""},
      {"[V1][V2]", "no operator stands between the two formats"},
      {"[V1]ab[V2]", "\"ab\" stands between the two formats"},
      {"[V1] =[V2]", "\" =\" stands between the two formats"},
      {"[V10]?[O10]", "the operator \"?\" is not one of = # < > :"},
      {"[V10]][O10]", "the operator \"]\" is not one of = # < > :"},
      {"[V10]![T3]", "the operator \"!\" is not one of = # < > :"},
      // The items.
      {"[V24]:[DELTA]", "item \"DELTA\" is not V, O, T or a quoted text"},
      {"[X10,O30]", "item \"X10\" is not V, O, T or a quoted text"},
      {"[\"A\"]", "item \"\"A\"\" is not V, O, T or a quoted text"},
      {"[V10,,V20]", "item 2 is empty"},
      {"[,V10]", "item 1 is empty"},
      {"[V10,]", "item 2 is empty"},
      {"[V10, V20]", "item \" V20\" begins with a blank"},
      {"[O10, O10]", "item \" O10\" begins with a blank"},
      {"[V]", "the tag of item \"V\" is not a whole number"},
      {"[V1O]", "the tag of item \"V1O\" is not a whole number"},
      {"[V10 ,V20]", "the tag of item \"V10 \" is not a whole number"},
      {"[O-]", "the tag of item \"O-\" is not a whole number"},
      {"[V40000]", "the tag of item \"V40000\" lies outside -32768..32767"},
      {"[O-32769]", "the tag of item \"O-32769\" lies outside -32768..32767"},
      // Too large even for 32 bits: still a whole number.
      {"[V99999999999]", "the tag of item \"V99999999999\" lies outside -32768..32767"},
      {"[V1]=[T]", "the length of item \"T\" is not a whole number"},
      {"[V1]=[T3X]", "the length of item \"T3X\" is not a whole number"},
      {"[V1]=[T$10000]", "the length of item \"T$10000\" lies outside -32768..32767"},
      // Literals.
      {"['ABC]", "the literal \"'ABC\" has no closing quote"},
      {"[V1,']", "the literal \"'\" has no closing quote"},
      {"['AB'CD]", "text follows the closing quote of the literal \"'AB'CD\""},
      {"['it''s']", "text follows the closing quote of the literal \"'it''s'\""},
      {"['Smith, John']",
       "the literal \"'Smith\" has no closing quote; a literal cannot hold the separator \",\""},
      {"[V24]:['a,b,c']",
       "the literal \"'a\" has no closing quote; a literal cannot hold the separator \",\""},
      {"['a]b']", "the literal \"'a\" has no closing quote; a literal cannot hold \"]\""},
      {"[V1]=['x]y']", "the literal \"'x\" has no closing quote; a literal cannot hold \"]\""},
      // Subfields.
      {"[V26^]", "the subfield of item \"V26^\" is not one letter or digit"},
      {"[V26^cd]", "the subfield of item \"V26^cd\" is not one letter or digit"},
      {"[O26^*]", "the subfield of item \"O26^*\" is not one letter or digit"},
      {"[V26^ c]", "the subfield of item \"V26^ c\" is not one letter or digit"},
      {"[V26^c^d]", "the subfield of item \"V26^c^d\" is not one letter or digit"},
      {"[V^c]", "the tag of item \"V^c\" is not a whole number"},
      {"[O2X^c]", "the tag of item \"O2X^c\" is not a whole number"},
      {"[V1]=[T5^c]", "the length of item \"T5^c\" is not a whole number"},
      // The first fault is the one named.
      {"[V1,X2]?[", "item \"X2\" is not V, O, T or a quoted text"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(conditionFault(Text(c.condition), Text(c.wanted), ','),
              "the condition \"" + c.condition + "\": " + c.fault)
        << c.condition;
  }

  // More than twenty items, in either format.
  std::string items = "V1";
  for (int i = 2; i <= kMaxFormatItems + 5; ++i) items += ",V" + std::to_string(i);
  EXPECT_EQ(conditionFault(Text("[" + items + "]"), Text(), ','),
            "the condition \"[" + items + "]\": the format \"[" + items +
                "]\" has 25 items, more than 20");
  EXPECT_EQ(conditionFault(Text("[V1]=[" + items + "]"), Text("="), ','),
            "the condition \"[V1]=[" + items + "]\": the format \"[" + items +
                "]\" has 25 items, more than 20");

  // The wanted result: at most three bytes; after two formats a verdict.
  const struct Wanted {
    const char* condition;
    const char* wanted;
    const char* line;
  } wanted[] = {
      {"[V10]", "ABCD",
       "the wanted result \"ABCD\" of the condition \"[V10]\" is 4 bytes long, more than 3"},
      {"[V10]=[T0]", "####",
       "the wanted result \"####\" of the condition \"[V10]=[T0]\" is 4 bytes long, more than 3"},
      {"[V10]:['A']", "X",
       "the wanted result \"X\" of the condition \"[V10]:['A']\" is none of = # < > :, the "
       "verdicts of a comparison"},
      {"[V10]=[T3]", "==",
       "the wanted result \"==\" of the condition \"[V10]=[T3]\" is none of = # < > :, the "
       "verdicts of a comparison"},
  };
  for (const Wanted& w : wanted) {
    EXPECT_EQ(conditionFault(Text(w.condition), Text(w.wanted), ','), w.line) << w.condition;
  }
}

// Every condition of the language that can be meant is read as before.
TEST(ConditionFaultTest, AWellFormedConditionHasNoFault) {
  const struct Case {
    const char* condition;
    const char* wanted;
  } cases[] = {
      {"[V10]", "ABC"},
      {"[V10]", ""},
      {"[V10]", "A%X"},
      {"[]", ""},
      {"[ ]", ""},
      {"[V10]=[]", "="},
      {"[]=[]", "<"},
      {"[v10,o30]", "abc"},
      {"[t5]", ""},
      {"[V-5]:[O100]", ":"},
      {"[V-32768,O32767]", ""},
      {"[V10,'-',O10]", "A-B"},
      {"['AB CD' ]", ""},
      {"[ V10 ]=['x']", "#"},
      {"[V 10]=[O $A]", "="},
      {"['a[b']", "a[b"},
      {"['a=b']=['c']", "#"},
      {"['']", ""},
      {"[V10]=['ABC%XY']", "="},
      {"[O10]<['ABD']", "<"},
      {"[O10]>['ABD']", ">"},
      {"[V10]#[T0]", "#"},
      {"[V10]:[T6]", ":"},
      {"[T9]=[V10]", ""},
      {"[O24,T20]>[]", ">"},
      {"['a',V30,'b']#[V26]", "#"},
      {"[V26^c]", ""},
      {"[o26^C]=['1965']", "="},
      {"[V-5^9,O26^a]", "abc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(conditionFault(Text(c.condition), Text(c.wanted), ','), "") << c.condition;
  }
  std::string items = "V1";
  for (int i = 2; i <= kMaxFormatItems; ++i) items += ",V" + std::to_string(i);
  EXPECT_EQ(conditionFault(Text("[" + items + "]=[" + items + "]"), Text("="), ','), "");
}

TEST_F(ConditionTest, OccurrencesOfATag) {
  EXPECT_EQ(occurrenceIndex(record, 10, 1), 1);
  EXPECT_EQ(occurrenceIndex(record, 10, 2), 3);
  EXPECT_EQ(occurrenceIndex(record, 10, 3), 0);
  EXPECT_EQ(occurrenceIndex(record, 30, 1), 4);
  EXPECT_EQ(occurrenceIndex(record, 99, 1), 0);
}

}  // namespace
}  // namespace trasbas
