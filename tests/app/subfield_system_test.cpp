// Subfields in conditions, on the cds sample written by other ISIS
// software, whose field 26 holds the imprint with the date in subfield c:
// the records that a condition on V26^c or O26^c selects are those whose
// fields' bytes give that subfield, as the test reads it from them.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/database_files.h"
#include "tests/support/run_program.h"
#include "tests/support/samples.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/skip.h"
#include "tests/support/whole_file.h"

namespace trasbas {
namespace {

namespace fs = std::filesystem;
using support::samplesDirectory;

// Subfield c of a field: after the first "^c" or "^C", up to the next "^".
std::string subfieldC(const std::string& field) {
  for (size_t at = field.find('^'); at != std::string::npos; at = field.find('^', at + 1)) {
    if (at + 1 < field.size() && (field[at + 1] == 'c' || field[at + 1] == 'C')) {
      const std::string rest = field.substr(at + 2);
      return rest.substr(0, std::min(rest.find('^'), size_t{255}));
    }
  }
  return "";
}

support::Fields sortedByTag(support::Fields fields) {
  std::stable_sort(fields.begin(), fields.end(),
                   [](const support::Field& a, const support::Field& b) { return a.tag < b.tag; });
  return fields;
}

TEST(SubfieldSystemTest, AConditionOnSubfieldCSelectsTheRecordsWhoseFieldsHoldIt) {
  const fs::path sample = fs::path(samplesDirectory()) / "cds";
  SKIP_WITHOUT_SAMPLES(fs::exists(sample / "cds.mst"), "no sample cds");
  support::ScratchDirectory directory;
  fs::copy_file(sample / "cds.mst", directory.path() / "IN.MST");
  fs::copy_file(sample / "cds.xrf", directory.path() / "IN.XRF");
  const auto bytes = [&](const char* name) {
    return support::readFileBytes((directory.path() / name).string());
  };
  const auto in = support::decodeRecords(bytes("IN.MST"), bytes("IN.XRF"));

  // What V26^c and O26^c give for a record.
  const auto everyC = [](const support::Fields& fields) {
    std::string joined;
    bool first = true;
    for (const auto& f : fields) {
      if (f.tag != 26) continue;
      if (!first) joined += '%';
      joined += subfieldC(f.data);
      first = false;
    }
    return joined;
  };
  const auto firstC = [](const support::Fields& fields) {
    for (const auto& f : fields) {
      if (f.tag == 26) return subfieldC(f.data);
    }
    return std::string();
  };
  const struct Case {
    const char* condition;
    bool (*selects)(const std::string& every, const std::string& first);
  } cases[] = {
      {"CND=[V26^c]=['1965']@=",
       [](const std::string& v, const std::string&) { return v == "1965"; }},
      {"CND=[O26^C]:['197']@:",
       [](const std::string&, const std::string& o) { return o.find("197") != std::string::npos; }},
      {"CND=[V26^c]=[T4]@>", [](const std::string& v, const std::string&) { return v.size() > 4; }},
      {"CND=[O26^c]=[]@=", [](const std::string&, const std::string& o) { return o.empty(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition);
    const support::ProgramRun run = support::runProgram(
        TRASBAS_BINARY, {"IN", "OUT", "CRIA", "VER=0", c.condition}, directory.path().string());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<support::Fields> expected;
    for (const auto& [mfn, record] : in) {
      if (record.active && c.selects(everyC(record.fields), firstC(record.fields))) {
        expected.push_back(sortedByTag(record.fields));
      }
    }
    std::vector<support::Fields> copied;
    for (const auto& [mfn, record] : support::decodeRecords(bytes("OUT.MST"), bytes("OUT.XRF"))) {
      copied.push_back(sortedByTag(record.fields));
    }
    EXPECT_FALSE(expected.empty());
    EXPECT_LT(expected.size(), in.size());
    EXPECT_EQ(copied, expected);
  }
}

}  // namespace
}  // namespace trasbas
