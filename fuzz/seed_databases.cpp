/*
 * Builds master and cross-reference images in memory with DbBuilder, either from a text source or
 * from hand-made records. Ordinary records are simply appended; where a case needs a certain block
 * position or pointer, the record is placed and its pointer set in a separate call. Damage to
 * single values in the bytes is done last, on the finished image. The images go back to the caller
 * by value, and nothing is written to disk here.
 */
#include "fuzz/seed_databases.h"

#include <cstdint>
#include <fstream>
#include <sstream>

#include "tests/support/db_builder.h"

namespace trasbas::fuzz {

namespace {

using support::CraftedRecord;
using support::DbBuilder;
using support::Field;
using support::Place;

constexpr int32_t kAdded = 1024;

DatabaseImage imageOf(const DbBuilder& builder) {
  return DatabaseImage{builder.mstBytes(), builder.xrfBytes()};
}

// Appends a logically deleted record: STATUS 1 and a negated pointer.
void appendDeleted(DbBuilder& db, CraftedRecord record) {
  // The record is a copy, so the caller's stays as it was. Its place is known only after the
  // append, which is why the pointer is set second.
  record.status = 1;
  const Place at = db.appendRecord(record, kAdded);
  db.setPointer(record.mfn, DbBuilder::pointerFor(at, kAdded, true));
}

std::string filler(size_t count, char first) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += static_cast<char>(first + static_cast<char>(i % 26));
  return text;
}

}  // namespace

DatabaseImage demoDatabase(const std::string& sourcePath) {
  DbBuilder db;
  std::ifstream in(sourcePath);
  std::string line;
  std::vector<Field> fields;
  bool deleted = false;
  int32_t mfn = 0;
  // Ends the record being gathered. MFNs count up from 1 and only for records with fields, so
  // several blank lines in a row add nothing.
  const auto finish = [&] {
    if (fields.empty()) return;
    CraftedRecord record(++mfn, fields);
    if (deleted) {
      appendDeleted(db, record);
    } else {
      db.appendRecord(record, kAdded);
    }
    fields.clear();
    deleted = false;
  };
  while (std::getline(in, line)) {
    // A comment line is passed over before the blank-line test, so it can stand inside a record
    // without ending it.
    if (!line.empty() && line[0] == '#') continue;
    if (line.empty()) {
      finish();
    } else if (line == "*deleted") {
      deleted = true;
    } else {
      // Only the first blank splits: "10 Barros" gives tag 10 and data "Barros". A line without a
      // blank is all tag, with empty data.
      const size_t blank = line.find(' ');
      std::istringstream tag(line.substr(0, blank));
      int value = 0;
      tag >> value;
      fields.push_back(Field{static_cast<int16_t>(value),
                             blank == std::string::npos ? std::string() : line.substr(blank + 1)});
    }
  }
  // The last record may have no blank line after it.
  finish();
  return imageOf(db);
}

