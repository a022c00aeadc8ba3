// The built trasbas-mkdb: the demo database from its source and a generated
// one, each read back by the independent reader and copied by the program.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/isis_reader.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/skip.h"
#include "tools/db_source.h"

namespace trasbas {
namespace {

namespace fs = std::filesystem;
using support::Fields;
using support::ProgramRun;

// Looked for beside the TRASBAS program, so both must be built into one directory.
const std::string kMkdb = (fs::path(TRASBAS_BINARY).parent_path() / "trasbas-mkdb").string();

// Goes through asIsisReaderSees so that the result compares directly with the records of
// readWithIsisReader.
Fields fieldsOf(const SourceRecord& record) {
  Fields fields;
  for (const SourceField& f : record.fields) fields.emplace_back(f.tag, f.text);
  return support::asIsisReaderSees(fields);
}

// The reader finds every record as the source gives it, deleted ones
// included; the copy holds the others, numbered on without gaps.
void expectDatabaseAndCopy(const std::string& directory, const std::string& base,
                           const std::vector<SourceRecord>& records) {
  // A failed ASSERT leaves only this function, not the test that called it, so the tests call it
  // as their last step.
  const auto database = support::readWithIsisReader(directory + "/", base);
  ASSERT_TRUE(database.has_value());
  // The counts must agree first: the loop asks at() for each MFN from 1 up, and at() throws for a
  // missing one.
  ASSERT_EQ(database->count, static_cast<int32_t>(records.size()));
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(database->records.at(static_cast<int32_t>(i + 1)), fieldsOf(records[i])) << i + 1;
  }
  const ProgramRun copy =
      support::runProgram(TRASBAS_BINARY, {base, "COPY", "CRIA", "VER=0"}, directory);
  EXPECT_EQ(copy.out, "OK");
  EXPECT_EQ(copy.exitCode, 0);
  const auto copied = support::readWithIsisReader(directory + "/", "COPY");
  ASSERT_TRUE(copied.has_value());
  int32_t mfn = 0;
  // mfn moves only for records that are kept. With the second of three deleted, the third is
  // expected at MFN 2 of the copy.
  for (const SourceRecord& r : records) {
    if (r.deleted) continue;
    ++mfn;
    ASSERT_TRUE(copied->records.count(mfn)) << mfn;
    EXPECT_EQ(copied->records.at(mfn), fieldsOf(r)) << mfn;
  }
  EXPECT_EQ(copied->count, mfn);
}

TEST(MkdbSystemTest, BuildsTheDemoDatabase) {
  REQUIRE_OR_SKIP(support::isisReaderAvailable(), "the reader is missing");
  support::ScratchDirectory directory;
  const std::string source = std::string(TRASBAS_SOURCE_DIR) + "/demo/demo.txt";
  // The test does not create the folder demo itself, so the run must also cope with an OUT whose
  // folder it has to make.
  const ProgramRun run = support::runProgram(kMkdb, {source, "demo/DEMO"}, directory.path());
  EXPECT_EQ(run.out, "demo/DEMO: 36 records, 3 of them deleted\n");
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(run.exitCode, 0);
  std::ifstream file(source);
  // The expected records come from parseSource, while the 36 and 3 above are fixed numbers that
  // must change along with demo.txt.
  const ParsedSource parsed = parseSource(
      std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
  expectDatabaseAndCopy(directory.prefix() + "demo", "DEMO", parsed.records);
}

// A source far longer than a screenful of text: every record of it, the
// last one whole, and not a part of the source's beginning.
TEST(MkdbSystemTest, ReadsALongSourceToItsEnd) {
  REQUIRE_OR_SKIP(support::isisReaderAvailable(), "the reader is missing");
  support::ScratchDirectory directory;
  std::string text;
  std::vector<SourceRecord> records;
  // Each record carries its own number, so a piece read twice or left out shows. The shortest
  // takes 52 + 12 + 1 = 65 bytes; with the longer numbers, 3000 of them come to 210,786, past the
  // 196,608 required below.
  for (int i = 1; i <= 3000; ++i) {
    SourceRecord record;
    record.fields.push_back({24, "Title " + std::to_string(i) + " " + std::string(40, 'x')});
    record.fields.push_back({70, "Author " + std::to_string(i)});
    text += "24 " + record.fields[0].text + "\n70 " + record.fields[1].text + "\n\n";
    records.push_back(record);
  }
  ASSERT_GT(text.size(), size_t{3} * 65536);
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // program starts.
  std::ofstream(directory.prefix() + "long.txt", std::ios::binary) << text;
  const ProgramRun run = support::runProgram(kMkdb, {"long.txt", "LONG"}, directory.path());
  EXPECT_EQ(run.out, "LONG: 3000 records, 0 of them deleted\n");
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(run.exitCode, 0);
  expectDatabaseAndCopy(directory.path(), "LONG", records);
}

TEST(MkdbSystemTest, GeneratesTheSameDatabaseForTheSameSeed) {
  REQUIRE_OR_SKIP(support::isisReaderAvailable(), "the reader is missing");
  support::ScratchDirectory directory;
  const ProgramRun run =
      support::runProgram(kMkdb, {"--generate", "400", "--seed", "3", "BIG"}, directory.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Seed 3 as in the call: this generator must give, in the same order, the records that the
  // program wrote.
  RecordGenerator generator(3);
  std::vector<SourceRecord> records;
  int deleted = 0;
  for (int i = 0; i < 400; ++i) {
    records.push_back(generator.next());
    deleted += records.back().deleted ? 1 : 0;
  }
  EXPECT_EQ(run.out,
            "BIG: 400 generated records, " + std::to_string(deleted) + " of them deleted\n");
  expectDatabaseAndCopy(directory.path(), "BIG", records);
}

TEST(MkdbSystemTest, BadCallsAndSourcesEndWithCodeOne) {
  support::ScratchDirectory directory;
  std::ofstream(directory.prefix() + "bad.txt") << "10 fine\n\n10\n";
  // Linux lets a directory be opened for reading and fails only at the read, unlike a missing
  // file.
  fs::create_directory(directory.prefix() + "folder");
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {{},
       "trasbas-mkdb: usage: trasbas-mkdb SOURCE OUT\n       trasbas-mkdb --generate N [--seed S] "
       "OUT\n"},
      {{"--generate", "many", "OUT"}, "trasbas-mkdb: N must be a whole number, not \"many\"\n"},
      {{"missing.txt", "OUT"}, "trasbas-mkdb: cannot read missing.txt\n"},
      {{"folder", "OUT"}, "trasbas-mkdb: cannot read folder\n"},
      {{"bad.txt", "OUT"},
       "trasbas-mkdb: bad.txt:3: a field line is a tag (1 to 32767), a blank and the text\n"},
  };
  // The cases share the directory and the name OUT, so a file left by one would also fail those
  // after it.
  for (const Case& c : cases) {
    const ProgramRun run = support::runProgram(kMkdb, c.arguments, directory.path());
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(fs::exists(directory.prefix() + "OUT.MST"));
  }
}

}  // namespace
}  // namespace trasbas
