// The built program with --keep-mfn and --mfn-map, its output read back by
// the independent reader: copies of the shared samples keep every record
// under its input MFN; a range from MFN 1000 into a new database leaves
// cross-reference blocks 1 to 8 with zero pointers before it; an append is
// refused below the output's NXTMFN and completes the copy above it; and a
// run killed at many moments leaves a map that names only records of its
// output, all of them unless the kill came between a commit and the lines
// of its records, and an output that an append from its NXTMFN completes.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/database_check.h"
#include "tests/support/database_files.h"
#include "tests/support/isis_reader.h"
#include "tests/support/output_checks.h"
#include "tests/support/run_program.h"
#include "tests/support/samples.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/skip.h"
#include "tests/support/traced_run.h"
#include "tests/support/whole_file.h"

namespace trasbas {
namespace {

namespace fs = std::filesystem;
using support::copySample;
using support::DatabaseView;
using support::Fields;
using support::IsisView;
using support::lowerCase;
using support::samplesDirectory;
using support::ScratchDirectory;
using support::TracedWrite;
using Map = std::vector<std::pair<int32_t, int32_t>>;

// The lines of a map, "<in>\t<out>\n" each; a line of another form fails.
Map readMap(const std::string& path) {
  const std::vector<uint8_t> bytes = support::readFileBytes(path);
  Map lines;
  std::string line;
  for (const uint8_t b : bytes) {
    if (b != '\n') {
      line += static_cast<char>(b);
      continue;
    }
    const size_t tab = line.find('\t');
    const bool digits = tab != std::string::npos && tab > 0 && tab + 1 < line.size() &&
                        line.find_first_not_of("0123456789\t") == std::string::npos &&
                        line.find('\t', tab + 1) == std::string::npos;
    EXPECT_TRUE(digits) << path << ": \"" << line << "\"";
    if (!digits) return lines;
    lines.emplace_back(std::stoi(line.substr(0, tab)), std::stoi(line.substr(tab + 1)));
    line.clear();
  }
  EXPECT_EQ(line, "") << path << ": a last line without its line end";
  return lines;
}

// The samples that hold deleted or inexistent records below their NXTMFN.
std::vector<std::string> samplesWithGaps() {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(samplesDirectory(), error)) {
    if (!entry.is_directory()) continue;
    support::Bytes mst;
    support::Bytes xrf;
    for (const auto& file : fs::directory_iterator(entry.path())) {
      const std::string extension = lowerCase(file.path().extension().string());
      if (extension == ".mst") mst = support::readFileBytes(file.path().string());
      if (extension == ".xrf") xrf = support::readFileBytes(file.path().string());
    }
    if (mst.size() < 512 || xrf.size() < 512) continue;
    const DatabaseView view = support::readDatabase(mst, xrf);
    if (static_cast<int64_t>(support::activeMfns(view).size()) < int64_t{view.nxtmfn} - 1) {
      names.push_back(entry.path().filename().string());
    }
  }
  std::sort(names.begin(), names.end());
  if (names.empty()) names.push_back("none");
  return names;
}

// A tag that some of the copied input records have and others lack (the one
// most of them have, when every tag is in all or one), as the independent
// reader sees them: the condition on it selects part of the records.
int selectiveTag(const IsisView& input, const std::set<int32_t>& copied) {
  std::map<int, size_t> holding;  // records that hold the tag
  size_t records = 0;
  for (const auto& [mfn, fields] : input.records) {
    if (fields.empty() || !copied.contains(mfn)) continue;
    ++records;
    std::set<int> tags;
    for (const auto& [tag, data] : fields) tags.insert(tag);
    for (const int tag : tags) ++holding[tag];
  }
  int chosen = 0;
  for (const auto& [tag, count] : holding) {
    const bool part = count > 1 && count < records;
    const bool chosenPart = chosen != 0 && holding[chosen] > 1 && holding[chosen] < records;
    if (chosen == 0 || (part && (!chosenPart || count > holding[chosen])) ||
        (!part && !chosenPart && count > holding[chosen])) {
      chosen = tag;
    }
  }
  return chosen;
}

class KeptSampleTest : public ::testing::TestWithParam<std::string> {};

// A whole copy and a condition copy of a sample with deleted records: with
// --keep-mfn the reader finds under each MFN of the renumbering copy's map
// the input's record of that MFN, and nothing under any other MFN; the kept
// copy's map is each of those MFNs twice.
TEST_P(KeptSampleTest, EveryRecordKeepsItsInputMfn) {
  const fs::path sample = fs::path(samplesDirectory()) / GetParam();
  SKIP_WITHOUT_SAMPLES(fs::is_directory(sample), "samples missing: " + sample.string());
  REQUIRE_OR_SKIP(support::isisReaderAvailable(), "the independent reader is missing");
  ScratchDirectory directory;
  const std::string dir = directory.prefix();
  const std::string base = copySample(sample, directory.path());
  const std::optional<IsisView> input = support::readWithIsisReader(dir, base);
  ASSERT_TRUE(input.has_value());
  std::set<int32_t> wholeCopy;  // the input MFNs a whole copy writes
  for (const bool withCondition : {false, true}) {
    std::vector<std::string> options = {"VER=0"};
    if (withCondition) {
      options.push_back("CND=[V" + std::to_string(selectiveTag(*input, wholeCopy)) + "]=[T0]@#");
    }
    const std::string what = options.back();
    std::vector<std::string> renumbering = {base, "RENUM", "CRIA", "--mfn-map=renum.map"};
    renumbering.insert(renumbering.end(), options.begin(), options.end());
    const support::ProgramRun first = support::runProgram(TRASBAS_BINARY, renumbering, dir);
    ASSERT_TRUE(first.exitCode == 0 || first.exitCode == 10) << what << first.err;
    std::vector<std::string> kept = {base, "KEPT", "CRIA", "--keep-mfn", "--mfn-map=kept.map"};
    kept.insert(kept.end(), options.begin(), options.end());
    const support::ProgramRun second = support::runProgram(TRASBAS_BINARY, kept, dir);
    EXPECT_EQ(second.exitCode, first.exitCode) << what;
    EXPECT_EQ(second.err, first.err) << what;

    const Map renumberedMap = readMap(dir + "renum.map");
    const Map keptMap = readMap(dir + "kept.map");
    ASSERT_FALSE(renumberedMap.empty()) << what;
    // The condition selects part of the records.
    if (withCondition) {
      EXPECT_LT(renumberedMap.size(), wholeCopy.size()) << what;
    } else {
      for (const auto& line : renumberedMap) wholeCopy.insert(line.first);
    }
    ASSERT_EQ(keptMap.size(), renumberedMap.size()) << what;
    const DatabaseView view = support::checkWrittenDatabaseFiles(dir, "KEPT");
    ASSERT_TRUE(view.problems.empty()) << what << support::describeProblems(view);
    EXPECT_EQ(view.nxtmfn, keptMap.back().first + 1) << what;
    const std::optional<IsisView> output = support::readWithIsisReader(dir, "KEPT");
    ASSERT_TRUE(output.has_value()) << what;
    EXPECT_EQ(output->errors, "") << what;
    std::set<int32_t> mfns;
    for (size_t i = 0; i < keptMap.size(); ++i) {
      const int32_t in = renumberedMap[i].first;
      EXPECT_EQ(renumberedMap[i].second, static_cast<int32_t>(i) + 1) << what;
      EXPECT_EQ(keptMap[i], std::make_pair(in, in)) << what;
      ASSERT_TRUE(output->records.contains(in)) << what << ": MFN " << in;
      EXPECT_EQ(output->records.at(in), input->records.at(in)) << what << ": MFN " << in;
      mfns.insert(in);
    }
    for (const auto& [mfn, fields] : output->records) {
      EXPECT_TRUE(mfns.contains(mfn) || fields.empty()) << what << ": MFN " << mfn;
    }
    EXPECT_EQ(view.holes.size(), static_cast<size_t>(view.nxtmfn - 1) - mfns.size()) << what;
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, KeptSampleTest, ::testing::ValuesIn(samplesWithGaps()),
                         [](const ::testing::TestParamInfo<std::string>& parameter) {
                           std::string name = parameter.param;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// Input MFNs 1000 to 1100 into a new database keep their MFNs: the
// cross-reference file has blocks 1 to 8 for them (the last one
// negative), with zero pointers for MFNs 1 to 999; the reader reads each
// record as in the input. An append from MFN 1050 is refused, naming the
// first record from there and NXTMFN, and changes nothing; one from MFN 1101 makes the output the
// same, byte for byte, as a kept copy of MFNs 1000 to 1300 at once.
TEST(KeptRangeTest, ARangeFromMfn1000AndAppendsBelowAndAbove) {
  REQUIRE_OR_SKIP(support::isisReaderAvailable(), "the independent reader is missing");
  ScratchDirectory directory;
  const std::string dir = directory.prefix();
  support::generateDatabase(directory.path(), "IN", 1300, 21);
  const DatabaseView input = support::readDatabaseFiles(dir, "IN");
  const std::optional<IsisView> inputRead = support::readWithIsisReader(dir, "IN");
  ASSERT_TRUE(inputRead.has_value());

  ASSERT_EQ(
      support::runQuietly(TRASBAS_BINARY,
                          {"IN", "OUT", "CRIA", "INI=1000", "FIM=1100", "VER=0", "--keep-mfn"},
                          directory.path()),
      0);
  const std::vector<int32_t> active = support::activeMfns(input);
  int32_t lastKept = 0;
  for (const int32_t mfn : active) {
    if (mfn <= 1100) lastKept = mfn;
  }
  ASSERT_GT(lastKept, 1016);
  const std::vector<uint8_t> mst = support::readFileBytes(dir + "OUT.MST");
  const std::vector<uint8_t> xrf = support::readFileBytes(dir + "OUT.XRF");
  ASSERT_EQ(xrf.size(), 9u * 512);
  for (int k = 1; k <= 9; ++k) EXPECT_EQ(support::xrfBlockNumber(xrf, k), k == 9 ? -9 : k) << k;
  for (int32_t mfn = 1; mfn <= 999; ++mfn) {
    ASSERT_EQ(support::xrfPointerAt(xrf, (mfn - 1) / 127 + 1, (mfn - 1) % 127 + 1), 0) << mfn;
  }
  const DatabaseView view = support::checkWrittenDatabase(mst, xrf);
  ASSERT_TRUE(view.problems.empty()) << support::describeProblems(view);
  EXPECT_EQ(view.nxtmfn, lastKept + 1);
  const std::optional<IsisView> output = support::readWithIsisReader(dir, "OUT");
  ASSERT_TRUE(output.has_value());
  EXPECT_EQ(output->errors, "");
  int copied = 0;
  for (const int32_t mfn : active) {
    if (mfn < 1000 || mfn > 1100) continue;
    ++copied;
    ASSERT_NE(view.record(mfn), nullptr) << mfn;
    EXPECT_EQ(output->records.at(mfn), inputRead->records.at(mfn)) << mfn;
  }
  EXPECT_EQ(view.records.size(), static_cast<size_t>(copied));
  EXPECT_GT(copied, 90);

  // Times of change long past, which a refused run must keep: it changes
  // nothing in the output.
  const fs::file_time_type past = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  fs::last_write_time(dir + "OUT.MST", past);
  fs::last_write_time(dir + "OUT.XRF", past);
  const support::ProgramRun below = support::runProgram(
      TRASBAS_BINARY, {"IN", "OUT", "ANX", "INI=1050", "--keep-mfn", "VER=0"}, dir);
  EXPECT_EQ(below.exitCode, 8);
  const int32_t first =
      *std::find_if(active.begin(), active.end(), [](int32_t mfn) { return mfn >= 1050; });
  EXPECT_EQ(below.err, "trasbas: OUT.MST: input MFN " + std::to_string(first) +
                           " would go below NXTMFN " + std::to_string(lastKept + 1) +
                           " (--keep-mfn appends above the output's records only); nothing was "
                           "appended\n");
  EXPECT_EQ(support::readFileBytes(dir + "OUT.MST"), mst);
  EXPECT_EQ(support::readFileBytes(dir + "OUT.XRF"), xrf);
  EXPECT_EQ(fs::last_write_time(dir + "OUT.MST"), past);
  EXPECT_EQ(fs::last_write_time(dir + "OUT.XRF"), past);

  ASSERT_EQ(
      support::runQuietly(TRASBAS_BINARY, {"IN", "OUT", "ANX", "INI=1101", "VER=0", "--keep-mfn"},
                          directory.path()),
      0);
  ASSERT_EQ(
      support::runQuietly(TRASBAS_BINARY, {"IN", "ALL", "CRIA", "INI=1000", "VER=0", "--keep-mfn"},
                          directory.path()),
      0);
  EXPECT_EQ(support::readFileBytes(dir + "OUT.MST"), support::readFileBytes(dir + "ALL.MST"));
  EXPECT_EQ(support::readFileBytes(dir + "OUT.XRF"), support::readFileBytes(dir + "ALL.XRF"));
}

// A map named as a file of the output that a "CRIA" is about to make, under
// any name that comes to that file (another case, a path through a
// folder), is refused before anything is made: no file is left, neither a
// map nor an output.
TEST(KeptMapNameTest, AMapNamedAsANewOutputFileIsRefusedAndLeavesNoFile) {
  ScratchDirectory directory;
  const std::string dir = directory.prefix();
  support::generateDatabase(directory.path(), "IN", 20, 3);
  fs::create_directory(directory.path() / "sub");
  struct Case {
    std::string map;
    std::string file;  // the database file it names
  };
  const Case cases[] = {
      {"OUT.XRF", "OUT.XRF"},        {"out.xrf", "OUT.XRF"}, {"./OUT.XRF", "OUT.XRF"},
      {"sub/../Out.Xrf", "OUT.XRF"}, {"OUT.MST", "OUT.MST"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map);
    const support::ProgramRun run = support::runProgram(
        TRASBAS_BINARY, {"IN", "OUT", "CRIA", "VER=0", "--mfn-map=" + c.map}, dir);
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_EQ(run.err, "trasbas: the map file " + c.map + " is the database file " + c.file +
                           "; nothing was changed\n");
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory.path())) {
      names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"IN.MST", "IN.XRF", "sub"}));
  }
}

