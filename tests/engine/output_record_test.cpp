#include "engine/output_record.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/database.h"
#include "engine/xrf.h"
#include "tests/support/db_builder.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/fields.h"

namespace trasbas {
namespace {

using support::DbBuilder;
using support::EngineTest;

class OutputRecordTest : public EngineTest {
 protected:
  OutputRecordTest() : db(Database::createDatabase("", "OUT")) { record.clear(); }
  // Opens OUT again with NXTMFN in its control record.
  void reopenWithNextMfn(int32_t nxtmfn) {
    db.reset();
    support::pokeInt32(fake.files["OUT.MST"], 4, nxtmfn);
    db = Database::openDatabase("", "OUT");
  }
  OutputRecord& out() { return record; }
  bool addField(int16_t tag, const Text& text) { return record.addField(tag, text); }
  std::unique_ptr<Database> db;
  OutputRecord record;
  // (tag, text) of every directory entry, in directory order.
  support::Fields entries() {
    support::Fields list;
    for (int i = 0; i < out().outFieldCount; ++i) {
      const OutputEntry& e = out().outDirectory[i];
      list.emplace_back(e.tag, std::string(out().outData.begin() + e.position - 1,
                                           out().outData.begin() + e.position - 1 + e.length));
    }
    return list;
  }
};

TEST_F(OutputRecordTest, AddsFieldsBackToBack) {
  EXPECT_FALSE(addField(24, std::string(255, 'a')));
  EXPECT_EQ(out().outFieldCount, 1);
  EXPECT_EQ(out().outDirectory[0].tag, 24);
  EXPECT_EQ(out().outDirectory[0].position, 1);
  EXPECT_EQ(out().outDirectory[0].length, 255);
  EXPECT_EQ(out().outNextPos, 256);
  EXPECT_EQ(out().outLength, 261);

  EXPECT_FALSE(addField(-3, "xyz"));
  EXPECT_EQ(out().outDirectory[1].position, 256);
  EXPECT_EQ(out().outNextPos, 259);
  EXPECT_EQ(out().outLength, 261 + 9);
  EXPECT_EQ(entries()[1], (support::Field{-3, "xyz"}));
}

TEST_F(OutputRecordTest, RefusesWhatTheRecordCannotHold) {
  struct Case {
    const char* name;
    int fields;      // fields added first
    int fieldBytes;  // bytes of each of them
    int lastBytes;   // bytes of the field tried last
    bool refused;
    int lengthAfter;
  };
  const Case cases[] = {
      {"the last field that fits: outLength 8006", 30, 255, 170, false, 8006},
      {"one byte more than fits", 30, 255, 171, true, 30 * 261},
      {"the 200th field", 199, 1, 1, false, 200 * 7},
      {"a 201st field", 200, 1, 1, true, 200 * 7},
      {"an empty text adds nothing", 2, 10, 0, false, 2 * 16},
  };
  for (const Case& c : cases) {
    record.clear();
    for (int i = 0; i < c.fields; ++i) ASSERT_FALSE(addField(1, std::string(c.fieldBytes, 'f')));
    const auto before = entries();
    EXPECT_EQ(addField(2, std::string(c.lastBytes, 'l')), c.refused) << c.name;
    EXPECT_EQ(out().outLength, c.lengthAfter) << c.name;
    if (c.refused || c.lastBytes == 0) {
      EXPECT_EQ(entries(), before) << c.name;
    }
  }
  // Once outLength is 8006 every non-empty text is refused.
  record.clear();
  for (int i = 0; i < 30; ++i) addField(1, std::string(255, 'f'));
  addField(1, std::string(170, 'g'));
  EXPECT_TRUE(addField(3, "z"));
}

TEST_F(OutputRecordTest, SortsByTagKeepingTheOrderOfRepeatedTags) {
  using support::Fields;
  struct Case {
    Fields added;
    Fields sorted;
  };
  const Case cases[] = {
      // An exchange of 10/A with 5 would carry A past B; occurrence order is kept.
      {{{10, "A"}, {10, "B"}, {5, "C"}}, {{5, "C"}, {10, "A"}, {10, "B"}}},
      {{{3, "c"}, {1, "a"}, {2, "b"}}, {{1, "a"}, {2, "b"}, {3, "c"}}},
      {{{70, "1"}, {20, "x"}, {70, "2"}, {10, "y"}, {70, "3"}, {20, "z"}},
       {{10, "y"}, {20, "x"}, {20, "z"}, {70, "1"}, {70, "2"}, {70, "3"}}},
      // A tag with the top bit set is negative and sorts before tag 1.
      {{{1, "one"}, {-32767, "neg"}}, {{-32767, "neg"}, {1, "one"}}},
      {{{9, "only"}}, {{9, "only"}}},
      {{}, {}},
  };
  // 40 fields, more than a sort handles by insertion alone, with each of six
  // tags repeated and interleaved: the occurrences of a tag keep their order.
  Case interleaved;
  const int tags[] = {70, 10, 30, 10, 5, 70, 20, 30, 10, 5};
  for (int i = 0; i < 40; ++i) {
    std::string text = "f";
    text += std::to_string(i);
    interleaved.added.emplace_back(tags[(i * 7) % 10], text);
  }
  for (const int tag : {5, 10, 20, 30, 70}) {
    for (const auto& field : interleaved.added) {
      if (field.tag == tag) interleaved.sorted.push_back(field);
    }
  }
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.push_back(interleaved);
  for (const Case& c : all) {
    record.clear();
    for (const auto& [tag, text] : c.added) addField(static_cast<int16_t>(tag), text);
    const uint8_t before[4] = {out().outData[0], out().outData[1], out().outData[2],
                               out().outData[3]};
    record.sortDirectory();
    EXPECT_EQ(entries(), c.sorted);
    EXPECT_TRUE(std::equal(before, before + 4, out().outData.begin()));  // data stay put
  }
}

TEST_F(OutputRecordTest, StartingReservesTheNextMfnWithoutFileAccess) {
  reopenWithNextMfn(127);
  fake.fileLog.clear();
  db->startOutputRecord();
  EXPECT_EQ(db->nextMfn(), 128);
  EXPECT_TRUE(fake.fileLog.empty());
  // The record written is MFN 127, its pointer stored into the block held.
  addField(1, "x");
  db->writeRecord(record);
  EXPECT_EQ(support::int32At(fake.files["OUT.MST"], 64), 127);
  EXPECT_EQ(logged("read"), std::vector<std::string>{});
  EXPECT_NE(support::xrfPointerAt(fake.files["OUT.XRF"], 1, 127), 0);
}

// A database whose NXTMFN opens a block that its cross-reference file lacks
// (written elsewhere: the engine itself writes the block before the control
// record names the MFN).
TEST_F(OutputRecordTest, AnMfnInANewCrossReferenceBlockWritesTheNewBlockFirst) {
  support::pokeInt32(fake.files["OUT.XRF"], size_t{4} * 127, 3136);
  reopenWithNextMfn(128);
  Database& slot = *db;
  fake.fileLog.clear();

  slot.startOutputRecord();  // MFN 128
  EXPECT_EQ(fake.fileLog, (std::vector<std::string>{"write OUT.XRF 2", "write OUT.XRF 1"}));
  const auto& xrf = fake.files["OUT.XRF"];
  ASSERT_EQ(xrf.size(), 2u * 512);
  EXPECT_EQ(support::xrfBlockNumber(xrf, 1), 1);
  EXPECT_EQ(support::xrfBlockNumber(xrf, 2), -2);
  EXPECT_NE(support::xrfPointerAt(xrf, 1, 127), 0);  // MFN 127 keeps its pointer
  for (int e = 1; e <= 127; ++e) EXPECT_EQ(support::xrfPointerAt(xrf, 2, e), 0);
  // The record written is MFN 128, its pointer stored into the new block,
  // held since it was written.
  fake.fileLog.clear();
  addField(1, "x");
  slot.writeRecord(record);
  EXPECT_EQ(support::int32At(fake.files["OUT.MST"], 64), 128);
  EXPECT_EQ(logged("read"), std::vector<std::string>{});
  EXPECT_NE(support::xrfPointerAt(fake.files["OUT.XRF"], 2, 1), 0);
}

TEST_F(OutputRecordTest, AMissingPreviousBlockFailsBeforeAnythingIsWritten) {
  reopenWithNextMfn(300);  // block 3; the file has only block 1
  fake.fileLog.clear();
  const auto xrf = fake.files["OUT.XRF"];
  EXPECT_EQ(exitCodeOf([&] { db->startOutputRecord(); }), 100);
  EXPECT_EQ(fake.errors.back(), "Runtime error 100 at loadXrfBlock OUT.XRF.");
  EXPECT_TRUE(logged("write").empty());
  EXPECT_EQ(fake.files["OUT.XRF"], xrf);
}

}  // namespace
}  // namespace trasbas
