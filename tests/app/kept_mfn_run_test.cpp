// Copy runs with --keep-mfn and --mfn-map on the fake platform. A kept copy
// holds, under each input MFN, the record a renumbering copy of the same
// call writes, every other MFN inexistent; an append keeps MFNs only above
// the output's records, and is refused before anything is written
// otherwise. The map names each record written, in order, and at every
// moment a kill can leave it names records of the output only, all of them
// but at most the output's last.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/copy_run.h"
#include "app/mfn_map.h"
#include "platform/fake_platform.h"
#include "screen/screen.h"
#include "tests/support/crash_states.h"
#include "tests/support/database_check.h"
#include "tests/support/db_builder.h"
#include "tests/support/keys_from_poll.h"
#include "tests/support/output_checks.h"

namespace trasbas {
namespace {

using support::CraftedRecord;
using support::DatabaseView;
using support::DbBuilder;
using support::FileMap;
using support::KeysFromPoll;
using Map = std::vector<std::pair<int32_t, int32_t>>;

// 300 input records of many lengths, every 23rd logically deleted, MFNs 16
// to 20 unused (pointer 0), physically deleted (-2048) or logically deleted
// by their pointer alone, and MFN 300 unused: the output's MFNs cross
// cross-reference blocks, and gaps lie inside and across them.
DbBuilder inputDatabase() {
  DbBuilder db;
  for (int32_t mfn = 1; mfn <= 300; ++mfn) {
    CraftedRecord r{
        mfn,
        {{static_cast<int16_t>(mfn % 7 + 2),
          std::string(static_cast<size_t>(mfn * 53 % 700 + 1), static_cast<char>('a' + mfn % 26))},
         {1, std::string(static_cast<size_t>(mfn % 3 + 1), 'z')}}};
    if (mfn % 23 == 0) r.status = 1;
    const support::Place at = db.appendRecord(r, 1024);
    if (mfn % 23 == 0) db.setPointer(mfn, DbBuilder::pointerFor(at, 1024, true));
    if (mfn == 18 || mfn == 19) db.setPointer(mfn, -DbBuilder::pointerFor(at, 1024));
  }
  for (const int32_t mfn : {16, 17, 300}) db.setPointer(mfn, 0);
  db.setPointer(20, -2048);
  return db;
}

int run(const std::vector<std::string>& words) {
  return exitCodeOf([&] { return runMainBlock(words); });
}

// The map's lines, or a failure naming the first byte that breaks the form
// "<digits>\t<digits>\n".
Map readMap(const std::vector<uint8_t>& bytes) {
  Map lines;
  size_t at = 0;
  const auto number = [&](uint8_t end) {
    int64_t n = 0;
    const size_t first = at;
    while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') {
      n = n * 10 + (bytes[at++] - '0');
    }
    EXPECT_TRUE(at > first && at < bytes.size() && bytes[at] == end) << "at byte " << at;
    ++at;
    return static_cast<int32_t>(n);
  };
  while (at < bytes.size() && !::testing::Test::HasFailure()) {
    const int32_t in = number('\t');
    const int32_t out = number('\n');
    lines.emplace_back(in, out);
  }
  return lines;
}

class KeptMfnRunTest : public ::testing::Test {
 protected:
  KeptMfnRunTest() { fake.install(); }
  // Runs the call on a fresh copy of the input (and the output, when given).
  int runOn(const std::vector<std::string>& words, const FileMap& output = {}) {
    fake.files.clear();
    fake.errors.clear();
    input.install(fake, "IN");
    for (const auto& [name, bytes] : output) fake.files[name] = bytes;
    return run(words);
  }
  DatabaseView output() {
    return support::checkWrittenDatabase(fake.files["OUT.MST"], fake.files["OUT.XRF"]);
  }