bool isFile(const TracedWrite& w, const std::string& name) {
  return fs::path(w.path).filename() == name;
}

// The moments to kill a run at (1-based write numbers): writes spread over
// the run, every write of the map, and the three writes before the first.
std::set<int> killMoments(const std::vector<TracedWrite>& writes) {
  const int last = static_cast<int>(writes.size());
  std::set<int> kills;
  for (int i = 0; i < 20; ++i) kills.insert(3 + (last - 3) * i / 19);
  bool first = true;
  for (int n = 1; n <= last; ++n) {
    if (!isFile(writes[static_cast<size_t>(n - 1)], "out.map")) continue;
    for (int k = first ? std::max(3, n - 3) : n; k <= n; ++k) kills.insert(k);
    first = false;
  }
  return kills;
}

// The uninterrupted run that the killed ones are held against.
struct Uninterrupted {
  DatabaseView view;
  Map map;
  std::vector<uint8_t> mst;
  std::vector<uint8_t> xrf;
};

// A killed run's output and map against the uninterrupted run's: the
// output's committed records are a prefix of the uninterrupted ones, and
// the map names, in order, records of them only; it names all of them
// unless the kill came right before the write of a commit's lines.
void expectMapOfKilledRun(const DatabaseView& output, const Map& map, const Uninterrupted& whole,
                          bool beforeLines, const std::string& what) {
  support::expectPrefixOf(output, whole.view, whole.view.holes, what);
  ASSERT_LE(map.size(), output.records.size());
  for (size_t i = 0; i < map.size(); ++i) {
    ASSERT_EQ(map[i], whole.map[i]);
    ASSERT_EQ(output.records[i].mfn, map[i].second);
  }
  if (!beforeLines) {
    EXPECT_EQ(map.size(), output.records.size());
  }
}