std::vector<std::pair<std::string, DatabaseImage>> craftedDatabases() {
  std::vector<std::pair<std::string, DatabaseImage>> out;

  out.emplace_back("empty", imageOf(DbBuilder{}));

  {
    // Leaders and directories over block boundaries, a record of many fields,
    // the longest record, repeated and negative tags, every pointer form.
    DbBuilder db;
    // Position 499 is so near the end of a 512-byte block that the 18-byte leader runs over into
    // the next one.
    db.placeRecord(Place{1, 499}, CraftedRecord(1, {{24, "across"}, {10, "b"}, {10, "a"}}));
    db.setPointer(1, DbBuilder::pointerFor(Place{1, 499}, kAdded));
    std::vector<Field> many;
    for (int i = 0; i < 150; ++i) many.push_back({static_cast<int16_t>(i % 7), "x"});
    db.placeRecord(Place{2, 400}, CraftedRecord(2, many));
    db.setPointer(2, DbBuilder::pointerFor(Place{2, 400}, 512));
    std::vector<Field> longest;
    // Thirteen fields of 600 bytes and one of 200 make 7800 + 200 = 8000, the most data a record
    // may hold.
    for (int i = 0; i < 13; ++i)
      longest.push_back({static_cast<int16_t>(100 - i), filler(600, 'a')});
    longest.push_back({-5, filler(200, 'A')});
    db.placeRecord(Place{5, 1}, CraftedRecord(3, longest));
    db.setPointer(3, DbBuilder::pointerFor(Place{5, 1}, 0));
    db.setPointer(4, -2048);
    db.setPointer(5, 0);
    db.placeRecord(Place{30, 100}, CraftedRecord(6, {{1, "negative pointer, active"}}));
    db.setPointer(6, DbBuilder::pointerFor(Place{30, 100}, kAdded, true));
    db.placeRecord(Place{30, 200}, CraftedRecord(7, {{1, "both flags"}}));
    db.setPointer(7, DbBuilder::pointerFor(Place{30, 200}, kAdded + 512));
    appendDeleted(db, CraftedRecord(8, {{2, "deleted"}}));
    out.emplace_back("corners", imageOf(db));
  }

  {
    // Damaged: a pointer past the end, a leader with another MFN, NVF -1, a
    // negative and a huge LEN, a record cut by the end of the file.
    DbBuilder db;
    db.appendRecord(CraftedRecord(1, {{10, "good"}}), kAdded);
    db.setPointer(2, DbBuilder::pointerFor(Place{900, 1}, kAdded));
    db.setPointer(8, DbBuilder::pointerFor(
                         db.appendRecord(CraftedRecord(99, {{10, "wrong mfn"}}), kAdded), kAdded));
    db.nxtmfn = 10;
    CraftedRecord negativeNvf(3, {{10, "n"}});
    negativeNvf.nvf = -1;
    db.appendRecord(negativeNvf, kAdded);
    CraftedRecord hugeNvf(4, {{10, "n"}});
    hugeNvf.nvf = 32000;
    db.appendRecord(hugeNvf, kAdded);
    const Place five = db.appendRecord(CraftedRecord(5, {{10, filler(40, 'a')}}), kAdded);
    const Place six = db.appendRecord(CraftedRecord(6, {{10, filler(40, 'b')}}), kAdded);
    db.appendRecord(CraftedRecord(7, {{10, filler(700, 'k')}}), kAdded);
    DatabaseImage image = imageOf(db);
    // Record 5's LEN becomes -3, record 6's 30000; record 7 loses its last
    // 300 bytes to the end of the file.
    support::pokeInt16(image.mst, support::offsetOf(five) + 18 + 4, -3);
    // The 18-byte leader comes first; LEN is 4 bytes into the first directory entry, after its tag
    // and position.
    support::pokeInt16(image.mst, support::offsetOf(six) + 18 + 4, 30000);
    image.mst.resize(image.mst.size() - 300);
    out.emplace_back("damaged", image);
  }

  {
    // Three cross-reference blocks, the middle one numbered as the last.
    DbBuilder db;
    // A 512-byte block holds a 4-byte number and 127 pointers, so 260 MFNs fill two blocks (254)
    // and put six in the third.
    db.xrfBlocks = 3;
    for (int32_t mfn = 1; mfn <= 260; ++mfn) {
      if (mfn % 50 == 0) {
        appendDeleted(db, CraftedRecord(mfn, {{3, "gone"}}));
      } else {
        db.appendRecord(CraftedRecord(mfn, {{static_cast<int16_t>(mfn % 9), std::to_string(mfn)}}),
                        kAdded);
      }
    }
    DatabaseImage image = imageOf(db);
    support::pokeInt32(image.xrf, 512, -2);
    out.emplace_back("three-xrf-blocks", image);
  }
  return out;
}

}  // namespace trasbas::fuzz
