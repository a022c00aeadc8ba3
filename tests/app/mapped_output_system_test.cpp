// The files as the program maps them: the output's master file grows ahead
// by reserved zeros while the run goes on and is cut to its records at the
// end; a page of the output or the input that cannot be had (here: the file
// was cut short behind the program's back) is a run-time error report, not
// a crash.
//
// The run is paused at its prompt by a key typed ahead, so the test looks at
// the files, or cuts one, while the program waits: nothing depends on timing.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/database_check.h"
#include "tests/support/db_builder.h"
#include "tests/support/output_checks.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/terminal_program.h"
#include "tests/support/whole_file.h"

namespace trasbas {
namespace {

namespace fs = std::filesystem;
using support::ScratchDirectory;

// The program with a key typed ahead on its terminal, which pauses the run
// after its first MFN; standard output and error on pipes.
support::TerminalLaunch pausedRun(const std::vector<std::string>& arguments,
                                  const std::string& directory) {
  return support::TerminalLaunch{arguments, directory, "x", false, false, {}};
}

class MappedOutputTest : public ::testing::Test {
 protected:
  MappedOutputTest() : dir(directory.prefix()) {
    support::generateDatabase(directory.path(), "IN", 3000, 6);
  }
  ScratchDirectory directory;
  const std::string dir;
};

TEST_F(MappedOutputTest, TheMasterFileGrowsAheadAndIsCutToItsRecordsAtTheEnd) {
  support::TerminalProgram run(pausedRun({"IN", "OUT", "CRIA", "VER=0"}, directory.path()));
  ASSERT_TRUE(run.waitForOutput("Continua"));
  const support::DatabaseView paused = support::checkWrittenDatabaseFiles(dir, "OUT");
  EXPECT_TRUE(paused.problems.empty()) << support::describeProblems(paused);
  EXPECT_EQ(paused.nxtmfn, 2);
  // Space reserved past the first record, all zeros.
  const std::vector<uint8_t> mst = support::readFileBytes(dir + "OUT.MST");
  EXPECT_GT(mst.size(), 100u * 512);
  EXPECT_EQ(std::count(mst.begin() + std::ptrdiff_t{2} * 512, mst.end(), 0),
            static_cast<std::ptrdiff_t>(mst.size() - size_t{2} * 512));
  // The cross-reference file holds its one block only.
  EXPECT_EQ(fs::file_size(dir + "OUT.XRF"), 512u);
  run.type("s");
  ASSERT_EQ(run.finish(), 0) << run.err;
  const support::DatabaseView output = support::checkWrittenDatabaseFiles(dir, "OUT");
  EXPECT_TRUE(output.problems.empty()) << support::describeProblems(output);
  // At the end the file stops with the last block a record was stored into.
  const uint64_t size = fs::file_size(dir + "OUT.MST");
  EXPECT_EQ(size % 512, 0u);
  EXPECT_GE(size / 512, static_cast<uint64_t>(output.nxtmfb));
  EXPECT_LE(size / 512, static_cast<uint64_t>(output.nxtmfb) + 1);
}

// Behind the program's back the master file loses everything while the run
// is paused: the control record is gone, which is another program's change,
// and the run writes nothing more.
TEST_F(MappedOutputTest, AnOutputCutByAnotherProgramIsARunTimeErrorReport) {
  support::TerminalProgram run(pausedRun({"IN", "OUT", "CRIA", "VER=0"}, directory.path()));
  ASSERT_TRUE(run.waitForOutput("Continua"));
  ASSERT_EQ(::truncate((dir + "OUT.MST").c_str(), 0), 0);
  run.type("s");
  EXPECT_EQ(run.finish(), 162);
  EXPECT_EQ(run.err,
            "Runtime error 162 at writeRecord OUT.MST.\n"
            "trasbas: OUT.MST: another program changed the output while this run wrote it; it is "
            "left as that program left it\n"
            "trasbas: stopped after input MFN 1 (1 record written); to go on: trasbas IN OUT ANX "
            "INI=2 VER=0\n");
  EXPECT_EQ(fs::file_size(dir + "OUT.MST"), 0u);
}

// Another program that takes no lock appends records as other ISIS writers
// do while the run is paused: each at the free place, its pointer, then the
// control record. Writes in place, as such a program does: no new file.
void appendAsAnotherWriter(const std::string& dir, int records) {
  std::vector<uint8_t> mst = support::readFileBytes(dir + "OUT.MST");
  std::vector<uint8_t> xrf = support::readFileBytes(dir + "OUT.XRF");
  int32_t nxtmfn = support::int32At(mst, 4);
  support::Place free{support::int32At(mst, 8), support::int16At(mst, 12)};
  for (int i = 0; i < records; ++i) {
    // Long enough to reach past the blocks this run has written.
    const std::string data = "another program " + std::to_string(i) + std::string(3000, 'o');
    const int length = 18 + 6 + static_cast<int>(data.size());
    std::vector<uint8_t> record(static_cast<size_t>(length + length % 2), 0);
    support::pokeInt32(record, 0, nxtmfn);
    support::pokeInt16(record, 4, static_cast<int16_t>(record.size()));
    support::pokeInt16(record, 12, 24);  // BASE
    support::pokeInt16(record, 14, 1);   // NVF
    support::pokeInt16(record, 18, 99);  // TAG, POS 0
    support::pokeInt16(record, 22, static_cast<int16_t>(data.size()));
    std::copy(data.begin(), data.end(), record.begin() + 24);
    const size_t at = support::offsetOf(free);
    if (mst.size() < at + record.size()) mst.resize((at + record.size() + 511) / 512 * 512, 0);
    std::copy(record.begin(), record.end(), mst.begin() + static_cast<std::ptrdiff_t>(at));
    support::pokeInt32(xrf, size_t{4} * static_cast<size_t>(nxtmfn),
                       free.block * 2048 + free.position - 1 + 1024);
    free = support::freePlaceAfter(free, static_cast<int>(record.size()));
    ++nxtmfn;
  }
  support::pokeInt32(mst, 4, nxtmfn);
  support::pokeInt32(mst, 8, free.block);
  support::pokeInt16(mst, 12, static_cast<int16_t>(free.position));
  for (const auto& [name, bytes] : {std::pair{"OUT.MST", &mst}, std::pair{"OUT.XRF", &xrf}}) {
    std::fstream file(dir + name, std::ios::in | std::ios::out | std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes->data()),
               static_cast<std::streamsize>(bytes->size()));
  }
}

// Three records appended by another program during the pause: after "s" the
// run sees the control record it did not store and writes nothing more;
// the output stays as that program left it, with its three records.
TEST_F(MappedOutputTest, AnotherProgramsWritesDuringAPauseEndTheRun) {
  // Going on meets the change before the next record; stopping meets it as
  // the output is closed.
  for (const char* answer : {"s", "n"}) {
    SCOPED_TRACE(answer);
    fs::remove(dir + "OUT.MST");
    fs::remove(dir + "OUT.XRF");
    support::TerminalProgram run(pausedRun({"IN", "OUT", "CRIA", "VER=0"}, directory.path()));
    ASSERT_TRUE(run.waitForOutput("Continua"));
    appendAsAnotherWriter(dir, 3);
    const std::vector<uint8_t> mst = support::readFileBytes(dir + "OUT.MST");
    const std::vector<uint8_t> xrf = support::readFileBytes(dir + "OUT.XRF");
    run.type(answer);
    EXPECT_EQ(run.finish(), 162);
    EXPECT_EQ(run.err,
              std::string("Runtime error 162 at ") +
                  (answer[0] == 's' ? "writeRecord" : "closeDatabase") +
                  " OUT.MST.\n"
                  "trasbas: OUT.MST: another program changed the output while this run wrote "
                  "it; it is left as that program left it\n"
                  "trasbas: stopped after input MFN 1 (1 record written); to go on: trasbas IN "
                  "OUT ANX INI=2 VER=0\n");
    // Byte for byte, the space this run reserved ahead kept: the other
    // program's records lie in it.
    EXPECT_TRUE(support::readFileBytes(dir + "OUT.MST") == mst);
    EXPECT_TRUE(support::readFileBytes(dir + "OUT.XRF") == xrf);
    const support::DatabaseView output = support::readDatabaseFiles(dir, "OUT");
    EXPECT_TRUE(output.problems.empty()) << support::describeProblems(output);
    ASSERT_EQ(output.nxtmfn, 5);
    EXPECT_EQ(output.records.back().fieldList(),
              (support::Fields{{99, "another program 2" + std::string(3000, 'o')}}));
  }
}

// The input is read through views of the file: a page of it that cannot
// be had is a read fault.
// The pages of an input cut meanwhile cannot be had: the report says that
// the file became shorter, with the size it had.
TEST_F(MappedOutputTest, AnInputPageThatCannotBeHadIsARunTimeErrorReport) {
  support::TerminalProgram run(pausedRun({"IN", "OUT", "CRIA", "VER=0"}, directory.path()));
  ASSERT_TRUE(run.waitForOutput("Continua"));
  const std::string size = std::to_string(fs::file_size(dir + "IN.MST"));
  ASSERT_EQ(::truncate((dir + "IN.MST").c_str(), 0), 0);
  run.type("s");
  EXPECT_EQ(run.finish(), 100);
  EXPECT_EQ(run.err.rfind("Runtime error 100 at ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find(" IN.MST.\ntrasbas: IN.MST: the file became shorter while it was read: "
                         "it had " +
                         size + " bytes, now 0\n"),
            std::string::npos)
      << run.err;
}

// An input cut short while the run is paused, in the middle of a page:
// the view shows zeros past the cut in that page, which are no record. The
// first read that needs a byte past the cut ends the run with error 100,
// and the line that goes on names the MFN of that read, so that the
// command, once the input is whole again, completes the copy byte for byte.
TEST_F(MappedOutputTest, AnInputCutShortDuringAPauseEndsTheRunAtTheFirstByteCut) {
  ASSERT_EQ(support::runProgram(TRASBAS_BINARY, {"IN", "REF", "CRIA", "VER=0"}, directory.path())
                .exitCode,
            0);
  const uint64_t mstSize = fs::file_size(dir + "IN.MST");
  const uint64_t xrfSize = fs::file_size(dir + "IN.XRF");
  ASSERT_GT(xrfSize, 2u * 4096);
  struct Case {
    const char* file;
    uint64_t cut;  // not on a page boundary, nor on a block boundary
    const char* place;
  } cases[] = {
      // The cross-reference file's pages: the first is held, the cut lies in
      // a later one; past the cut its pointers would read as never used.
      {"IN.XRF", xrfSize - 2048 + 100, "loadXrfBlock"},
      {"IN.XRF", 4096 + 1000, "loadXrfBlock"},
      // The master file's: a record past the cut would read as damaged, or a
      // record's last bytes as zeros.
      {"IN.MST", mstSize / 2 + 300, "loadMasterBlocks"},
      {"IN.MST", mstSize - 700, "loadMasterBlocks"},
  };
  const support::Bytes mst = support::readFileBytes(dir + "IN.MST");
  const support::Bytes xrf = support::readFileBytes(dir + "IN.XRF");
  for (const Case& c : cases) {
    const std::string what = std::string(c.file) + " cut to " + std::to_string(c.cut);
    fs::remove(dir + "OUT.MST");
    fs::remove(dir + "OUT.XRF");
    support::TerminalProgram run(pausedRun({"IN", "OUT", "CRIA", "VER=0"}, directory.path()));
    ASSERT_TRUE(run.waitForOutput("Continua")) << what;
    const std::string size = std::to_string(fs::file_size(dir + c.file));
    ASSERT_EQ(::truncate((dir + c.file).c_str(), static_cast<off_t>(c.cut)), 0);
    run.type("s");
    EXPECT_EQ(run.finish(), 100) << what;
    const std::string head = std::string("Runtime error 100 at ") + c.place + " " + c.file +
                             ".\ntrasbas: " + c.file +
                             ": the file became shorter while it was read: it had " + size +
                             " bytes, now " + std::to_string(c.cut) + "\n";
    EXPECT_EQ(run.err.substr(0, head.size()), head) << what << ": " << run.err;
    const std::string command = support::goOnCommand(run.err);
    if (command.empty()) {
      ADD_FAILURE() << what << ": no line that goes on: " << run.err;
      continue;
    }
    // The input whole again: the command completes the copy.
    support::writeFileBytes(dir + "IN.MST", mst);
    support::writeFileBytes(dir + "IN.XRF", xrf);
    const support::ProgramRun goOn = support::runGoOnCommand(command, directory.path());
    EXPECT_EQ(goOn.exitCode, 0) << what << ": " << goOn.err;
    EXPECT_EQ(goOn.err, "") << what;
    EXPECT_TRUE(support::readFileBytes(dir + "OUT.MST") == support::readFileBytes(dir + "REF.MST"))
        << what;
    EXPECT_TRUE(support::readFileBytes(dir + "OUT.XRF") == support::readFileBytes(dir + "REF.XRF"))
        << what;
  }
}

}  // namespace
}  // namespace trasbas
