// Appending to an output database that a cut-off run left behind.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/database.h"
#include "engine/output_record.h"
#include "engine/read.h"
#include "tests/support/db_builder.h"
#include "tests/support/engine_fixture.h"

namespace trasbas {
namespace {

using support::EngineTest;

class CutOffOutputTest : public EngineTest {};

// A run of an earlier version cut off while it wrote MFN 127, after the new
// cross-reference block 2 and the control record that names MFN 128, before
// block 1 received its positive number, leaves both blocks negative. The run
// that appends MFN 128 renumbers block 1.
TEST_F(CutOffOutputTest, AppendingRenumbersABlockThatACutLeftNegative) {
  struct Case {
    const char* name;
    bool cutBeforeRenumbering;
    std::vector<std::string> startLog;  // the appending run's first start
  } cases[] = {
      {"cut before renumbering", true, {"write OUT.XRF 1", "read OUT.XRF 2"}},
      {"run to its end", false, {"read OUT.XRF 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.files.clear();
    {
      const auto cut = Database::createDatabase("", "OUT");
      OutputRecord record;
      for (int mfn = 1; mfn <= 127; ++mfn) {
        record.clear();
        cut->startOutputRecord();
        record.addField(10, "record " + std::to_string(mfn));
        cut->writeRecord(record);
      }
      cut->commit(false);
      EXPECT_EQ(support::xrfBlockNumber(fake.files["OUT.XRF"], 1), 1);
      EXPECT_EQ(support::xrfBlockNumber(fake.files["OUT.XRF"], 2), -2);
      if (c.cutBeforeRenumbering) support::pokeInt32(fake.files["OUT.XRF"], 0, -1);
    }

    const auto out = Database::openDatabase("", "OUT");
    OutputRecord record;
    fake.fileLog.clear();
    out->startOutputRecord();
    EXPECT_EQ(fake.fileLog, c.startLog);
    record.addField(10, "record 128");
    out->writeRecord(record);
    out->commit(false);
    const auto& xrf = fake.files["OUT.XRF"];
    ASSERT_EQ(xrf.size(), 2u * 512);
    EXPECT_EQ(support::xrfBlockNumber(xrf, 1), 1);
    EXPECT_EQ(support::xrfBlockNumber(xrf, 2), -2);
    Record read;
    out->readRecord(128, read);
    EXPECT_EQ(read.recordStatus(), kStatusActive);
    uint8_t slice = 0;
    EXPECT_EQ(read.fieldText(1, slice), Text("record 128"));
  }
}

}  // namespace
}  // namespace trasbas
