/*
 * Follows the way from source text to database files in separate steps. parseSource gets texts
 * written out here and the demo source, and must return either the records or the first error with
 * its line. RecordGenerator is run with equal and different seeds and its records are measured.
 * The last test sends records through NewDatabase into the fixture's files, looks at their raw
 * bytes, then opens the same base through Database and reads it back.
 */
#include "tools/db_source.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "engine/database.h"
#include "engine/open.h"
#include "engine/read.h"
#include "tests/support/db_builder.h"
#include "tests/support/engine_fixture.h"

namespace trasbas {
namespace {

using support::Place;

// The last line has no line end, so only the finish() after parseSource's loop can store its
// record. The title keeps its trailing blank, the CR goes, and the comment line leaves the deleted
// record open.
TEST(DbSourceTest, ReadsRecordsFromTheText) {
  const ParsedSource source = parseSource(
      "# comment\n"
      "\n\n"
      "10 Author\r\n"
      "10 Second author\n"
      "24 Title  with two blanks \n"
      "\n"
      "*deleted\n"
      "# a comment inside a record\n"
      "69 SUBJECT\n"
      "\n"
      "32767 last");
  // The message is evaluated only when the assertion fails, which is when there is an error to
  // dereference.
  ASSERT_FALSE(source.error.has_value()) << source.error->message;
  const std::vector<SourceRecord> expected = {
      {false, {{10, "Author"}, {10, "Second author"}, {24, "Title  with two blanks "}}},
      {true, {{69, "SUBJECT"}}},
      {false, {{32767, "last"}}},
  };
  EXPECT_EQ(source.records, expected);
}

TEST(DbSourceTest, ReportsTheFirstBadLine) {
  std::string tooLong;
  // A field counts 6 bytes more than its text: 26 of them take 26 * 306 = 7956, and the 27th would
  // reach 8256, past the 8000 of the message.
  for (int i = 0; i < 27; ++i) tooLong += "10 " + std::string(300, 'x') + "\n";
  std::string tooMany;
  for (int i = 0; i < 201; ++i) tooMany += "10 x\n";
  struct Case {
    std::string text;
    // A bad field line is reported at its own number, a fault of the whole record at the record's
    // first line: the 27 long fields give 3, where they begin.
    int line;
    std::string message;
  } cases[] = {
      {"10 a\n10\n", 2, "a field line is a tag (1 to 32767), a blank and the text"},
      {"10 a\n\nx1 b\n", 3, "a field line is a tag (1 to 32767), a blank and the text"},
      {"0 a\n", 1, "a field line is a tag (1 to 32767), a blank and the text"},
      {"-5 a\n", 1, "a field line is a tag (1 to 32767), a blank and the text"},
      {"32768 a\n", 1, "a field line is a tag (1 to 32767), a blank and the text"},
      {"10\ta\n", 1, "a field line is a tag (1 to 32767), a blank and the text"},
      {"10 \n", 1, "a field without text"},
      {"10 a\n*deleted\n", 2, "\"*deleted\" must be the first line of its record"},
      {"10 a\n\n*deleted\n\n", 3, "a record without fields"},
      {"10 a\n\n" + tooLong, 3, "a record too long for a database record (8000 bytes)"},
      {tooMany, 1, "a record of more than 200 fields"},
  };
  for (const Case& c : cases) {
    const ParsedSource source = parseSource(c.text);
    ASSERT_TRUE(source.error.has_value()) << c.text;
    EXPECT_EQ(source.error->line, c.line) << c.text;
    EXPECT_EQ(source.error->message, c.message) << c.text;
  }
}

TEST(DbSourceTest, TheDemoSourceIsADatabaseOfDeletedLongAndRepeatedFields) {
  // A missing file gives an empty text, which parses without error; the minimum of 30 records
  // below catches that.
  std::ifstream file(std::string(TRASBAS_SOURCE_DIR) + "/demo/demo.txt");
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const ParsedSource source = parseSource(text);
  ASSERT_FALSE(source.error.has_value()) << source.error->line << ": " << source.error->message;
  int deleted = 0;
  int longFields = 0;
  int repeated = 0;
  for (const SourceRecord& r : source.records) {
    deleted += r.deleted ? 1 : 0;
    std::multiset<int> tags;
    for (const SourceField& f : r.fields) {
      tags.insert(f.tag);
      // Past 255 bytes appendField copies the text straight into the output record instead of
      // going through addField, so the demo must hold such fields.
      longFields += f.text.size() > 255 ? 1 : 0;
    }
    repeated += tags.count(10) > 1 || tags.count(69) > 1 ? 1 : 0;
  }
  EXPECT_GE(source.records.size(), 30u);
  EXPECT_GE(deleted, 2);
  EXPECT_GE(longFields, 3);
  EXPECT_GE(repeated, 10);
}

TEST(DbSourceTest, GeneratedRecordsAreRealisticAndRepeatable) {
  RecordGenerator generator(7);
  RecordGenerator same(7);
  RecordGenerator other(8);
  int deleted = 0;
  int nearFourThousand = 0;
  int withRepeatedTags = 0;
  bool differs = false;
  const int count = 3000;
  for (int i = 0; i < count; ++i) {
    const SourceRecord r = generator.next();
    EXPECT_EQ(r, same.next());
    differs = differs || !(r == other.next());
    ASSERT_GE(r.fields.size(), 5u);
    ASSERT_LE(r.fields.size(), 15u);
    // 18 bytes of leader, then a 6-byte directory entry and the text for each field. A long record
    // lands between 3930 and 3990: with 10 fields and nothing taken off, 3990 - 18 - 60 = 3912
    // bytes are shared as two texts of 392 and eight of 391.
    int length = 18;
    std::multiset<int> tags;
    for (const SourceField& f : r.fields) {
      ASSERT_GE(f.text.size(), 10u);
      ASSERT_LE(f.text.size(), 600u);
      length += 6 + static_cast<int>(f.text.size());
      tags.insert(f.tag);
    }
    EXPECT_LE(length, 4000);
    deleted += r.deleted ? 1 : 0;
    nearFourThousand += length >= 3900 ? 1 : 0;
    for (int tag : tags) {
      if (tags.count(tag) > 1) {
        ++withRepeatedTags;
        break;
      }
    }
  }
  EXPECT_TRUE(differs);
  // One in 50 of 3000 is about 60, inside the bounds 30 and 90; the fixed seed gives the same
  // count on every run.
  EXPECT_GT(deleted, count / 100);  // about 2%
  EXPECT_LT(deleted, count * 3 / 100);
  EXPECT_GT(nearFourThousand, count / 60);  // about one in 30
  EXPECT_GT(withRepeatedTags, count / 2);
}

using DbWriterTest = support::EngineTest;

// A deleted record whose STATUS lies across a block boundary: record 1 ends
// at position 496, so record 2 begins at 497 and its STATUS (leader bytes 17
// and 18) is the first two bytes of block 2.
TEST_F(DbWriterTest, DeletedRecordsGetStatusOneAndANegativePointer) {
  // 18 + 6 + 408 = 432 bytes from position 65 on end at 496; another length would move record 2
  // off the boundary.
  const std::string long408(408, 'a');
  const std::string long600(600, 'b');
  NewDatabase database("DB");
  database.addRecord(SourceRecord{false, {{10, long408}}});
  database.addRecord(SourceRecord{true, {{10, "gone"}, {20, "x"}}});
  // Tag 30 is added before tag 5, so the order read back below shows the sort.
  database.addRecord(SourceRecord{false, {{30, long600}, {5, "first"}}});
  database.endDatabase();

  const std::vector<uint8_t>& mst = fake.files["DB.MST"];
  const std::vector<uint8_t>& xrf = fake.files["DB.XRF"];
  EXPECT_EQ(support::xrfPointerAt(xrf, 1, 1), support::DbBuilder::pointerFor(Place{1, 65}, 1024));
  EXPECT_EQ(support::xrfPointerAt(xrf, 1, 2), -support::DbBuilder::pointerFor(Place{1, 497}, 1024));
  EXPECT_GT(support::xrfPointerAt(xrf, 1, 3), 0);
  EXPECT_EQ(support::int16At(mst, support::offsetOf(Place{1, 497}) + 16), 1);
  EXPECT_EQ(support::int16At(mst, support::offsetOf(Place{1, 65}) + 16), 0);

  const auto in = Database::openDatabase("", "DB", FileAccess::kReadOnly);
  Record record;
  EXPECT_EQ(in->nextMfn(), 4);
  in->readRecord(2, record);
  EXPECT_EQ(record.recordStatus(), 1);
  in->readRecord(3, record);
  EXPECT_EQ(record.recordStatus(), 0);
  // The 600-byte field whole, after the sort by tag.
  const OutputRecord& out = record.fields;
  ASSERT_EQ(out.outFieldCount, 2);
  EXPECT_EQ(out.outDirectory[0].tag, 5);
  EXPECT_EQ(out.outDirectory[1].tag, 30);
  EXPECT_EQ(out.outDirectory[1].length, 600);
  // Directory positions count from 1, hence the - 1.
  EXPECT_EQ(std::string(out.outData.begin() + out.outDirectory[1].position - 1,
                        out.outData.begin() + out.outDirectory[1].position - 1 + 600),
            long600);
}

}  // namespace
}  // namespace trasbas
