// A whole copy run, from the command line to the end of the program, from a
// database made of arbitrary bytes with arbitrary words after the two paths,
// on the in-memory platform.
//
// Input: a database image (fuzz_input.h) for IN, then one byte for what OUT
// is before the run ('A': a copy of IN, 'E': a new empty database, anything
// else: no OUT), then the words after "IN OUT", one a line; the first is the
// mode word.
//
// Whatever the bytes, the run ends with exit code 0, records left out (10),
// the usage text (1), or a run-time error of a missing file (2) or a short
// read (100), or, appending to an output of arbitrary bytes, a write refused
// (101); exit code 0 comes with no record reported as left out; the input is
// never changed; an output that the run created or that began empty is a
// valid database; and a whole copy of the full range holds, in order, every
// active input record with fields except those reported as left out.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/copy_run.h"
#include "engine/database.h"
#include "fuzz/fuzz_input.h"
#include "platform/fake_platform.h"
#include "platform/text_ops.h"
#include "tests/support/database_check.h"

namespace trasbas::fuzz {

namespace {

// A new empty database: the control record of a new master file and one
// cross-reference block numbered -1.
DatabaseImage emptyDatabase() {
  DatabaseImage image{std::vector<uint8_t>(512, 0), std::vector<uint8_t>(512, 0)};
  image.mst[4] = 1;
  image.mst[8] = 1;
  image.mst[12] = 65;
  std::fill(image.xrf.begin(), image.xrf.begin() + 4, 0xFF);
  return image;
}

// The MFNs that warnings reported as left out.
std::set<int32_t> leftOut(const std::vector<std::string>& errors) {
  std::set<int32_t> mfns;
  const std::string prefix = "trasbas: MFN ";
  for (const std::string& line : errors) {
    if (line.rfind(prefix, 0) == 0) mfns.insert(std::stoi(line.substr(prefix.size())));
  }
  return mfns;
}

using SortedFields = std::vector<std::pair<int16_t, std::string>>;

SortedFields sortedFields(const support::RecordView& record) {
  SortedFields fields;
  for (const support::FieldView& f : record.fields) fields.emplace_back(f.tag, record.data(f));
  std::sort(fields.begin(), fields.end());
  return fields;
}

// A whole copy of the range: the output's records are the input's active
// records with fields, in order, less those left out.
void checkWholeCopy(const DatabaseImage& in, const support::DatabaseView& out,
                    const RunSettings& settings, const std::set<int32_t>& skipped) {
  const support::DatabaseView input = support::readDatabase(in.mst, in.xrf);
  std::vector<const support::RecordView*> expected;
  for (const support::RecordView& r : input.records) {
    if (r.status != 0 || r.fields.empty() || skipped.count(r.mfn) != 0) continue;
    if (r.mfn < settings.firstMfn || (settings.lastMfn > 0 && r.mfn > settings.lastMfn)) continue;
    expected.push_back(&r);
  }
  require(out.records.size() == expected.size(), "every active input record is copied");
  for (size_t i = 0; i < expected.size(); ++i) {
    require(sortedFields(out.records[i]) == sortedFields(*expected[i]),
            "a copied record has its input record's fields");
  }
}

}  // namespace

}  // namespace trasbas::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trasbas;
  using namespace trasbas::fuzz;
  FuzzInput input(data, size);
  const DatabaseImage in = input.takeImage();
  const uint8_t layout = input.takeByte();
  std::vector<std::string> words = {"IN", "OUT"};
  for (const std::string& word : splitWords(input.rest())) words.push_back(word);

  FakePlatform fake;
  fake.install();
  fake.files["IN.MST"] = in.mst;
  fake.files["IN.XRF"] = in.xrf;
  const DatabaseImage before = layout == 'A' ? in : emptyDatabase();
  if (layout == 'A' || layout == 'E') {
    fake.files["OUT.MST"] = before.mst;
    fake.files["OUT.XRF"] = before.xrf;
  }
  const int code = exitCodeOf([&] { return runMainBlock(words); });

  // An output of arbitrary bytes may not match its control record: appending
  // is refused with 8 (or, for a free place that no pointer can address,
  // 101).
  const bool arbitraryOutput = layout == 'A';
  if (!(code == 0 || code == kExitRecordsLeftOut || code == 1 || code == 2 || code == 100 ||
        (arbitraryOutput && (code == 101 || code == kExitOutputInconsistent)))) {
    std::fprintf(stderr, "exit code %d, last error line: %s\n", code,
                 fake.errors.empty() ? "(none)" : fake.errors.back().c_str());
    require(false, "the run ends as it may");
  }
  require(fake.files["IN.MST"] == in.mst && fake.files["IN.XRF"] == in.xrf,
          "the input is never changed");
  require(code != 0 || leftOut(fake.errors).empty(),
          "a run that left a record out does not end with 0");
  if (code == 1 || code == 2) return 0;
  if (code == kExitOutputInconsistent) {
    require(fake.files["OUT.MST"] == before.mst && fake.files["OUT.XRF"] == before.xrf,
            "an output refused for appending is not changed");
    return 0;
  }

  // The settings as the run read them; the range as it clamped it.
  RunSettings settings;
  {
    FakePlatform quiet;
    quiet.install();
    settings = parseCommandLine(words);
  }
  if (!arbitraryOutput || settings.createMode) {
    const support::DatabaseView out =
        support::checkWrittenDatabase(fake.files["OUT.MST"], fake.files["OUT.XRF"]);
    require(out.problems.empty(), "the output is a valid database");
    require(out.holes.empty(), "no output MFN is skipped");
    const bool whole = settings.tagCount == 0 && settings.conditionFormat.empty();
    if ((code == 0 || code == kExitRecordsLeftOut) && whole && in.mst.size() >= 8) {
      const int32_t next = support::int32At(in.mst, 4);
      if (settings.lastMfn >= next || settings.lastMfn <= 0) settings.lastMfn = next - 1;
      checkWholeCopy(in, out, settings, leftOut(fake.errors));
    }
  }
  return 0;
}
