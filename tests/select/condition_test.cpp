#include "select/condition.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/database.h"
#include "engine/read.h"
#include "select/text_ops.h"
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

  Text evaluateCondition(int32_t first, int32_t second, const Text& condition, char separator) {
    return trasbas::evaluateCondition(*db, record, first, second, condition, separator);
  }
  // The separator of the copy run.
  Text evaluate(const Text& condition) { return evaluateCondition(1, 1, condition, ','); }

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
      {"['ABC]", ""},             // no closing quote
      {"['AB'CD]", "AB"},         // what follows the closing quote is dropped
      {"[v10,o30]", "ABC%XYab"},  // the kind in either case
      {"[O10, O10]", "ABC"},      // a blank after the separator starts an item that gives nothing
      // A leading separator makes the first item empty but is not counted, so
      // the last item is never reached.
      {"[,O10]", ""},
      {"[,O10,O30]", "ABC"},
      {"[X10,O30]", "ab"},  // an unknown kind gives nothing
      {"[T5,O30]", "ab"},   // a length item gives no text
      {"", ""},
      {"[]", ""},
      {"ab", ""},  // no bracket, up to two bytes: one empty format
      {"[", ""},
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
      {"[V10]?[O10]", kNoVerdict},
      {"[O10]=['ABC']trailing", '='},  // after the second bracket nothing counts
      {"[O10]=", '#'},                 // an empty second format
      {"[O10]junk", kNoVerdict},       // any byte after the bracket makes a second format
      {"=xx", '='},                    // no bracket: two empty formats joined by the first byte
      {"abc", kNoVerdict},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(evaluate(c.condition), Text::ofChar(c.verdict)) << c.condition;
  }
}

TEST_F(ConditionTest, TextsAreCutAt255BytesAndOnlyTwentyItemsCount) {
  EXPECT_EQ(evaluate("[O20]").length(), 255);
  EXPECT_EQ(evaluate("[O20]").view(), std::string_view(long300).substr(0, 255));
  EXPECT_EQ(evaluate("[O10,O20]").view(), "ABC" + long300.substr(0, 252));
  EXPECT_EQ(evaluate("[O20]=[T255]"), Text("="));

  std::string items;
  std::string first20;
  for (char c = 'a'; c < 'a' + 25; ++c) {
    items += std::string(items.empty() ? "" : ",") + "'" + c + "'";
    if (c < 'a' + 20) first20 += c;
  }
  EXPECT_EQ(evaluate(Text("[" + items + "]")), Text(first20));
  // A T item past the twentieth is not evaluated either.
  EXPECT_EQ(evaluate(Text("[O30]=[" + items + ",T2]")), Text("#"));
}

// The separator is the one the condition is taken apart with; a condition
// kept for a run gives each record its own result.
TEST_F(ConditionTest, TheSeparatorIsTheConditionsOwn) {
  EXPECT_EQ(evaluate("[O10,O30]"), Text("ABCab"));
  EXPECT_EQ(evaluateCondition(1, 1, "[O10;O30]", ';'), Text("ABCab"));
  const Condition kept("[O10;O30]", ';');
  EXPECT_EQ(kept.evaluate(*db, record, 1, 1), Text("ABCab"));
  EXPECT_EQ(kept.evaluate(*db, record, 2, 2), Text("ABD"));
  EXPECT_EQ(kept.evaluate(*db, record, 1, 1), Text("ABCab"));
}

TEST_F(ConditionTest, OtherMfnsReadTheirRecordFirst) {
  // First MFN 0 keeps the current record; another MFN replaces it.
  EXPECT_EQ(evaluateCondition(0, 0, "[O10]", ','), Text("ABC"));
  EXPECT_EQ(evaluateCondition(2, 2, "[O10]", ','), Text("ABD"));
  EXPECT_EQ(record.currentMfn(), 2);
  // Two formats on two records: the second format reads MFN 1.
  EXPECT_EQ(evaluateCondition(2, 1, "[O10]>[O10]", ','), Text(">"));
  EXPECT_EQ(record.currentMfn(), 1);
}

TEST_F(ConditionTest, OccurrencesOfATag) {
  EXPECT_EQ(occurrenceIndex(record, 10, 1), 1);
  EXPECT_EQ(occurrenceIndex(record, 10, 2), 3);
  EXPECT_EQ(occurrenceIndex(record, 10, 3), 0);
  EXPECT_EQ(occurrenceIndex(record, 30, 1), 4);
  EXPECT_EQ(occurrenceIndex(record, 99, 1), 0);
  EXPECT_EQ(occurrenceCount(record, 10), 2);
  EXPECT_EQ(occurrenceCount(record, 20), 1);
  EXPECT_EQ(occurrenceCount(record, 99), 0);
}

}  // namespace
}  // namespace trasbas