  DbBuilder input = inputDatabase();
  FakePlatform fake;
};

// A whole copy, a condition copy and a range with a tag list, each with and
// without --keep-mfn: the kept copy holds under each input MFN that the
// renumbering copy's map names the record that copy wrote for it, every
// other MFN below its NXTMFN is inexistent and NXTMFN is one past the last;
// each map names every record written, in order.
TEST_F(KeptMfnRunTest, AKeptCopyHoldsEachRecordUnderItsInputMfn) {
  const std::vector<std::vector<std::string>> calls = {
      {},
      {"CND=[V1]:['zz']@:"},
      {"INI=100", "FIM=250", "TAG=1,3,5"},
  };
  for (const std::vector<std::string>& options : calls) {
    std::vector<std::string> words = {"IN", "OUT", "CRIA", "VER=0", "--mfn-map=OUT.map"};
    words.insert(words.end(), options.begin(), options.end());
    SCOPED_TRACE(options.empty() ? "whole copy" : options[0]);
    ASSERT_EQ(runOn(words), 0);
    const DatabaseView renumbered = output();
    const Map renumberedMap = readMap(fake.files["OUT.map"]);
    ASSERT_TRUE(renumbered.problems.empty()) << support::describeProblems(renumbered);
    ASSERT_EQ(renumberedMap.size(), renumbered.records.size());
    ASSERT_GT(renumberedMap.size(), 30u);
    const std::vector<std::string> errors = fake.errors;

    words.emplace_back("--keep-mfn");
    ASSERT_EQ(runOn(words), 0);
    EXPECT_EQ(fake.errors, errors);
    const DatabaseView kept = output();
    const Map keptMap = readMap(fake.files["OUT.map"]);
    ASSERT_TRUE(kept.problems.empty()) << support::describeProblems(kept);
    ASSERT_EQ(keptMap.size(), renumberedMap.size());
    std::set<int32_t> keptMfns;
    for (size_t i = 0; i < keptMap.size(); ++i) {
      const auto [in, out] = renumberedMap[i];
      EXPECT_EQ(out, static_cast<int32_t>(i) + 1);
      EXPECT_EQ(keptMap[i], std::make_pair(in, in));
      const support::RecordView* record = kept.record(in);
      ASSERT_NE(record, nullptr) << in;
      EXPECT_TRUE(record->sameContent(*renumbered.record(out))) << in;
      keptMfns.insert(in);
    }
    EXPECT_EQ(kept.records.size(), keptMfns.size());
    EXPECT_EQ(kept.nxtmfn, keptMap.back().first + 1);
    EXPECT_EQ(kept.holes.size(), static_cast<size_t>(kept.nxtmfn - 1) - keptMfns.size());
    for (const int32_t hole : kept.holes) EXPECT_FALSE(keptMfns.contains(hole)) << hole;
  }
}

// ANX with --keep-mfn onto an output of 20 records (NXTMFN 21): from input
// MFN 16 on, the range below NXTMFN holds no positive pointer (16 to 20 are
// unused or deleted by their pointers), so the copies go on from MFN 21
// under their own MFNs; MFNs 18 and 19, whose leaders say active, are left
// out with a warning, as they cannot keep their MFNs. From MFN 15 or from
// MFN 1 the run is refused, exit code 8, naming the first such MFN, and the
// output and the map stay empty of this run.
TEST_F(KeptMfnRunTest, AnAppendKeepsMfnsOnlyAboveTheOutputsRecords) {
  DbBuilder base;
  for (int32_t mfn = 1; mfn <= 20; ++mfn) {
    base.appendRecord(CraftedRecord{mfn, {{7, "base record " + std::to_string(mfn)}}}, 1024);
  }
  const FileMap before = {{"OUT.MST", base.mstBytes()}, {"OUT.XRF", base.xrfBytes()}};
  for (const int32_t first : {15, 1}) {
    SCOPED_TRACE(first);
    EXPECT_EQ(runOn({"IN", "OUT", "ANX", "INI=" + std::to_string(first), "--keep-mfn",
                     "--mfn-map=OUT.map"},
                    before),
              kExitOutputInconsistent);
    EXPECT_EQ(fake.errors,
              std::vector<std::string>{"trasbas: OUT.MST: input MFN " + std::to_string(first) +
                                       " would go below NXTMFN 21 (--keep-mfn appends above the "
                                       "output's records only); nothing was appended"});
    EXPECT_TRUE(fake.files["OUT.MST"] == before.at("OUT.MST"));
    EXPECT_TRUE(fake.files["OUT.XRF"] == before.at("OUT.XRF"));
    EXPECT_TRUE(fake.files["OUT.map"].empty());
  }

  ASSERT_EQ(
      runOn({"IN", "OUT", "ANX", "INI=16", "FIM=140", "VER=0", "--keep-mfn", "--mfn-map=OUT.map"},
            before),
      kExitRecordsLeftOut);
  EXPECT_EQ(fake.errors,
            (std::vector<std::string>{
                "trasbas: MFN 18 left out: with --keep-mfn it would go below NXTMFN 21 of OUT.MST",
                "trasbas: MFN 19 left out: with --keep-mfn it would go below NXTMFN 21 of OUT.MST",
                "trasbas: 2 records left out (MFNs 18, 19); 114 copied"}));
  const DatabaseView appended = output();
  ASSERT_TRUE(appended.problems.empty()) << support::describeProblems(appended);
  EXPECT_EQ(appended.nxtmfn, 141);
  Map expected;
  for (int32_t mfn = 21; mfn <= 140; ++mfn) {
    if (mfn % 23 != 0) expected.emplace_back(mfn, mfn);
  }
  EXPECT_EQ(readMap(fake.files["OUT.map"]), expected);
  EXPECT_EQ(appended.holes, (std::vector<int32_t>{23, 46, 69, 92, 115, 138}));
  for (int32_t mfn = 1; mfn <= 20; ++mfn) {
    ASSERT_NE(appended.record(mfn), nullptr);
    EXPECT_EQ(appended.record(mfn)->fieldList(),
              (support::Fields{{7, "base record " + std::to_string(mfn)}}));
  }
}

// A map that cannot be made, or that would be a file of either database,
// ends the run before the output is touched: a "CRIA" does not delete the
// old output.
TEST_F(KeptMfnRunTest, AMapThatCannotBeMadeIsAnErrorBeforeTheOutputChanges) {
  ASSERT_EQ(runOn({"IN", "OUT", "CRIA", "FIM=5"}), 0);
  const FileMap old = {{"OUT.MST", fake.files["OUT.MST"]}, {"OUT.XRF", fake.files["OUT.XRF"]}};
  struct Case {
    std::string mode;
    std::string map;
    std::vector<std::string> errors;
    int code;
  };
  const Case cases[] = {
      {"CRIA", "ro.map", {"Runtime error 5 at createMfnMap ro.map."}, kErrorAccessDenied},
      {"CRIA",
       "IN.XRF",
       {"trasbas: the map file IN.XRF is the database file IN.XRF; nothing was changed"},
       kErrorAccessDenied},
      {"ANX",
       "OUT.MST",
       {"trasbas: the map file OUT.MST is the database file OUT.MST; nothing was changed"},
       kErrorAccessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map);
    fake.readOnlyFiles = {"ro.map"};
    EXPECT_EQ(runOn({"IN", "OUT", c.mode, "--mfn-map=" + c.map}, old), c.code);
    EXPECT_EQ(fake.errors, c.errors);
    EXPECT_TRUE(fake.files["OUT.MST"] == old.at("OUT.MST"));
    EXPECT_TRUE(fake.files["OUT.XRF"] == old.at("OUT.XRF"));
    EXPECT_TRUE(fake.files["IN.XRF"] == input.xrfBytes());
  }
}

// A run refused before it writes a record, with an old map under the map's
// name: the run ends with its refusal, and the old map keeps its bytes (an
// accidental second call must not empty the map of the first). A map that
// is not there is not made.
TEST_F(KeptMfnRunTest, ARefusedRunLeavesAnOldMapAsItWas) {
  ASSERT_EQ(runOn({"IN", "OUT", "CRIA", "FIM=40", "--keep-mfn"}), 0);
  const FileMap output = {{"OUT.MST", fake.files["OUT.MST"]}, {"OUT.XRF", fake.files["OUT.XRF"]}};
  const std::vector<uint8_t> oldMap = {'7', '\t', '7', '\n'};
  struct Case {
    const char* name;
    std::vector<std::string> words;
    FileMap files;
    int code;
  };
  const Case cases[] = {
      {"an append below NXTMFN",
       {"IN", "OUT", "ANX", "--keep-mfn", "INI=30"},
       output,
       kExitOutputInconsistent},
      {"an append to no output", {"IN", "NONE", "ANX", "--keep-mfn"}, {}, kErrorFileNotFound},
      {"a creation over the input", {"IN", "IN", "CRIA"}, {}, kExitOutputIsInput},
      {"an output in use", {"IN", "OUT", "ANX"}, output, kExitInUse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool mapThere : {true, false}) {
      FileMap files = c.files;
      if (mapThere) files["OUT.map"] = oldMap;
      std::vector<std::string> words = c.words;
      words.emplace_back("--mfn-map=OUT.map");
      fake.filesInUse.clear();
      if (c.code == kExitInUse) fake.filesInUse = {"OUT.MST"};
      EXPECT_EQ(runOn(words, files), c.code);
      EXPECT_EQ(fake.files.contains("OUT.map"), mapThere);
      if (mapThere) {
        EXPECT_TRUE(fake.files["OUT.map"] == oldMap);
      }
      for (const auto& [name, bytes] : c.files) EXPECT_TRUE(fake.files[name] == bytes) << name;
    }
  }
  fake.filesInUse.clear();
}

// A run whose output cannot be opened ends with the output's error, and
// without a map: the map is made only once the run can go on.
TEST_F(KeptMfnRunTest, AnOutputThatCannotBeOpenedMakesNoMap) {
  fake.files.clear();
  input.install(fake, "IN");
  EXPECT_EQ(run({"IN", "NONE", "ANX", "--mfn-map=OUT.map"}), kErrorFileNotFound);
  EXPECT_FALSE(fake.files.contains("OUT.map"));
}

// Every state a kill can leave of a run with a map, kept or renumbered:
// the output is a prefix of the uninterrupted run's that its control record
// commits, and the map's lines are whole and name, in order, the records of
// the output and only those, except that the output's last records may
// still lack their lines (a kill between a commit and its lines).
TEST_F(KeptMfnRunTest, AtEveryMomentAKillLeavesTheMapNamesOnlyRecordsOfTheOutput) {
  const std::vector<std::vector<std::string>> calls = {
      {"IN", "OUT", "CRIA", "VER=0", "FIM=160", "--keep-mfn", "--mfn-map=OUT.map"},
      {"IN", "OUT", "CRIA", "VER=0", "FIM=160", "--mfn-map=OUT.map", "CND=[V1]:['zz']@:"},
  };
  for (const std::vector<std::string>& words : calls) {
    SCOPED_TRACE(words.back());
    fake.files.clear();
    input.install(fake, "IN");
    const FileMap start = fake.files;
    fake.stores.clear();
    fake.grownAhead.clear();
    ASSERT_EQ(run(words), 0);
    const DatabaseView reference = output();
    const Map referenceMap = readMap(fake.files["OUT.map"]);
    ASSERT_EQ(referenceMap.size(), reference.records.size());
    std::vector<int32_t> allowedHoles = reference.holes;
    int unmapped = 0;
    support::forEachCutState(
        start, fake.stores, fake.grownAhead,
        [&](const FileMap& files, const support::CutMoment& moment) {
          if (::testing::Test::HasFailure() || !files.contains("OUT.map") ||
              !files.contains("OUT.XRF") || files.at("OUT.XRF").empty()) {
            return;
          }
          const DatabaseView view =
              support::checkCommittedDatabase(files.at("OUT.MST"), files.at("OUT.XRF"));
          support::expectPrefixOf(view, reference, allowedHoles, moment.text());
          const Map map = readMap(files.at("OUT.map"));
          ASSERT_LE(map.size(), view.records.size()) << moment.text();
          for (size_t i = 0; i < map.size(); ++i) {
            ASSERT_EQ(map[i], referenceMap[i]) << moment.text();
            ASSERT_EQ(view.records[i].mfn, map[i].second) << moment.text();
          }
          if (map.size() < view.records.size()) ++unmapped;
        });
    // The moments between a commit and its lines are among those seen.
    EXPECT_GE(unmapped, 1);
  }
}

// A kept copy with a map stopped at the pause prompt after input MFN 46
// (deleted): the command that goes on carries --keep-mfn and names a map of
// its own, and completes the copy byte for byte; the two maps together are
// the uninterrupted run's.
TEST(KeptMfnStopTest, TheCommandThatGoesOnKeepsMfnsAndMakesAMapOfItsOwn) {
  const DbBuilder input = inputDatabase();
  const std::vector<std::string> create = {"IN",    "OUT",        "CRIA",
                                           "VER=0", "--keep-mfn", "--mfn-map=maps/OUT.map"};
  FileMap reference;
  {
    FakePlatform fake;
    fake.install();
    input.install(fake, "IN");
    ASSERT_EQ(run(create), 0);
    reference = fake.files;
  }
  KeysFromPoll fake;
  fake.install();
  input.install(fake, "IN");
  fake.firstPoll = 46;
  fake.keys = {'k', 'n'};
  ASSERT_EQ(run(create), 0);
  ASSERT_FALSE(fake.errors.empty());
  EXPECT_EQ(fake.errors.back(),
            "trasbas: stopped after input MFN 46 (41 records written); to go on: trasbas IN OUT "
            "ANX --keep-mfn --mfn-map=maps/OUT-47.map INI=47 VER=0");
  const std::vector<uint8_t> firstMap = fake.files["maps/OUT.map"];
  fake.errors.clear();
  ASSERT_EQ(run({"IN", "OUT", "ANX", "INI=47", "VER=0", "--keep-mfn", "--mfn-map=maps/OUT-47.map"}),
            0);
  EXPECT_TRUE(fake.errors.empty());
  EXPECT_TRUE(fake.files["OUT.MST"] == reference["OUT.MST"]);
  EXPECT_TRUE(fake.files["OUT.XRF"] == reference["OUT.XRF"]);
  std::vector<uint8_t> both = firstMap;
  const std::vector<uint8_t>& second = fake.files["maps/OUT-47.map"];
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_EQ(both, reference["maps/OUT.map"]);
}

// The lines of one commit go to the file in writes of at most 64 KiB, each
// of whole lines, so that a kill between two of them leaves lines that are
// whole and in order.
TEST(MfnMapTest, ManyLinesGoInWritesOfWholeLines) {
  FakePlatform fake;
  fake.install();
  MfnMap map;
  map.create("OUT.map");
  std::string all;
  for (int32_t mfn = 1; mfn <= 12000; ++mfn) {
    map.addLine(mfn + 1000000, mfn);
    all += std::to_string(mfn + 1000000) + "\t" + std::to_string(mfn) + "\n";
  }
  map.writeLines();
  EXPECT_EQ(std::string(fake.files["OUT.map"].begin(), fake.files["OUT.map"].end()), all);
  size_t appended = 0;
  for (const FakePlatform::Store& store : fake.stores) {
    if (store.record != FakePlatform::Store::kAppended) continue;
    EXPECT_LE(store.bytes.size(), MfnMap::kLinesWritten);
    EXPECT_EQ(store.bytes.back(), '\n');
    appended += store.bytes.size();
  }
  EXPECT_EQ(appended, all.size());
  EXPECT_GT(all.size(), 2 * MfnMap::kLinesWritten);
}

// A kill can cut a write into a file short where the write crosses a 4 KiB
// page of the file, leaving the first part of a line at the map's end. So
// the map's writes, of lines of every length, each cross such a boundary
// only inside their first line: every line end of a write but the first
// one's lies in one page with the write's end.
TEST(MfnMapTest, AWriteCrossesAPageBoundaryOnlyInsideItsFirstLine) {
  FakePlatform fake;
  fake.install();
  MfnMap map;
  map.create("OUT.map");
  std::string all;
  int32_t mfn = 1;
  for (const int32_t step : {1, 7, 997, 100003, 2000003}) {
    for (int i = 0; i < 900; ++i, mfn += step) {
      map.addLine(mfn, i + 1);
      all += std::to_string(mfn) + "\t" + std::to_string(i + 1) + "\n";
    }
    map.writeLines();
  }
  EXPECT_EQ(std::string(fake.files["OUT.map"].begin(), fake.files["OUT.map"].end()), all);
  constexpr size_t kPage = 4096;
  size_t at = 0;
  for (const FakePlatform::Store& store : fake.stores) {
    if (store.record != FakePlatform::Store::kAppended) continue;
    const std::string bytes(store.bytes.begin(), store.bytes.end());
    ASSERT_EQ(bytes.back(), '\n');
    const size_t firstLineEnd = at + bytes.find('\n') + 1;
    const size_t end = at + bytes.size();
    // No page boundary between the first line's end and the write's end.
    EXPECT_TRUE(firstLineEnd == end || firstLineEnd / kPage == (end - 1) / kPage)
        << "write at " << at << " of " << bytes.size() << " bytes";
    at = end;
  }
  EXPECT_EQ(at, all.size());
}

TEST(KeptMfnStopTest, TheMapOfTheCommandThatGoesOn) {
  struct Case {
    const char* name;
    const char* expected;
  } cases[] = {
      {"out.map", "out-1201.map"}, {"maps/out", "maps/out-1201"},     {"a.b/out", "a.b/out-1201"},
      {".map", ".map-1201"},       {"x\\y.z.tsv", "x\\y.z-1201.tsv"},
  };
  for (const Case& c : cases) EXPECT_EQ(goOnMapName(c.name, 1201), c.expected) << c.name;
}

}  // namespace
}  // namespace trasbas
