// The engine on real databases written by other software, and on databases
// it writes itself, compared field by field with an independent reader.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/database.h"
#include "engine/output_record.h"
#include "engine/read.h"
#include "tests/support/isis_reader.h"
#include "tests/support/posix_test_platform.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/skip.h"

namespace trasbas {
namespace {

namespace fs = std::filesystem;
using support::Fields;
using support::PosixTestPlatform;
using support::ScratchDirectory;

// The environment variable wins over the TRASBAS_SAMPLES_DIR macro. An empty value counts as
// unset, so exporting it blank still gives the built-in directory.
fs::path samplesDirectory() {
  const char* fromEnvironment = std::getenv("TRASBAS_SAMPLES_DIR");
  return fs::path(fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment
                                                                         : TRASBAS_SAMPLES_DIR);
}

std::string lower(std::string s) {
  // tolower is undefined for negative values other than EOF, and bytes above 127 are negative
  // where char is signed, hence the cast to unsigned char first.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct Sample {
  std::string name;  // its directory
  fs::path mst;
  fs::path xrf;
  std::string baseName;  // as the master file's name has it, e.g. "cds" or "BIBL"
};

// Looks exactly one level below the root: each subdirectory with both a master and a
// cross-reference file becomes one sample, the extensions matched in either case. The result is
// empty when nothing is found, which the tests check before they use it.
std::vector<Sample> findSamples() {
  std::vector<Sample> samples;
  const fs::path root = samplesDirectory();
  std::error_code error;
  // The overload with an error code returns false for a missing root instead of throwing, so
  // absent samples lead to a skip and not to an exception.
  if (!fs::is_directory(root, error)) return samples;
  for (const auto& dir : fs::directory_iterator(root)) {
    if (!dir.is_directory()) continue;
    Sample s;
    s.name = dir.path().filename().string();
    for (const auto& file : fs::directory_iterator(dir.path())) {
      const std::string ext = lower(file.path().extension().string());
      if (ext == ".mst") s.mst = file.path();
      if (ext == ".xrf") s.xrf = file.path();
    }
    if (s.mst.empty() || s.xrf.empty()) continue;
    s.baseName = s.mst.stem().string();
    samples.push_back(s);
  }
  // Directory iteration has no specified order; sorting by name makes runs repeatable.
  std::sort(samples.begin(), samples.end(),
            [](const Sample& a, const Sample& b) { return a.name < b.name; });
  return samples;
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> fileBytesOf(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// Copies a sample's two files into the scratch directory, names unchanged.
void copySample(const Sample& s, const ScratchDirectory& dir) {
  // Without options copy_file throws if the target exists, so the scratch directory must not
  // already hold these names.
  fs::copy_file(s.mst, dir.path() / s.mst.filename());
  fs::copy_file(s.xrf, dir.path() / s.xrf.filename());
  for (const auto& f : {dir.path() / s.mst.filename(), dir.path() / s.xrf.filename()}) {
    // A copy can take over a read-only mode from the sample. This replaces the whole mode, so that
    // the copy can also be opened for writing, as the append test needs.
    fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write);
  }
}

// The fields of an output record, tags as the reader gives them.
Fields outputFields(const OutputRecord& out) {
  Fields list;
  for (int i = 0; i < out.outFieldCount; ++i) {
    // Positions count from 1: an entry with position 1 and length 3 covers offsets 0 to 2 of
    // outData.
    const OutputEntry& e = out.outDirectory[i];
    // Tags are stored signed; the cast turns -3 into 65533.
    list.emplace_back(static_cast<uint16_t>(e.tag),
                      std::string(out.outData.begin() + e.position - 1,
                                  out.outData.begin() + e.position - 1 + e.length));
  }
  return list;
}

// Compares tags as signed 16-bit numbers, since outputFields has made them unsigned: 65533 counts
// as -3 and goes before tag 1, the order sortDirectory gives. The sort must be stable, or
// occurrences of a repeated tag could change places.
Fields tagOrder(Fields fields) {
  std::stable_sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) {
    return static_cast<int16_t>(a.tag) < static_cast<int16_t>(b.tag);
  });
  return fields;
}

using SamplesTest = ::testing::Test;

TEST_F(SamplesTest, EveryMfnOfEverySampleReadsAsTheIndependentReaderSees) {
  REQUIRE_OR_SKIP(support::isisReaderAvailable(), "perl module Biblio::Isis not installed");
  const auto samples = findSamples();
  SKIP_WITHOUT_SAMPLES(!samples.empty(),
                       "no sample databases under " + samplesDirectory().string());
  int recordsCompared = 0;
  for (const Sample& s : samples) {
    SCOPED_TRACE(s.name);
    ScratchDirectory dir;
    copySample(s, dir);
    const auto view = support::readWithIsisReader(dir.prefix(), s.baseName);
    ASSERT_TRUE(view.has_value());

    // A platform for each sample keeps `errors` to that sample's messages, which the checks after
    // closing rely on. Declared before `in`, it is also destroyed after it.
    PosixTestPlatform platform;
    const auto in = Database::openDatabase(dir.prefix(), s.baseName, FileAccess::kReadOnly);
    Record record;
    // nextMfn is one past the last MFN in use, so a database with 3 records gives 4.
    ASSERT_EQ(in->nextMfn() - 1, view->count);
    for (int32_t mfn = 1; mfn < in->nextMfn(); ++mfn) {
      in->readRecord(mfn, record);
      // Status 1 covers deleted records and also damaged ones that were left out; 2 and 3 would
      // mean a pointer without a record.
      ASSERT_LE(record.recordStatus(), 1) << "MFN " << mfn;
      const auto it = view->records.find(mfn);
      // An MFN the reader does not list is expected to have no fields, which is how a record left
      // out reads here.
      const Fields expected = it == view->records.end() ? Fields{} : it->second;
      ASSERT_EQ(support::asIsisReaderSees(outputFields(record.fields)), expected) << "MFN " << mfn;
      ++recordsCompared;
    }
    in->closeDatabase();
    // Only the damaged sample has a record that cannot be read.
    if (s.name == "abcd-odds-damaged") {
      ASSERT_EQ(platform.errors.size(), 1u);
      EXPECT_EQ(platform.errors[0],
                "trasbas: MFN 49 left out: the leader at its place carries MFN 2019440690");
    } else {
      EXPECT_TRUE(platform.errors.empty()) << platform.errors.front();
    }
    // Compared after closing, so that a write made by the close would show as well.
    EXPECT_EQ(fileBytesOf(dir.path() / s.mst.filename()), fileBytesOf(s.mst));
  }
  // Keeps the test from passing on a sample set too small to prove much.
  EXPECT_GT(recordsCompared, 2000);
}

// Every active record of every sample copied whole, as a copy run without a
// tag list does it: the independent reader finds the same fields in the copy.
TEST_F(SamplesTest, WholeCopiesOfEverySampleReadBackTheSame) {
  REQUIRE_OR_SKIP(support::isisReaderAvailable(), "perl module Biblio::Isis not installed");
  const auto samples = findSamples();
  SKIP_WITHOUT_SAMPLES(!samples.empty(),
                       "no sample databases under " + samplesDirectory().string());
  for (const Sample& s : samples) {
    SCOPED_TRACE(s.name);
    ScratchDirectory dir;
    copySample(s, dir);
    PosixTestPlatform platform;
    const auto in = Database::openDatabase(dir.prefix(), s.baseName, FileAccess::kReadOnly);
    const auto out = Database::createDatabase(dir.prefix(), "OUT");
    Record record;
    OutputRecord built;
    // An MFN is reserved before each write, and the loop reserves the next one after it. For 3
    // records this runs 4 times, yet the count checked below must be 3: the last reservation may
    // not appear as a record.
    out->startOutputRecord();
    std::vector<Fields> copied;
    for (int32_t mfn = 1; mfn < in->nextMfn(); ++mfn) {
      in->readRecord(mfn, record);
      // Skipped records take no output MFN, so the copy is numbered from 1 without gaps and its
      // MFNs can differ from the input's.
      if (record.recordStatus() != 0 || record.fieldCount() == 0) continue;
      // Taken before the write, in the input's directory order; the copy is later expected in tag
      // order, hence tagOrder in the comparison with the engine's own reading.
      copied.push_back(outputFields(record.fields));
      built = record.fields;
      out->writeRecord(built);
      built.clear();
      out->startOutputRecord();
    }
    in->closeDatabase();
    out->closeDatabase();

    const auto view = support::readWithIsisReader(dir.prefix(), "OUT");
    ASSERT_TRUE(view.has_value());
    ASSERT_EQ(view->count, static_cast<int32_t>(copied.size()));
    EXPECT_EQ(view->errors, "");
    const auto copy = Database::openDatabase(dir.prefix(), "OUT", FileAccess::kReadOnly);
    for (size_t i = 0; i < copied.size(); ++i) {
      const int32_t mfn = static_cast<int32_t>(i) + 1;
      const auto it = view->records.find(mfn);
      const Fields seen = it == view->records.end() ? Fields{} : it->second;
      ASSERT_EQ(seen, support::asIsisReaderSees(copied[i])) << "output MFN " << mfn;
      copy->readRecord(mfn, record);
      ASSERT_EQ(outputFields(record.fields), tagOrder(copied[i])) << "output MFN " << mfn;
    }
    copy->closeDatabase();
  }
}

// The sample whose master file ends without padding, appended to: the
// independent reader finds the old record and the new one.
TEST_F(SamplesTest, AppendingToAMasterFileThatEndsShortOfABlock) {
  REQUIRE_OR_SKIP(support::isisReaderAvailable(), "perl module Biblio::Isis not installed");
  const auto samples = findSamples();
  const auto xb = std::find_if(samples.begin(), samples.end(),
                               [](const Sample& s) { return s.name == "abcd-copies-xb"; });
  SKIP_WITHOUT_SAMPLES(xb != samples.end(), "sample abcd-copies-xb not found");
  ScratchDirectory dir;
  copySample(*xb, dir);
  const auto before = support::readWithIsisReader(dir.prefix(), xb->baseName);
  ASSERT_TRUE(before.has_value());
  // The case is only exercised while the file length is not a multiple of 512; after the append it
  // must be one.
  ASSERT_NE(fs::file_size(dir.path() / xb->mst.filename()) % 512, 0u);

  PosixTestPlatform platform;
  const auto out = Database::openDatabase(dir.prefix(), xb->baseName);
  OutputRecord built;
  out->startOutputRecord();
  // Added with the higher tag first, so the expected order 20, 245 also shows that the directory
  // was sorted.
  built.addField(245, "^aAppended record");
  built.addField(20, "1234");
  out->writeRecord(built);
  out->closeDatabase();

  const auto after = support::readWithIsisReader(dir.prefix(), xb->baseName);
  ASSERT_TRUE(after.has_value());
  ASSERT_EQ(after->count, before->count + 1);
  EXPECT_EQ(after->records.at(1), before->records.at(1));
  EXPECT_EQ(after->records.at(2), (Fields{{20, "1234"}, {245, "^aAppended record"}}));
  EXPECT_EQ(fs::file_size(dir.path() / xb->mst.filename()) % 512, 0u);
  EXPECT_TRUE(platform.errors.empty());
}

// Records built field by field, with what a tag list copy produces:
// repeated tags out of order, 255-byte fields, bytes above 127, records
// across many blocks and over several cross-reference blocks.
TEST_F(SamplesTest, RecordsBuiltFieldByFieldReadBackTheSame) {
  REQUIRE_OR_SKIP(support::isisReaderAvailable(), "perl module Biblio::Isis not installed");
  ScratchDirectory dir;
  PosixTestPlatform platform;
  const auto db = Database::createDatabase(dir.prefix(), "out");
  OutputRecord built;
  db->startOutputRecord();
  std::vector<Fields> written;
  for (int n = 1; n <= 400; ++n) {
    Fields fields;
    // Every 40th record is offered 200 fields, the most a record can hold; the others get 1 to 9.
    const int count = n % 40 == 0 ? 200 : 1 + n % 9;
    for (int i = 0; i < count; ++i) {
      // Tags fall in 1 to 30 and go up and down: n = 2 gives 15, 28, 11. A tag returns only after
      // 30 fields, so repeats occur just in the 200-field records.
      const int tag = 1 + (n * 7 + i * 13) % 30;
      std::string text;
      const int length = n % 50 == 0 ? 255 : 1 + (n * 11 + i * 5) % 90;
      // Gives bytes 32 to 254, so no control characters below the space but many above 127.
      for (int k = 0; k < length; ++k) text += static_cast<char>(32 + (n + i + k) % 223);
      fields.emplace_back(tag, text);
    }
    for (const auto& [tag, text] : fields) {
      if (!built.addField(static_cast<int16_t>(tag), text)) continue;
    }
    // Read back from `built`, because addField returns true for a field it refuses and some are
    // refused. At n = 200 each 255-byte field adds 261 to outLength: 30 make 7830, and a 31st
    // would make 8091, over the limit of 8006. In other records a shorter field may still fit
    // after a refusal.
    Fields accepted;
    const OutputRecord& out = built;
    for (int i = 0; i < out.outFieldCount; ++i) {
      const OutputEntry& e = out.outDirectory[i];
      accepted.emplace_back(e.tag, std::string(out.outData.begin() + e.position - 1,
                                               out.outData.begin() + e.position - 1 + e.length));
    }
    written.push_back(accepted);
    db->writeRecord(built);
    built.clear();
    db->startOutputRecord();
  }
  db->closeDatabase();
  const auto view = support::readWithIsisReader(dir.prefix(), "out");
  ASSERT_TRUE(view.has_value());
  ASSERT_EQ(view->count, 400);
  EXPECT_EQ(view->errors, "");
  for (int mfn = 1; mfn <= 400; ++mfn) {
    ASSERT_EQ(view->records.at(mfn), support::asIsisReaderSees(written[mfn - 1])) << "MFN " << mfn;
  }
  // A cross-reference block holds 127 pointers, so MFN 400 lies in block 4 (382 to 508), as does
  // 401, reserved by the last pass of the loop.
  EXPECT_EQ(fs::file_size(dir.path() / "out.XRF"), 4u * 512);
}

}  // namespace
}  // namespace trasbas