// After an append from the killed output's NXTMFN with a map of its own:
// the output is the uninterrupted one byte for byte, and the two maps
// together name each of its records but those whose lines the kill
// stopped.
void expectCompletedKeptCopy(const std::string& dir, const DatabaseView& killed, const Map& map,
                             const Uninterrupted& whole) {
  EXPECT_EQ(support::readFileBytes(dir + "OUT.MST"), whole.mst);
  EXPECT_EQ(support::readFileBytes(dir + "OUT.XRF"), whole.xrf);
  Map both = map;
  for (const auto& line : readMap(dir + "rest.map")) both.push_back(line);
  Map expected;
  for (const auto& line : whole.map) {
    if (line.second >= killed.nxtmfn || std::find(map.begin(), map.end(), line) != map.end()) {
      expected.push_back(line);
    }
  }
  EXPECT_EQ(both, expected);
}

// A kept copy with a map, and a renumbering one, killed right before
// writes spread over the run and before every write of the map
// (expectMapOfKilledRun); the kept copy is then completed by an append with
// --keep-mfn from the output's NXTMFN (expectCompletedKeptCopy).
TEST(KilledMapTest, AKilledRunsMapNamesItsOutputsRecords) {
  REQUIRE_OR_SKIP(support::tracingAllowed(), "this machine does not let a test trace its children");
  ScratchDirectory directory;
  const std::string dir = directory.prefix();
  support::generateDatabase(directory.path(), "IN", 800, 22);
  const std::vector<std::vector<std::string>> calls = {
      {"IN", "OUT", "CRIA", "VER=0", "INI=200", "--keep-mfn", "--mfn-map=out.map"},
      {"IN", "OUT", "CRIA", "VER=0", "--mfn-map=out.map", "CND=[V10]=[T30]@>"},
  };
  // Each run starts from the same files, so that its descriptors are the same.
  const auto removeOutput = [&] {
    for (const char* file : {"OUT.MST", "OUT.XRF", "out.map", "rest.map"}) fs::remove(dir + file);
  };
  for (const std::vector<std::string>& words : calls) {
    const bool keep = words[5] == "--keep-mfn";
    SCOPED_TRACE(keep ? "kept" : "renumbered");
    removeOutput();
    const support::TracedRun run = support::recordWrites(TRASBAS_BINARY, words, directory.path());
    ASSERT_EQ(run.exitCode, 0);
    const Uninterrupted whole{support::checkWrittenDatabaseFiles(dir, "OUT"),
                              readMap(dir + "out.map"), support::readFileBytes(dir + "OUT.MST"),
                              support::readFileBytes(dir + "OUT.XRF")};
    ASSERT_TRUE(whole.view.problems.empty()) << support::describeProblems(whole.view);
    ASSERT_EQ(whole.map.size(), whole.view.records.size());
    ASSERT_GT(whole.map.size(), 100u);

    int lost = 0;  // kills that left committed records without lines
    for (const int n : killMoments(run.writes)) {
      const std::string what = "killed before write " + std::to_string(n);
      SCOPED_TRACE(what);
      removeOutput();
      ASSERT_TRUE(
          support::killBeforeWrite(TRASBAS_BINARY, words, directory.path(), run.writes, n).killed);
      const DatabaseView output = support::checkCommittedDatabase(
          support::readFileBytes(dir + "OUT.MST"), support::readFileBytes(dir + "OUT.XRF"));
      const Map map = readMap(dir + "out.map");
      const bool beforeLines = isFile(run.writes[static_cast<size_t>(n - 1)], "out.map");
      lost += map.size() < output.records.size() ? 1 : 0;
      expectMapOfKilledRun(output, map, whole, beforeLines, what);
      if (!keep || ::testing::Test::HasFailure()) continue;
      ASSERT_EQ(support::runQuietly(
                    TRASBAS_BINARY,
                    {"IN", "OUT", "ANX", "VER=0", "--keep-mfn",
                     "INI=" + std::to_string(std::max(output.nxtmfn, 200)), "--mfn-map=rest.map"},
                    directory.path()),
                0);
      expectCompletedKeptCopy(dir, output, map, whole);
    }
    EXPECT_GE(lost, 1);
  }
}

}  // namespace
}  // namespace trasbas
