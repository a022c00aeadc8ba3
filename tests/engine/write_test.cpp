#include "engine/write.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/database.h"
#include "engine/output_record.h"
#include "engine/read.h"
#include "tests/support/db_builder.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/fields.h"

namespace trasbas {
namespace {

using support::CraftedRecord;
using support::DbBuilder;
using support::EngineTest;
using support::Place;

using support::Fields;

class WriteTest : public EngineTest {
 protected:
  // An output database whose next record goes to (block, position); the
  // free space from position 65 on is filled with 0xEE so that untouched
  // bytes show.
  void openOutput(Place next, int32_t nxtmfn = 1) {
    DbBuilder db;
    db.nxtmfn = nxtmfn;
    db.nxtmfb = next.block;
    db.nxtmfp = static_cast<int16_t>(next.position);
    auto mst = db.mstBytes();
    std::fill(mst.begin() + 64, mst.end(), 0xEE);
    fake.files["OUT.MST"] = mst;
    fake.files["OUT.XRF"] = db.xrfBytes();
    out = Database::openDatabase("", "OUT");
    fake.fileLog.clear();
  }
  // Builds and writes one record as the copy run does with a tag list, and
  // commits it as the end of a run does.
  void writeFields(const Fields& fields) {
    built.clear();
    out->startOutputRecord();
    for (const auto& [tag, text] : fields) built.addField(static_cast<int16_t>(tag), text);
    out->writeRecord(built);
    out->commit(false);
  }
  const std::vector<uint8_t>& mst() { return fake.files["OUT.MST"]; }
  const std::vector<uint8_t>& xrf() { return fake.files["OUT.XRF"]; }
  // NXTMFN, NXTMFB, NXTMFP of the control record in the file.
  std::vector<int> control() {
    return {support::int32At(mst(), 4), support::int32At(mst(), 8), support::int16At(mst(), 12)};
  }
  // The bytes a record with these fields occupies, laid out by the test builder.
  static std::vector<uint8_t> layout(int32_t mfn, const Fields& fields) {
    const CraftedRecord record{mfn, fields};
    DbBuilder db;
    db.placeRecord({2, 1}, record);
    const auto bytes = db.mstBytes();
    return std::vector<uint8_t>(bytes.begin() + 512, bytes.begin() + 512 + record.length());
  }
  std::vector<uint8_t> bytesFrom(Place at, size_t count) {
    const size_t start = support::offsetOf(at);
    return std::vector<uint8_t>(mst().begin() + static_cast<std::ptrdiff_t>(start),
                                mst().begin() + static_cast<std::ptrdiff_t>(start + count));
  }
  // Fields of record mfn of OUT as the engine reads them back.
  static Fields readBack(int32_t mfn) {
    const auto in = Database::openDatabase("", "OUT", FileAccess::kReadOnly);
    Record record;
    in->readRecord(mfn, record);
    Fields list;
    const OutputRecord& read = record.fields;
    for (int i = 0; i < read.outFieldCount; ++i) {
      const OutputEntry& e = read.outDirectory[i];
      list.emplace_back(e.tag, std::string(read.outData.begin() + e.position - 1,
                                           read.outData.begin() + e.position - 1 + e.length));
    }
    return list;
  }

