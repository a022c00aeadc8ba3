// Every shared sample database, written by other software, copied by the
// built program whole and with a tag list. The output must be exactly the
// database that the input's active records make, and an independent reader
// must find in it, record by record, what it finds in the input. The damaged
// sample loses only its damaged record, with a warning, a summary line and
// exit code 10; every other sample loses none and ends with 0.
//
// The samples are read where the build was told they are; a test skips when
// they are missing, and when the reader is missing, except under CI=true,
// where a missing reader fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/database_files.h"
#include "tests/support/isis_reader.h"
#include "tests/support/run_program.h"
#include "tests/support/samples.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/skip.h"

namespace trasbas {
namespace {

namespace fs = std::filesystem;
using support::Bytes;
using support::copySample;
using support::ExpectedOutput;
using support::Fields;
using support::IsisView;
using support::lowerCase;
using support::samplesDirectory;
using support::StoredRecord;

std::vector<std::string> sampleNames() {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(samplesDirectory(), error)) {
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  if (names.empty()) names.push_back("none");
  return names;
}

std::string fileWithExtension(const std::string& directory, const std::string& base,
                              const std::string& extension) {
  for (const auto& entry : fs::directory_iterator(directory)) {
    if (entry.path().stem() == base && lowerCase(entry.path().extension().string()) == extension) {
      return entry.path().string();
    }
  }
  return "";
}

// The tags of the list copy: the most frequent tag of the sample and the tag
// of its longest field, so that long fields are cut.
std::vector<int> chooseTags(const std::map<int32_t, StoredRecord>& records) {
  std::map<int, int> counts;
  int longestTag = 0;
  size_t longest = 0;
  for (const auto& [mfn, r] : records) {
    for (const auto& f : r.fields) {
      ++counts[f.tag];
      if (f.data.size() > longest) {
        longest = f.data.size();
        longestTag = f.tag;
      }
    }
  }
  int frequent = 0;
  for (const auto& [tag, count] : counts) {
    if (frequent == 0 || count > counts[frequent]) frequent = tag;
  }
  return {frequent, longestTag};
}

Fields readerFieldsWithTags(const Fields& fields, const std::vector<int>& tags) {
  Fields kept;
  for (const auto& [tag, data] : fields) {
    if (std::find(tags.begin(), tags.end(), tag) != tags.end())
      kept.emplace_back(tag, data.substr(0, 255));
  }
  return kept;
}

// The fields longer than 255 bytes that a copy with the tag list keeps, so
// cuts: how many, and the length of the longest.
struct CutFields {
  int64_t count = 0;
  size_t longest = 0;
};

CutFields fieldsCut(const std::map<int32_t, StoredRecord>& records, const std::vector<int>& tags) {
  CutFields cut;
  for (const auto& [mfn, r] : records) {
    if (!r.active) continue;
    for (const auto& f : r.fields) {
      if (std::find(tags.begin(), tags.end(), f.tag) == tags.end() || f.data.size() <= 255)
        continue;
      ++cut.count;
      cut.longest = std::max(cut.longest, f.data.size());
    }
  }
  return cut;
}

// The lines a copy writes on its standard error: the MFNs it warned of, the
// line on cut fields (cutLine, said at most once, only when fields were cut)
// and the summary line. Any other line fails the test.
struct ErrorLines {
  std::vector<int32_t> warned;
  bool cutSaid = false;
  std::string summary;
};

ErrorLines errorLinesOf(const std::string& err, bool fieldsWereCut, const std::string& cutLine,
                        const std::string& what) {
  ErrorLines lines;
  for (size_t at = 0; at < err.size();) {
    const size_t end = err.find('\n', at);
    const std::string line = err.substr(at, end - at);
    at = end == std::string::npos ? err.size() : end + 1;
    int32_t mfn = 0;
    if (std::sscanf(line.c_str(), "trasbas: MFN %d left out: ", &mfn) == 1) {
      lines.warned.push_back(mfn);
    } else if (fieldsWereCut && line == cutLine && !lines.cutSaid) {
      lines.cutSaid = true;
    } else if (lines.summary.empty() && !lines.cutSaid &&
               line.find(" left out (MFN") != std::string::npos) {
      lines.summary = line;
    } else {
      ADD_FAILURE() << what << ": " << line;
    }
  }
  return lines;
}

// The exact files a copy of the active records writes, whole or with the tag
// list, and which input record each output MFN holds.
struct ExpectedCopy {
  ExpectedOutput files;
  std::vector<int32_t> sources;
};

ExpectedCopy expectedCopyOf(const std::map<int32_t, StoredRecord>& records,
                            const std::vector<int>& tags, bool tagList) {
  ExpectedCopy copy;
  for (const auto& [mfn, r] : records) {
    if (!r.active) continue;
    const Fields fields = tagList ? support::keepTags(r.fields, tags) : r.fields;
    if (fields.empty()) continue;
    if (tagList) {
      copy.files.append(fields);
    } else {
      copy.files.appendWhole(fields);
    }
    copy.sources.push_back(mfn);
  }
  return copy;
}

class SampleCopyTest : public ::testing::TestWithParam<std::string> {};

TEST_P(SampleCopyTest, CopiesWholeAndWithATagList) {
  const fs::path sample = fs::path(samplesDirectory()) / GetParam();
  // The samples are not part of the project: without them the test skips,
  // under CI too; without the reader, which the set-up installs, CI fails.
  SKIP_WITHOUT_SAMPLES(fs::is_directory(sample), "samples missing: " + sample.string());
  REQUIRE_OR_SKIP(support::isisReaderAvailable(), "the independent reader is missing");
  support::ScratchDirectory directory;
  const std::string base = copySample(sample, directory.path());
  ASSERT_FALSE(base.empty());
  const Bytes mst = support::readFileBytes(fileWithExtension(directory.path(), base, ".mst"));
  const Bytes xrf = support::readFileBytes(fileWithExtension(directory.path(), base, ".xrf"));
  const std::map<int32_t, StoredRecord> records = support::decodeRecords(mst, xrf);
  const std::optional<IsisView> input = support::readWithIsisReader(directory.prefix(), base);
  ASSERT_TRUE(input.has_value());
  std::vector<int32_t> unreadable;
  for (const auto& [mfn, r] : records) {
    if (!r.readable) unreadable.push_back(mfn);
  }

  const std::vector<int> tags = chooseTags(records);
  struct Copy {
    std::string out;
    std::vector<std::string> options;
    bool tagList;
  } copies[] = {
      {"WHOLE", {"VER=0"}, false},
      {"TAGS", {"VER=0", "TAG=" + std::to_string(tags[0]) + "," + std::to_string(tags[1])}, true},
  };
  for (const Copy& copy : copies) {
    std::vector<std::string> arguments = {base, copy.out, "CRIA"};
    arguments.insert(arguments.end(), copy.options.begin(), copy.options.end());
    const support::ProgramRun run =
        support::runProgram(TRASBAS_BINARY, arguments, directory.path());
    EXPECT_EQ(run.out, "OK") << copy.out;
    EXPECT_EQ(run.exitCode, unreadable.empty() ? 0 : 10) << copy.out;
    // One warning line for each record that cannot be read, then the
    // summary line, and for a tag list that cut fields the line that says
    // how many; nothing else.
    const CutFields cutFields = copy.tagList ? fieldsCut(records, tags) : CutFields{};
    const int64_t cut = cutFields.count;
    const std::string cutLine =
        "trasbas: " + std::to_string(cut) + (cut == 1 ? " field" : " fields") +
        " cut to 255 bytes (the longest was " + std::to_string(cutFields.longest) + " bytes)";
    const ErrorLines errorLines = errorLinesOf(run.err, cut > 0, cutLine, copy.out);
    const std::string& summary = errorLines.summary;
    EXPECT_EQ(errorLines.warned, unreadable) << copy.out;
    EXPECT_EQ(errorLines.cutSaid, cut > 0) << copy.out << ": " << cutLine;

    // The exact files, and which input record each output MFN holds.
    const ExpectedCopy expectedCopy = expectedCopyOf(records, tags, copy.tagList);
    const ExpectedOutput& expected = expectedCopy.files;
    const std::vector<int32_t>& sources = expectedCopy.sources;
    if (unreadable.empty()) {
      EXPECT_EQ(summary, "") << copy.out;
    } else {
      const std::string count = std::to_string(unreadable.size());
      EXPECT_EQ(
          summary.rfind("trasbas: " + count + (unreadable.size() == 1 ? " record" : " records") +
                            " left out (MFN",
                        0),
          0u)
          << copy.out << ": " << summary;
      const std::string copied = "); " + std::to_string(sources.size()) + " copied";
      EXPECT_TRUE(summary.size() >= copied.size() &&
                  summary.compare(summary.size() - copied.size(), copied.size(), copied) == 0)
          << copy.out << ": " << summary;
    }
    support::expectFiles(directory.prefix() + copy.out, expected.mst(), expected.xrf(), copy.out);

    const std::optional<IsisView> output =
        support::readWithIsisReader(directory.prefix(), copy.out);
    ASSERT_TRUE(output.has_value()) << copy.out;
    EXPECT_EQ(output->errors, "") << copy.out;
    ASSERT_EQ(output->count, static_cast<int32_t>(sources.size())) << copy.out;
    for (size_t k = 0; k < sources.size(); ++k) {
      const auto mfn = static_cast<int32_t>(k + 1);
      Fields want = input->records.at(sources[k]);
      if (copy.tagList) want = readerFieldsWithTags(want, tags);
      EXPECT_EQ(output->records.at(mfn), want)
          << copy.out << " MFN " << mfn << " from input MFN " << sources[k];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleCopyTest, ::testing::ValuesIn(sampleNames()),
                         [](const ::testing::TestParamInfo<std::string>& parameter) {
                           std::string name = parameter.param;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace trasbas
