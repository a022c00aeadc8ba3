// Evaluates arbitrary condition formats against the records of the demo
// database and of a crafted record with long and repeated fields, as the
// copy run does for "CND=". The input's first byte chooses the record; the
// rest is the condition. Whatever the text, the evaluator gives a result
// without any report, and the same result twice.

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/database.h"
#include "engine/read.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/seed_databases.h"
#include "platform/fake_platform.h"
#include "platform/text_ops.h"
#include "select/condition.h"
#include "tests/support/db_builder.h"

namespace trasbas::fuzz {

namespace {

// The demo database with one more record: fields of 600 and 255 bytes, a
// tag repeated 30 times, a negative tag and an empty field.
const DatabaseImage& database() {
  static const DatabaseImage image = [] {
    DatabaseImage demo = demoDatabase(TRASBAS_DEMO_TEXT);
    support::DbBuilder db;
    const int32_t next = demo.mst.size() >= 8 ? support::int32At(demo.mst, 4) : 1;
    std::vector<support::Field> fields;
    fields.push_back({70, std::string(600, 'L')});
    fields.push_back({24, std::string(255, 'T')});
    for (int i = 0; i < 30; ++i) fields.push_back({10, "Author " + std::to_string(i)});
    fields.push_back({-1, "negative"});
    fields.push_back({90, ""});
    // The crafted record goes after the demo's records, in a block of its own.
    const int32_t block = static_cast<int32_t>(demo.mst.size() / 512) + 1;
    db.placeRecord(support::Place{block, 1}, support::CraftedRecord(next, fields));
    const std::vector<uint8_t> bytes = db.mstBytes();
    demo.mst.resize(static_cast<size_t>(block - 1) * 512, 0);
    demo.mst.insert(demo.mst.end(), bytes.begin() + static_cast<std::ptrdiff_t>(block - 1) * 512,
                    bytes.end());
    support::pokeInt32(demo.mst, 4, next + 1);
    const auto xrfBlocks = static_cast<size_t>(support::xrfBlockOf(next));
    if (demo.xrf.size() < xrfBlocks * 512) demo.xrf.resize(xrfBlocks * 512, 0);
    support::setXrfPointer(demo.xrf, next,
                           support::DbBuilder::pointerFor(support::Place{block, 1}, 1024));
    return demo;
  }();
  return image;
}

}  // namespace

}  // namespace trasbas::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trasbas;
  using namespace trasbas::fuzz;
  FuzzInput input(data, size);
  const uint8_t first = input.takeByte();
  const Text condition(input.rest());

  FakePlatform fake;
  fake.install();
  fake.files["IN.MST"] = database().mst;
  fake.files["IN.XRF"] = database().xrf;
  // Opens the database afresh and evaluates as the copy run does, after
  // reading the record. MFN 0 and one past the last are in the choice: the
  // evaluator then works on what the opening left.
  const auto evaluate = [&] {
    const auto in = Database::openDatabase(Text(), Text("IN"), FileAccess::kReadOnly);
    Record record;
    const int32_t choices = in->nextMfn() + 1;
    in->readRecord(first % choices, record);
    return Condition(condition, ',').evaluate(record);
  };
  const Text result = evaluate();
  require(evaluate() == result, "a condition gives the same result each time");
  require(fake.errors.empty(), "a condition is never reported");
  return 0;
}