  std::unique_ptr<Database> out;  // OUT, opened or created
  OutputRecord built;
};

// The worked examples of FORMAT.md's placement rules.
TEST(PlacementTest, TheNextFreePlaceAndTheByteAfterARecord) {
  struct Case {
    const char* name;
    RecordPlace start;
    int outLength;
    RecordPlace next;
    int writePosition;  // in the record's last block, after its last byte
    bool byteAfter;
  };
  const Case cases[] = {
      {"the first record of a new database", {1, 65}, 16, {1, 99}, 99, true},
      {"one field of 3 bytes: the next record begins after the pad byte",
       {1, 65},
       9,
       {1, 93},
       92,
       true},
      {"odd, ends at 498: the pad byte at 499, the next record in block 2",
       {1, 400},
       81,
       {2, 1},
       499,
       true},
      {"odd, ends at 500: no pad byte stored at 501", {1, 400}, 83, {2, 1}, 501, false},
      {"28 bytes from 483 end at 510", {1, 483}, 10, {2, 1}, 511, false},
      {"29 bytes from 483: the pad byte at 512", {1, 483}, 11, {2, 1}, 512, true},
      {"30 bytes from 483 fill the block", {1, 483}, 12, {2, 1}, 1, true},
      {"ends at 499: the byte at 500", {1, 400}, 82, {2, 1}, 500, true},
      {"a leader from 499 of block 5", {5, 499}, 16, {6, 21}, 21, true},
      {"the longest record from position 1", {2, 1}, 8006, {17, 345}, 345, true},
      {"the longest record from position 499", {1, 499}, 8006, {17, 331}, 331, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nextFreePlace(c.start, c.outLength), c.next) << c.name;
    EXPECT_EQ(storesByteAfter(c.next.position, c.writePosition), c.byteAfter) << c.name;
  }
}

// A damaged control record still gives a place inside a block and outside
// the control record, or none when no pointer could address it.
TEST(PlacementTest, WhereARecordBegins) {
  struct Case {
    int32_t nxtmfb;
    int nxtmfp;
    std::optional<RecordPlace> start;
  };
  const Case cases[] = {
      {1, 65, RecordPlace{1, 65}},
      {3, 499, RecordPlace{3, 499}},
      {1, 0, RecordPlace{1, 65}},
      {1, -7, RecordPlace{1, 65}},
      {1, 30, RecordPlace{1, 65}},
      {1, 600, RecordPlace{2, 89}},
      {1, 1100, RecordPlace{3, 77}},
      {2, 0, RecordPlace{2, 1}},
      {0, 65, std::nullopt},
      {-1, 512, std::nullopt},
      {kMaxPointerBlock + 1, 65, std::nullopt},
      {kMaxPointerBlock, 1, RecordPlace{kMaxPointerBlock, 1}},
      // An odd offset (an even position: the free place that a writer that
      // counts the unrounded length leaves on a pad byte) moves on by one
      // byte, into the next block from 500 on.
      {1, 92, RecordPlace{1, 93}},
      {3, 498, RecordPlace{3, 499}},
      {4, 500, RecordPlace{5, 1}},
      {4, 512, RecordPlace{5, 1}},
      {4, 501, RecordPlace{4, 501}},
      {kMaxPointerBlock, 498, RecordPlace{kMaxPointerBlock, 499}},
      {kMaxPointerBlock, 510, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(recordStart(c.nxtmfb, c.nxtmfp), c.start) << c.nxtmfb << "/" << c.nxtmfp;
  }
}

TEST_F(WriteTest, TheFirstRecordOfANewDatabase) {
  out = Database::createDatabase("", "OUT");
  fake.fileLog.clear();
  writeFields({{24, "0123456789"}});
  const std::vector<uint8_t> expected = {1,   0,   0,   0,   34,  0,   0,   0,   0,   0,
                                         0,   0,   24,  0,   1,   0,   0,   0,  // leader
                                         24,  0,   0,   0,   10,  0,            // directory
                                         '0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(bytesFrom({1, 65}, 34), expected);
  EXPECT_EQ(support::byteAt(mst(), 1, 99), 2);  // low byte of MFN + 1
  EXPECT_EQ(support::byteAt(mst(), 1, 100), 0);
  EXPECT_EQ(control(), (std::vector<int>{2, 1, 99}));
  EXPECT_EQ(support::xrfPointerAt(xrf(), 1, 1), 3136);
  EXPECT_EQ(support::xrfBlockNumber(xrf(), 1), -1);
  EXPECT_EQ(mst().size(), 512u);
  EXPECT_EQ(fake.fileLog,
            (std::vector<std::string>{"write OUT.MST 1", "write OUT.XRF 1", "write OUT.MST 1"}));
}

TEST_F(WriteTest, PlacesRecordsAndTheByteAfterThem) {
  struct Case {
    const char* name;
    Place start;
    int dataBytes;    // one field of this many bytes: outLength = 6 + dataBytes
    Place next;       // NXTMFB, NXTMFP after the record
    Place extraByte;  // where the low byte of MFN + 1 goes (block 0: nowhere)
    size_t blocks;    // master file size in blocks afterwards
    std::vector<std::string> writes;
  };
  const Case cases[] = {
      {"odd length: the pad byte, and the next record begins after it",
       {1, 65},
       3,
       {1, 93},
       {1, 92},
       1,
       {"write OUT.MST 1", "write OUT.XRF 1", "write OUT.MST 1"}},
      {"ends at 510: the next block, 511 and 512 untouched",
       {1, 483},
       4,
       {2, 1},
       {0, 0},
       1,
       {"write OUT.MST 1", "write OUT.XRF 1", "write OUT.MST 1"}},
      {"ends at 511: the pad byte at 512",
       {1, 483},
       5,
       {2, 1},
       {1, 512},
       1,
       {"write OUT.MST 1", "write OUT.XRF 1", "write OUT.MST 1"}},
      {"fills the block: the byte begins block 2",
       {1, 483},
       6,
       {2, 1},
       {2, 1},
       2,
       {"write OUT.MST 1", "write OUT.MST 2", "write OUT.XRF 1", "write OUT.MST 1"}},
      {"leader from 499 runs into block 2",
       {1, 499},
       10,
       {2, 21},
       {2, 21},
       2,
       {"write OUT.MST 1", "write OUT.MST 2", "write OUT.XRF 1", "write OUT.MST 1"}},
      {"begins in block 3, past the end of the file",
       {3, 1},
       4,
       {3, 29},
       {3, 29},
       3,
       {"write OUT.MST 3", "write OUT.XRF 1", "write OUT.MST 1"}},
  };
  for (const Case& c : cases) {
    fake.files.clear();
    out.reset();
    openOutput(c.start);
    const Fields fields = {{7, std::string(c.dataBytes, 'd')}};
    writeFields(fields);
    const auto record = layout(1, fields);
    EXPECT_EQ(bytesFrom(c.start, record.size()), record) << c.name;
    EXPECT_EQ(control(), (std::vector<int>{2, c.next.block, c.next.position})) << c.name;
    EXPECT_EQ(mst().size(), c.blocks * 512) << c.name;
    EXPECT_EQ(fake.fileLog, c.writes) << c.name;
    EXPECT_EQ(support::xrfPointerAt(xrf(), 1, 1), DbBuilder::pointerFor(c.start, 1024)) << c.name;
    const size_t end = support::offsetOf(c.start) + record.size();
    for (size_t at = end; at < support::offsetOf({1, 513}) && at < mst().size(); ++at) {
      const uint8_t expected =
          (c.extraByte.block != 0 && at == support::offsetOf(c.extraByte)) ? 2 : 0xEE;
      EXPECT_EQ(mst()[at], expected) << c.name << " at offset " << at;
    }
    if (c.extraByte.block > 1) {
      EXPECT_EQ(support::byteAt(mst(), c.extraByte.block, c.extraByte.position), 2) << c.name;
    }
    EXPECT_EQ(readBack(1), fields) << c.name;
  }
}

TEST_F(WriteTest, OrdersTheDirectoryByTagKeepingRepeatedFieldsInOrder) {
  out = Database::createDatabase("", "OUT");
  writeFields({{10, "A1"}, {10, "B22"}, {5, "C333"}});
  const std::vector<uint8_t> directory = {5, 0, 0, 0, 4, 0, 10, 0, 4, 0, 2, 0, 10, 0, 6, 0, 3, 0};
  EXPECT_EQ(bytesFrom({1, 65 + 18}, directory.size()), directory);
  const std::string data = "C333A1B22";
  EXPECT_EQ(bytesFrom({1, 65 + 36}, data.size()), std::vector<uint8_t>(data.begin(), data.end()));
  EXPECT_EQ(readBack(1), (Fields{{5, "C333"}, {10, "A1"}, {10, "B22"}}));
}

TEST_F(WriteTest, TheLongestRecordSpansSixteenOrSeventeenBlocks) {
  Fields fields;
  for (int i = 0; i < 30; ++i)
    fields.emplace_back(100 + i, std::string(255, static_cast<char>('a' + i)));
  fields.emplace_back(200, std::string(170, 'z'));
  struct Case {
    Place start;
    Place next;
    int firstBlock;
    int lastBlock;
  };
  const Case cases[] = {{{2, 1}, {17, 345}, 2, 17}, {{1, 499}, {17, 331}, 1, 17}};
  for (const Case& c : cases) {
    fake.files.clear();
    out.reset();
    openOutput(c.start);
    writeFields(fields);
    EXPECT_EQ(built.outLength, 8006);
    EXPECT_EQ(support::int16At(mst(), support::offsetOf(c.start) + 4), 8024);
    std::vector<std::string> writes;
    for (int b = c.firstBlock; b <= c.lastBlock; ++b)
      writes.push_back("write OUT.MST " + std::to_string(b));
    writes.push_back("write OUT.XRF 1");
    writes.push_back("write OUT.MST 1");
    EXPECT_EQ(fake.fileLog, writes);
    EXPECT_EQ(control(), (std::vector<int>{2, c.next.block, c.next.position}));
    EXPECT_EQ(readBack(1), fields);
  }
}

TEST_F(WriteTest, CrossReferenceBlocksAreBegunWithTheirNegativeNumber) {
  openOutput({1, 65}, 127);
  writeFields({{1, "one hundred twenty-seven"}});
  // The record, the new block 2 and the pointer of MFN 127 in block 1, which
  // keeps its negative number until block 2 is flushed; then block 1 with its
  // positive number, and only then the control record that names NXTMFN 128.
  EXPECT_EQ(fake.fileLog,
            (std::vector<std::string>{"write OUT.MST 1", "write OUT.XRF 2", "write OUT.XRF 1",
                                      "write OUT.XRF 1", "write OUT.MST 1"}));
  EXPECT_EQ(xrf().size(), 2u * 512);
  EXPECT_EQ(support::xrfBlockNumber(xrf(), 1), 1);
  EXPECT_EQ(support::xrfBlockNumber(xrf(), 2), -2);
  EXPECT_EQ(support::xrfPointerAt(xrf(), 1, 127), 3136);
  for (int e = 1; e <= 127; ++e) EXPECT_EQ(support::xrfPointerAt(xrf(), 2, e), 0);
  EXPECT_EQ(control()[0], 128);

  // The next record starts without any file access.
  fake.fileLog.clear();
  built.clear();
  out->startOutputRecord();
  EXPECT_TRUE(fake.fileLog.empty());

  built.addField(1, "one hundred twenty-eight");
  out->writeRecord(built);
  out->commit(false);
  EXPECT_EQ(support::xrfBlockNumber(xrf(), 1), 1);
  EXPECT_EQ(support::xrfBlockNumber(xrf(), 2), -2);
  EXPECT_EQ(support::xrfPointerAt(xrf(), 2, 1), DbBuilder::pointerFor({1, 65 + 48}, 1024));
  EXPECT_EQ(support::xrfPointerAt(xrf(), 1, 127), 3136);
  EXPECT_EQ(fake.fileLog,
            (std::vector<std::string>{"write OUT.MST 1", "write OUT.XRF 2", "write OUT.MST 1"}));
  EXPECT_EQ(readBack(128), (Fields{{1, "one hundred twenty-eight"}}));
}

// Per record the files receive the blocks the record spans and one
// cross-reference block; block 1 waits for the commit, and the engine never
// reads a block back.
TEST_F(WriteTest, EachRecordWritesItsBlocksOnceAndReadsNothing) {
  out = Database::createDatabase("", "OUT");
  fake.fileLog.clear();
  std::vector<Fields> written;
  built.clear();
  out->startOutputRecord();
  for (int mfn = 1; mfn <= 300; ++mfn) {
    Fields fields = {{mfn % 5, std::string(mfn * 37 % 255 + 1, static_cast<char>('A' + mfn % 26))},
                     {3, std::string(mfn % 3, 'x')}};
    if (mfn % 50 == 0) {
      for (int i = 0; i < 20; ++i) fields.emplace_back(9, std::string(255, 'w'));
    }
    for (const auto& [tag, text] : fields) built.addField(static_cast<int16_t>(tag), text);
    const int outLength = built.outLength;
    const size_t before = fake.fileLog.size();
    out->writeRecord(built);
    const std::vector<std::string> got(fake.fileLog.begin() + static_cast<std::ptrdiff_t>(before),
                                       fake.fileLog.end());
    // Where the record went, as its pointer says: no control record in the
    // file names it yet.
    const int32_t pointer = support::xrfPointerOf(xrf(), mfn);
    const Place at{pointer / 2048, pointer % 2048 - 1024 + 1};
    std::vector<std::string> expected;
    const int lastBlock = at.block + (at.position - 1 + 18 + outLength) / 512;
    for (int b = at.block; b <= lastBlock; ++b)
      expected.push_back("write OUT.MST " + std::to_string(b));
    // The MFN after the last of a block opens the next block, which the file
    // receives before any control record names that MFN.
    if (support::xrfBlockOf(mfn + 1) != support::xrfBlockOf(mfn)) {
      expected.push_back("write OUT.XRF " + std::to_string(support::xrfBlockOf(mfn + 1)));
    }
    expected.push_back("write OUT.XRF " + std::to_string(support::xrfBlockOf(mfn)));
    ASSERT_EQ(got, expected) << "MFN " << mfn;
    written.push_back(fields);
    built.clear();
    const size_t beforeStart = fake.fileLog.size();
    out->startOutputRecord();
    EXPECT_EQ(fake.fileLog.size(), beforeStart) << "MFN " << mfn;
  }
  // The commit: the blocks that others follow get their positive numbers,
  // then the control record.
  const size_t beforeCommit = fake.fileLog.size();
  out->commit(false);
  EXPECT_EQ(
      std::vector<std::string>(fake.fileLog.begin() + static_cast<std::ptrdiff_t>(beforeCommit),
                               fake.fileLog.end()),
      (std::vector<std::string>{"write OUT.XRF 1", "write OUT.XRF 2", "write OUT.MST 1"}));
  EXPECT_TRUE(logged("read").empty());
  for (int mfn = 1; mfn <= 300; ++mfn) {
    Fields sorted = written[mfn - 1];
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.tag < b.tag; });
    std::erase_if(sorted, [](const auto& f) { return f.data.empty(); });
    ASSERT_EQ(readBack(mfn), sorted) << "MFN " << mfn;
  }
}

TEST_F(WriteTest, AWholeRecordCopyKeepsItsPadByte) {
  DbBuilder in;
  in.appendRecord(CraftedRecord{1, {{1, "odd"}}});                  // 27 bytes, MFRL 28
  CraftedRecord locked{2, {{2, "locked"}, {3, ""}, {1, "first"}}};  // 18 + 18 + 11 = 47 -> 48
  locked.mfrl = -48;
  in.appendRecord(locked);
  in.install(fake, "IN");
  const auto input = Database::openDatabase("", "IN", FileAccess::kReadOnly);
  Record record;
  out = Database::createDatabase("", "OUT");
  built.clear();
  out->startOutputRecord();
  for (int32_t mfn : {1, 2}) {
    input->readRecord(mfn, record);
    built = record.fields;
    out->writeRecord(built);
    built.clear();
    out->startOutputRecord();
  }
  out->commit(false);
  // The first copy is 28 bytes from 65, the second 48 bytes from 93.
  EXPECT_EQ(control(), (std::vector<int>{3, 1, 93 + 48}));
  EXPECT_EQ(support::byteAt(mst(), 1, 92), 2);  // pad byte of MFN 1
  EXPECT_EQ(support::int16At(mst(), support::offsetOf({1, 93}) + 4), 48);
  EXPECT_EQ(support::byteAt(mst(), 1, 140), 3);  // pad byte of MFN 2
  input->closeDatabase();
  EXPECT_EQ(readBack(2), (Fields{{1, "first"}, {2, "locked"}, {3, ""}}));
}

// A record read without its data is copied straight from the input's
// blocks where the platform shows them: whatever runs of blocks it shows,
// the copies are the records; a cut of the input after its blocks were
// shown ends the copy with error 100 before the record counts as written.
TEST_F(WriteTest, AStraightCopyTakesTheDataWhereTheInputShowsThem) {
  DbBuilder in;
  const std::vector<Fields> records = {
      {{1, "one"}, {2, std::string(700, 'a')}},
      {{3, std::string(3000, 'b')}, {3, "again"}, {9, std::string(1200, 'c')}},
      {{4, "four"}},
  };
  for (size_t i = 0; i < records.size(); ++i) {
    in.appendRecord(CraftedRecord{static_cast<int32_t>(i + 1), records[i]});
  }
  in.install(fake, "IN");
  const auto input = Database::openDatabase("", "IN", FileAccess::kReadOnly);
  for (const int shown : {1, 2, 5, 100}) {
    fake.recordsShown = shown;
    out = Database::createDatabase("", "OUT");
    Record record;
    for (int32_t mfn = 1; mfn <= 3; ++mfn) {
      out->startOutputRecord();
      input->readRecord(mfn, record, /*leaderOnly=*/true);
      ASSERT_TRUE(Database::copiesStraight(record)) << mfn;
      out->writeRecordFrom(*input, record, mfn);
    }
    out->commit(false);
    out->closeDatabase();
    out.reset();
    for (int32_t mfn = 1; mfn <= 3; ++mfn) {
      EXPECT_EQ(readBack(mfn), records[static_cast<size_t>(mfn - 1)]) << shown << " " << mfn;
    }
  }

  fake.recordsShown = 100;
  out = Database::createDatabase("", "OUT");
  out->startOutputRecord();
  Record record;
  input->readRecord(2, record, /*leaderOnly=*/true);
  // The file keeps MFN 2's leader and directory, not its data.
  fake.files["IN.MST"].resize(support::offsetOf({2, 100}));
  EXPECT_EQ(exitCodeOf([&] { out->writeRecordFrom(*input, record, 2); }), 100);
  EXPECT_EQ(fake.errors.back(), "Runtime error 100 at loadMasterBlocks IN.MST.");
  out->commit(false);
  EXPECT_EQ(control()[0], 1);
}

TEST_F(WriteTest, AFailedWriteLeavesWhatWasWrittenBefore) {
  struct Case {
    const char* file;
    int nth;
    const char* report;
    bool recordInBlock2;
    int nxtmfn;
    int pointer;
    int32_t mfnAt401;  // the int32 at block 1, position 401
  };
  // Block 1 as openOutput left it: bytes 0xEE from position 65 on.
  constexpr int32_t kUntouched = static_cast<int32_t>(0xEEEEEEEEu);
  // A record from position 401 of block 1 into block 2: the files receive
  // MST 1, MST 2, XRF 1, and at the commit MST 1 (control record). Until the
  // control record names it, the record is free space to the next append.
  const int32_t pointer = DbBuilder::pointerFor({1, 401}, 1024);
  const Case cases[] = {
      {"OUT.MST", 1, "Runtime error 101 at writeMasterBlock OUT.MST.", false, 1, 0, kUntouched},
      {"OUT.MST", 2, "Runtime error 101 at writeMasterBlock OUT.MST.", false, 1, 0, 1},
      {"OUT.XRF", 1, "Runtime error 101 at writeXrfBlock OUT.XRF.", true, 1, 0, 1},
      {"OUT.MST", 3, "Runtime error 101 at writeMasterBlock OUT.MST.", true, 1, pointer, 1},
  };
  for (const Case& c : cases) {
    fake.files.clear();
    fake.errors.clear();
    out.reset();
    openOutput({1, 401});
    fake.failWrite(c.file, c.nth);
    EXPECT_EQ(exitCodeOf([&] {
                writeFields({{1, std::string(200, 'r')}});
              }),
              101)
        << c.file << c.nth;
    EXPECT_EQ(fake.errors.back(), c.report) << c.file << c.nth;
    EXPECT_EQ(support::int32At(mst(), 4), c.nxtmfn) << c.file << c.nth;
    EXPECT_EQ(mst().size(), c.recordInBlock2 ? 1024u : 512u) << c.file << c.nth;
    EXPECT_EQ(support::int32At(mst(), support::offsetOf({1, 401})), c.mfnAt401) << c.file << c.nth;
    EXPECT_EQ(support::xrfPointerAt(xrf(), 1, 1), c.pointer) << c.file << c.nth;
  }
}

TEST_F(WriteTest, AShortLastBlockIsReadPaddedAndWrittenWhole) {
  // The master file ends at position 50 of block 2; the next record goes to 51.
  DbBuilder db;
  db.nxtmfn = 1;
  db.nxtmfb = 2;
  db.nxtmfp = 51;
  auto bytes = db.mstBytes();
  bytes.resize(512 + 50, 0x33);
  fake.files["OUT.MST"] = bytes;
  fake.files["OUT.XRF"] = db.xrfBytes();
  out = Database::openDatabase("", "OUT");
  fake.fileLog.clear();
  writeFields({{1, "appended"}});
  EXPECT_EQ(mst().size(), 1024u);
  EXPECT_EQ(bytesFrom({2, 1}, 50), std::vector<uint8_t>(50, 0x33));
  EXPECT_EQ(bytesFrom({2, 51}, 32), layout(1, {{1, "appended"}}));
  EXPECT_EQ(support::byteAt(mst(), 2, 83), 2);
  EXPECT_EQ(support::byteAt(mst(), 2, 84), 0);
  EXPECT_EQ(fake.fileLog, (std::vector<std::string>{"read OUT.MST 2", "write OUT.MST 2",
                                                    "write OUT.XRF 1", "write OUT.MST 1"}));
  EXPECT_EQ(readBack(1), (Fields{{1, "appended"}}));
}

TEST_F(WriteTest, ADamagedNextPlaceStaysInsideTheBlockBuffer) {
  struct Case {
    int16_t nxtmfp;
    Place record;
  };
  // Block 1 below position 65 is the control record; a place counted on
  // into a later block that lies at an odd offset moves on by one byte.
  const Case cases[] = {
      {0, {1, 65}}, {-7, {1, 65}}, {30, {1, 65}}, {600, {2, 89}}, {1100, {3, 77}}};
  for (const Case& c : cases) {
    fake.files.clear();
    out.reset();
    openOutput({1, c.nxtmfp});
    writeFields({{1, "placed"}});
    EXPECT_EQ(support::xrfPointerAt(xrf(), 1, 1), DbBuilder::pointerFor(c.record, 1024))
        << c.nxtmfp;
    EXPECT_EQ(readBack(1), (Fields{{1, "placed"}})) << c.nxtmfp;
  }
}

// A pointer's block part is 1 or more and small enough to keep the pointer in
// 32 bits; a next place outside that is refused before anything is written.
TEST_F(WriteTest, ARecordNoPointerCanAddressIsRefused) {
  struct Case {
    int32_t nxtmfb;
    int16_t nxtmfp;
    std::vector<std::string> errors;
  };
  const std::string report = "Runtime error 101 at writeRecord OUT.MST.";
  const std::string full =
      "trasbas: OUT.MST: the master file has reached 512 MiB, the most its pointers can address";
  const Case cases[] = {{kMaxPointerBlock + 1, 65, {report, full}},
                        {kMaxPointerBlock, 513, {report, full}},
                        {0, 65, {report}},
                        {-3, 100, {report}},
                        {0, 0, {report}},
                        {-1, 512, {report}}};
  for (const Case& c : cases) {
    fake.files.clear();
    fake.errors.clear();
    out.reset();
    openOutput({c.nxtmfb, c.nxtmfp});
    EXPECT_EQ(exitCodeOf([&] { writeFields({{1, "far"}}); }), 101) << c.nxtmfb;
    EXPECT_EQ(fake.errors, c.errors) << c.nxtmfb;
    EXPECT_TRUE(logged("write").empty()) << c.nxtmfb;
  }
}

// NXTMFN is a 32-bit number: the last MFN a database takes is 2147483646,
// after which NXTMFN is 2147483647. One more record is refused before
// anything is read or written, and NXTMFN never wraps to a negative number.
TEST_F(WriteTest, NoRecordTakesNxtmfnPastTheLargestNumber) {
  openOutput({1, 65}, INT32_MAX);
  const std::vector<uint8_t> before = mst();
  fake.errors.clear();
  EXPECT_EQ(exitCodeOf([&] { writeFields({{1, "one too many"}}); }), 101);
  EXPECT_EQ(fake.errors,
            (std::vector<std::string>{"Runtime error 101 at writeRecord OUT.MST.",
                                      "trasbas: OUT.MST: the database has reached MFN "
                                      "2147483646, the last one NXTMFN can count past"}));
  EXPECT_TRUE(fake.fileLog.empty());
  EXPECT_EQ(mst(), before);
  EXPECT_EQ(out->nextMfn(), INT32_MAX);
  // Reserving the MFN alone, as the copy run does after its last record,
  // is no error.
  fake.errors.clear();
  EXPECT_EQ(exitCodeOf([&] { out->startOutputRecord(); }), -1);
  EXPECT_TRUE(fake.errors.empty());
  EXPECT_EQ(out->nextMfn(), INT32_MAX);
}

}  // namespace
}  // namespace trasbas
