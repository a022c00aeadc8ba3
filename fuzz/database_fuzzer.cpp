// Opens a database made of arbitrary master and cross-reference bytes and
// reads every MFN, as the copy run does, with every accessor the run and the
// condition formats use. Whatever the bytes, the reader ends normally or with
// a run-time error report, keeps its results within a record's limits and
// never changes the files.

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "engine/database.h"
#include "engine/read.h"
#include "fuzz/fuzz_input.h"
#include "platform/fake_platform.h"

namespace trasbas::fuzz {

namespace {

// Checks one fully read record in three steps: its limits, its directory against its data, and its
// accessors against the directory. The limits come first, since the loops below index outDirectory
// by outFieldCount.
void checkCurrentRecord(const Record& record) {
  const uint8_t status = record.recordStatus();
  require(status <= kStatusInexistent, "status is 0 to 3");
  const OutputRecord& out = record.fields;
  require(out.outFieldCount <= kMaxFields, "at most 200 fields");
  require(out.outNextPos >= 1 && out.outNextPos - 1 <= kMaxDataBytes, "data within 8000 bytes");
  // Positions are 1-based, so data counts the bytes of the fields already passed: lengths 6, 1 and
  // 1 must sit at 1, 7 and 8, with outNextPos at 9. A record without fields has outNextPos 1.
  int data = 0;
  for (int i = 0; i < out.outFieldCount; ++i) {
    const OutputEntry& e = out.outDirectory[static_cast<size_t>(i)];
    require(e.position == data + 1, "fields lie back to back");
    data += e.length;
  }
  require(data == out.outNextPos - 1, "the next position follows the last field");
  if (status == kStatusPhysicallyDeleted || status == kStatusInexistent) {
    require(out.outFieldCount == 0, "a record without a place has no fields");
  }

  // Index 0 and the index past the last field are tried too, to show that the accessors give tag 0
  // and empty text there. With at most 200 fields the index ends at 201, which still fits the
  // uint8_t cast for fieldText.
  for (int i = 0; i <= out.outFieldCount + 1; ++i) {
    const int16_t tag = record.fieldTag(static_cast<int16_t>(i));
    const bool inDirectory = i >= 1 && i <= out.outFieldCount;
    if (!inDirectory) require(tag == 0, "no tag outside the directory");
    // Every slice that holds bytes, and the first one past them.
    const int slices =
        inDirectory ? out.outDirectory[static_cast<size_t>(i - 1)].length / 255 + 2 : 2;
    // A 600-byte field has 600 / 255 + 2 = 4 slices, of 255, 255, 90 and 0 bytes.
    for (uint8_t slice = 0; slice < slices; ++slice) {
      uint8_t s = slice;
      const Text text = record.fieldText(static_cast<uint8_t>(i), s);
      if (inDirectory) {
        const OutputEntry& e = out.outDirectory[static_cast<size_t>(i - 1)];
        const int remaining = e.length - 255 * slice;
        const int expected = remaining <= 0 ? 0 : (remaining > 255 ? 255 : remaining);
        require(text.length() == expected, "a slice gives the field's bytes from it on");
      } else {
        require(text.empty(), "no text outside the directory");
      }
    }
  }
}

}  // namespace

}  // namespace trasbas::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trasbas;
  using namespace trasbas::fuzz;
  FuzzInput input(data, size);
  const DatabaseImage image = input.takeImage();

  FakePlatform fake;
  fake.install();
  fake.files["IN.MST"] = image.mst;
  fake.files["IN.XRF"] = image.xrf;
  const int code = exitCodeOf([&] {
    const auto in = Database::openDatabase(Text(), Text("IN"), FileAccess::kReadOnly);
    Record record;
    const int64_t next = in->nextMfn();
    for (const int64_t mfn :
         {int64_t{0}, int64_t{-1}, int64_t{INT32_MIN}, next, int64_t{INT32_MAX}}) {
      // next is held in 64 bits and may lie outside int32_t, where the cast below would turn it
      // into another MFN.
      if (mfn < INT32_MIN || mfn > INT32_MAX) continue;
      in->readRecord(static_cast<int32_t>(mfn), record);
      require(record.recordStatus() == kStatusInexistent,
              "an MFN outside the database is inexistent");
    }
    for (int64_t mfn = 1; mfn < next; ++mfn) {
      // One Record serves all the reads, so anything left over from an earlier read would show in
      // the checks that follow the full one.
      in->readRecord(static_cast<int32_t>(mfn), record, /*leaderOnly=*/true);
      in->readRecord(static_cast<int32_t>(mfn), record);
      require(record.currentMfn() == mfn, "the record read is the one asked for");
      checkCurrentRecord(record);
    }
  });
  // A code of -1 stands for a lambda that ended without a run-time error.
  if (code != -1) {
    require(code == kErrorShortRead, "a damaged database ends only with a short read");
    require(fake.errors.size() >= 1 && fake.errors.back().rfind("Runtime error 100 at ", 0) == 0,
            "the run-time error report names the error");
  }
  require(fake.openFiles() <= 2, "no more than the database's files are open");
  // The count is tested before the contents because indexing files adds a missing name.
  require(fake.files.size() == 2 && fake.files["IN.MST"] == image.mst &&
              fake.files["IN.XRF"] == image.xrf,
          "the input is never changed");
  return 0;
}
