// The built program on damaged and unreachable input: each case ends with the
// run-time error report and its code, or leaves the damaged record out with a
// warning, copies the rest and ends with a summary line and exit code 10;
// never a crash, a hang or a changed input.
// (Missing files and directories, a bad ATT.CFG and creating over the input
// are in copy_run_system_test.cpp.)

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/database_files.h"
#include "tests/support/db_builder.h"
#include "tests/support/output_checks.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/skip.h"
#include "tests/support/terminal_program.h"
#include "tests/support/text_match.h"

namespace trasbas {
namespace {

namespace fs = std::filesystem;
using support::Bytes;
using support::CraftedRecord;
using support::DbBuilder;
using support::ExpectedOutput;
using support::Fields;
using support::Place;
using support::ProgramRun;
using support::ScratchDirectory;

constexpr int32_t kAdded = 1024;
// The exit code of a run that left records out.
constexpr int kLeftOut = 10;
// A run that takes longer than this hangs.
constexpr const char* kTimeLimitSeconds = "30";

const Fields kFirst = {{24, "First title"}, {10, "First author"}};
const Fields kSecond = {{10, "Second author"}, {69, "SUBJECT"}};
const Fields kThird = {{10, "Third author"}, {70, std::string(700, 'a')}};

// Input MFNs 1 to 3; the second one may be replaced.
struct Input {
  DbBuilder db;
  Place second;
  Place third;
};

Input threeRecords(const CraftedRecord& second = CraftedRecord(2, kSecond)) {
  Input in;
  in.db.appendRecord(CraftedRecord(1, kFirst), kAdded);
  in.second = in.db.appendRecord(second, kAdded);
  in.third = in.db.appendRecord(CraftedRecord(3, kThird), kAdded);
  return in;
}

class BadInputTest : public ::testing::Test {
 protected:
  BadInputTest() { fs::permissions(directory.path(), fs::perms(0755)); }

  std::string path(const std::string& name) const { return directory.prefix() + name; }

  void writeInput(const Bytes& mst, const Bytes& xrf) {
    support::writeFileBytes(path("IN.MST"), mst);
    support::writeFileBytes(path("IN.XRF"), xrf);
  }

  // Runs the program under a time limit, as the user given by `asUser`
  // (setpriv's words before the program), and expects the input unchanged.
  ProgramRun run(const std::vector<std::string>& arguments,
                 const std::vector<std::string>& asUser = {}) {
    const Bytes mst = support::readFileBytes(path("IN.MST"));
    const Bytes xrf = support::readFileBytes(path("IN.XRF"));
    std::vector<std::string> words = {kTimeLimitSeconds};
    words.insert(words.end(), asUser.begin(), asUser.end());
    words.push_back(TRASBAS_BINARY);
    words.insert(words.end(), arguments.begin(), arguments.end());
    ProgramRun r = support::runProgram("/usr/bin/timeout", words, directory.path());
    EXPECT_NE(r.exitCode, 124) << "the run hangs";
    EXPECT_NE(r.exitCode, -1) << "the run ends by a signal";
    EXPECT_EQ(support::readFileBytes(path("IN.MST")), mst) << "the input master file changed";
    EXPECT_EQ(support::readFileBytes(path("IN.XRF")), xrf)
        << "the input cross-reference file changed";
    return r;
  }

  // Copies the input files (anew, with CRIA) and expects the run to leave
  // out MFN `mfn` alone, with the warning (after "trasbas: "), and to copy
  // the two other records, `first` and `second`, whole.
  ProgramRun expectOneLeftOut(const Bytes& mst, const Bytes& xrf, int32_t mfn,
                              const std::string& warning, const Fields& first, const Fields& second,
                              const std::string& what) {
    writeInput(mst, xrf);
    fs::remove(path("OUT.MST"));
    ProgramRun r = run({"IN", "OUT", "CRIA", "VER=0"});
    EXPECT_EQ(r.exitCode, kLeftOut);
    EXPECT_EQ(r.err, "trasbas: " + warning + "\ntrasbas: 1 record left out (MFN " +
                         std::to_string(mfn) + "); 2 copied\n");
    ExpectedOutput expected;
    expected.appendWhole(first);
    expected.appendWhole(second);
    support::expectFiles(path("OUT"), expected.mst(), expected.xrf(), what);
    return r;
  }

  ScratchDirectory directory;
};

// Records that cannot be read safely are left out with a warning naming the
// MFN and the reason; the records around them are copied.
TEST_F(BadInputTest, DamagedRecordsAreLeftOutAndTheRestCopied) {
  const Fields many(201, {10, "f"});
  CraftedRecord longData(2, {{10, std::string(4000, 'x')}, {20, std::string(4001, 'y')}});
  struct Case {
    const char* name;
    CraftedRecord second;
    std::function<void(Input&, Bytes& mst)> poke;
    std::string warning;
  } cases[] = {
      {"pointer past the end", CraftedRecord(2, kSecond),
       [](Input& in, Bytes&) {
         in.db.setPointer(2, DbBuilder::pointerFor(Place{900, 1}, kAdded));
       },
       "MFN 2 left out: its pointer gives block 900, position 1, outside the master file"},
      {"leader of another MFN", CraftedRecord(2, kSecond),
       [](Input& in, Bytes& mst) { support::pokeInt32(mst, support::offsetOf(in.second), 7); },
       "MFN 2 left out: the leader at its place carries MFN 7"},
      {"negative NVF", CraftedRecord(2, kSecond),
       [](Input& in, Bytes& mst) {
         support::pokeInt16(mst, support::offsetOf(in.second) + 14, -1);
       },
       "MFN 2 left out: its leader gives NVF -1"},
      {"huge NVF", CraftedRecord(2, kSecond),
       [](Input& in, Bytes& mst) {
         support::pokeInt16(mst, support::offsetOf(in.second) + 14, 32000);
       },
       "MFN 2 left out: 32000 fields, more than 200"},
      {"negative LEN", CraftedRecord(2, kSecond),
       [](Input& in, Bytes& mst) {
         support::pokeInt16(mst, support::offsetOf(in.second) + 22, -3);
       },
       "MFN 2 left out: field 1 has LEN -3"},
      {"huge LEN", CraftedRecord(2, kSecond),
       [](Input& in, Bytes& mst) {
         support::pokeInt16(mst, support::offsetOf(in.second) + 22, 30000);
       },
       "MFN 2 left out: 30007 data bytes, more than 8000"},
      {"more fields than a record holds", CraftedRecord(2, many), [](Input&, Bytes&) {},
       "MFN 2 left out: 201 fields, more than 200"},
      {"more data than a record holds", longData, [](Input&, Bytes&) {},
       "MFN 2 left out: 8001 data bytes, more than 8000"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Input in = threeRecords(c.second);
    Bytes mst = in.db.mstBytes();
    c.poke(in, mst);
    const ProgramRun r =
        expectOneLeftOut(mst, in.db.xrfBytes(), 2, c.warning, kFirst, kThird, c.name);
    EXPECT_EQ(r.out, "OK");
  }
}

// The most that a record may hold, 200 fields or 8000 data bytes, is no
// damage: such records are copied whole.
TEST_F(BadInputTest, RecordsOfTheMostFieldsAndDataAreCopied) {
  const Fields mostFields(200, {10, "f"});
  const Fields mostData = {{10, std::string(4000, 'x')}, {20, std::string(4000, 'y')}};
  const Fields mostOfBoth = [] {
    Fields fields(199, {30, ""});
    fields.push_back({40, std::string(8000, 'z')});
    return fields;
  }();
  for (const Fields& second : {mostFields, mostData, mostOfBoth}) {
    const Input in = threeRecords(CraftedRecord(2, second));
    writeInput(in.db.mstBytes(), in.db.xrfBytes());
    fs::remove(path("OUT.MST"));
    const ProgramRun r = run({"IN", "OUT", "CRIA", "VER=0"});
    EXPECT_EQ(r.exitCode, 0) << second.size() << " fields";
    EXPECT_EQ(r.err, "") << second.size() << " fields";
    ExpectedOutput expected;
    expected.appendWhole(kFirst);
    expected.appendWhole(second);
    expected.appendWhole(kThird);
    support::expectFiles(path("OUT"), expected.mst(), expected.xrf(),
                         std::to_string(second.size()) + " fields");
  }
}

// A master file that ends inside a record: that record is left out, the
// ones before it are copied.
TEST_F(BadInputTest, AMasterFileCutInsideARecordLeavesThatRecordOut) {
  const Input in = threeRecords();
  const size_t third = support::offsetOf(in.third);
  // The third record's 18 + 12 + 712 bytes run from its place over the next
  // block boundary.
  const size_t boundary = (third / 512 + 1) * 512;
  ASSERT_GT(boundary, third + 30);
  const size_t end = support::offsetOf(in.db.nextPlace());
  ASSERT_EQ(end, third + 18 + 12 + 712);
  struct Case {
    const char* name;
    size_t size;
    std::string warning;
  } cases[] = {
      {"inside its leader", third + 10, "its leader runs past the end of the master file"},
      {"inside its directory", third + 20, "its directory runs past the end of the master file"},
      {"inside its data", third + 100, "its data run past the end of the master file"},
      {"at a block boundary inside its data", boundary,
       "its data run past the end of the master file"},
      // Not in the block it falls in, but in the file, is what counts.
      {"before its last byte", end - 1, "its data run past the end of the master file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes mst = in.db.mstBytes();
    mst.resize(c.size);
    expectOneLeftOut(mst, in.db.xrfBytes(), 3, "MFN 3 left out: " + c.warning, kFirst, kSecond,
                     c.name);
  }
}

// An empty master file cannot hold the records its cross-reference file
// points to: each is left out with a warning, and the copy is empty.
TEST_F(BadInputTest, AnEmptyMasterFileLeavesOutEveryRecordItsPointersName) {
  const Input in = threeRecords();
  writeInput(Bytes(), in.db.xrfBytes());
  const ProgramRun r = run({"IN", "OUT", "CRIA", "VER=0"});
  EXPECT_EQ(r.exitCode, kLeftOut);
  EXPECT_EQ(r.out, "OK");
  std::string warnings;
  const Place places[] = {Place{1, 65}, in.second, in.third};
  for (int mfn = 1; mfn <= 3; ++mfn) {
    const Place& at = places[mfn - 1];
    warnings += "trasbas: MFN " + std::to_string(mfn) + " left out: its pointer gives block " +
                std::to_string(at.block) + ", position " + std::to_string(at.position) +
                ", outside the master file\n";
  }
  EXPECT_EQ(r.err, warnings + "trasbas: 3 records left out (MFNs 1, 2, 3); 0 copied\n");
  ExpectedOutput empty;
  support::expectFiles(path("OUT"), empty.mst(), empty.xrf(), "an empty copy");
}

// A cross-reference file with fewer blocks than the control record's NXTMFN
// needs is a short read (100) when the run reaches the missing block; one
// with no block at all fails when the input is opened, before the output is
// made.
TEST_F(BadInputTest, AShortCrossReferenceFileIsError100) {
  Input in = threeRecords();
  in.db.nxtmfn = 200;
  writeInput(in.db.mstBytes(), in.db.xrfBytes());
  ProgramRun r = run({"IN", "OUT", "CRIA", "VER=0"});
  EXPECT_EQ(r.exitCode, 100);
  EXPECT_EQ(r.err,
            "Runtime error 100 at loadXrfBlock IN.XRF.\n"
            "trasbas: stopped after input MFN 127 (3 records written); to go on: " TRASBAS_BINARY
            " IN OUT ANX INI=128 VER=0\n");
  ExpectedOutput expected;
  expected.appendWhole(kFirst);
  expected.appendWhole(kSecond);
  expected.appendWhole(kThird);
  support::expectFiles(path("OUT"), expected.mst(), expected.xrf(), "records before the failure");

  fs::remove(path("OUT.MST"));
  fs::remove(path("OUT.XRF"));
  writeInput(in.db.mstBytes(), Bytes());
  r = run({"IN", "OUT", "CRIA", "VER=0"});
  EXPECT_EQ(r.exitCode, 100);
  EXPECT_EQ(r.err, "Runtime error 100 at loadXrfBlock IN.XRF.\n");
  EXPECT_FALSE(fs::exists(path("OUT.MST")));
}

// Files the user may not open: error 5. The tests run as the superuser in
// CI, who may open anything, so there the program runs as user nobody.
TEST_F(BadInputTest, FilesTheUserMayNotOpenAreError5) {
  std::vector<std::string> asUser;
  if (::geteuid() == 0) {
    REQUIRE_OR_SKIP(::access("/usr/bin/setpriv", X_OK) == 0, "setpriv is not installed");
    asUser = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  const Input in = threeRecords();
  writeInput(in.db.mstBytes(), in.db.xrfBytes());
  fs::create_directory(path("closed"));
  fs::permissions(path("closed"), fs::perms(0555));
  support::writeFileBytes(path("OUT.MST"), in.db.mstBytes());
  support::writeFileBytes(path("OUT.XRF"), in.db.xrfBytes());
  // Without the superuser's rights a file without write permission cannot
  // be opened for writing; for the superuser that is what a read-only file is.
  fs::permissions(path("OUT.MST"), fs::perms(0444));
  fs::permissions(path("OUT.XRF"), fs::perms(0444));
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    fs::perms inputMode;
    std::string err;
  } cases[] = {
      {"unreadable input",
       {"IN", "NEW", "CRIA"},
       fs::perms(0200),
       "Runtime error 5 at openDatabase IN.MST.\ntrasbas: IN.MST: Permission denied\n"},
      {"output directory closed",
       {"IN", "closed\\OUT", "CRIA"},
       fs::perms(0644),
       "Runtime error 5 at createDatabase closed\\OUT.MST.\n"
       "trasbas: closed\\OUT.MST: Permission denied\n"},
      {"output not writable",
       {"IN", "OUT", "ANX"},
       fs::perms(0644),
       "Runtime error 5 at openDatabase OUT.MST.\ntrasbas: OUT.MST: Permission denied\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::permissions(path("IN.MST"), c.inputMode);
    const ProgramRun r = run(c.arguments, asUser);
    fs::permissions(path("IN.MST"), fs::perms(0644));
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(support::readFileBytes(path("OUT.MST")), in.db.mstBytes());
    EXPECT_FALSE(fs::exists(path("NEW.MST")));
    EXPECT_TRUE(fs::is_empty(path("closed")));
  }
}

// The input is opened for reading only: files without write permission copy
// as any others.
TEST_F(BadInputTest, ReadOnlyInputFilesCopyNormally) {
  const Input in = threeRecords();
  writeInput(in.db.mstBytes(), in.db.xrfBytes());
  fs::permissions(path("IN.MST"), fs::perms(0444));
  fs::permissions(path("IN.XRF"), fs::perms(0444));
  const ProgramRun r = run({"IN", "OUT", "CRIA", "VER=0"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  ExpectedOutput expected;
  expected.appendWhole(kFirst);
  expected.appendWhole(kSecond);
  expected.appendWhole(kThird);
  support::expectFiles(path("OUT"), expected.mst(), expected.xrf(), "read-only input");
}

// One wrong byte in the leader or directory of MFN 2 (two fields, 13 and 7
// bytes): the record is left out with a warning naming it and what is
// wrong, the run ends with the summary line and exit 10, and MFNs 1 and 3
// are copied byte for byte.
TEST_F(BadInputTest, SingleByteDamageIsWarnedWithItsMfnAndExitsWith10) {
  const Input in = threeRecords();
  const size_t at = support::offsetOf(in.second);
  // Leader: BASE at 12, NVF at 14, STATUS at 16; entry i (from 0) at
  // 18 + 6i: TAG, POS, LEN.
  const size_t len1 = at + 18 + 4;
  const size_t pos2 = at + 24 + 2;
  struct Case {
    const char* name;
    std::function<void(Bytes& mst)> poke;
    std::string warning;
  } cases[] = {
      {"LEN + 1", [&](Bytes& mst) { ++mst[len1]; }, "field 2 has POS 13, not 14"},
      {"LEN - 1", [&](Bytes& mst) { --mst[len1]; }, "field 2 has POS 13, not 12"},
      {"LEN + 256", [&](Bytes& mst) { ++mst[len1 + 1]; }, "field 2 has POS 13, not 269"},
      {"POS + 1", [&](Bytes& mst) { ++mst[pos2]; }, "field 2 has POS 14, not 13"},
      {"NVF - 1", [&](Bytes& mst) { --mst[at + 14]; },
       "its leader gives BASE 30, not 24 for NVF 1"},
      {"BASE + 1", [&](Bytes& mst) { ++mst[at + 12]; },
       "its leader gives BASE 31, not 30 for NVF 2"},
      {"STATUS 2", [&](Bytes& mst) { mst[at + 16] = 2; }, "its leader gives STATUS 2"},
      {"STATUS 256", [&](Bytes& mst) { mst[at + 17] = 1; }, "its leader gives STATUS 256"},
      {"STATUS -1",
       [&](Bytes& mst) {
         mst[at + 16] = 0xFF;
         mst[at + 17] = 0xFF;
       },
       "its leader gives STATUS -1"},
  };
  ASSERT_EQ(support::int16At(in.db.mstBytes(), len1), 13);
  ASSERT_EQ(support::int16At(in.db.mstBytes(), pos2), 13);
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes mst = in.db.mstBytes();
    c.poke(mst);
    const ProgramRun r = expectOneLeftOut(mst, in.db.xrfBytes(), 2, "MFN 2 left out: " + c.warning,
                                          kFirst, kThird, c.name);
    EXPECT_EQ(r.out, "OK");
  }
}

// A control record that lags its cross-reference file: 150 records, NXTMFN
// 100. The run copies MFNs up to 99 as always; the MFNs from 100 on that it
// was asked for and that have an active record's pointer are named in one warning
// and counted as left out. A range that ends below NXTMFN loses nothing.
TEST_F(BadInputTest, PointersPastNextMfnAreNamedAndTheRunEndsWith10) {
  const auto fieldsOf = [](int32_t mfn) { return Fields{{24, "Title " + std::to_string(mfn)}}; };
  DbBuilder base;
  for (int32_t mfn = 1; mfn <= 150; ++mfn)
    base.appendRecord(CraftedRecord(mfn, fieldsOf(mfn)), kAdded);
  base.nxtmfn = 100;
  ASSERT_EQ(base.xrfBytes().size(), 2u * 512);  // MFN 254 is the last one it has room for
  const std::string tenFrom100 = "100, 101, 102, 103, 104, 105, 106, 107, 108, 109";
  const std::string past =
      "trasbas: IN.XRF: MFNs 100 to 150 have pointers past NXTMFN 100; they are not copied\n";
  // A row names what differs from a run over the unchanged base that
  // copies MFNs 1 to 99 and ends with kLeftOut.
  struct Case {
    const char* name;
    std::vector<std::string> options = {};
    std::function<void(DbBuilder&)> change = [](DbBuilder&) {};
    int32_t lastCopied = 99;  // MFNs 1 to this one are copied,
    int32_t damaged = 0;      // all but this one (0: none)
    int exitCode = kLeftOut;
    std::string err{};  // a default, so that a case may leave it out
  } cases[] = {
      {.name = "the default range",
       .err = past + "trasbas: 51 records left out (MFNs " + tenFrom100 +
              " and 41 more); 99 copied\n"},
      {.name = "FIM=150",
       .options = {"FIM=150"},
       .err = past + "trasbas: 51 records left out (MFNs " + tenFrom100 +
              " and 41 more); 99 copied\n"},
      {.name = "FIM=120",
       .options = {"FIM=120"},
       .err =
           "trasbas: IN.XRF: MFNs 100 to 120 have pointers past NXTMFN 100; they are not copied\n"
           "trasbas: 21 records left out (MFNs " +
           tenFrom100 + " and 11 more); 99 copied\n"},
      {.name = "FIM=100",
       .options = {"FIM=100"},
       .err = "trasbas: IN.XRF: MFN 100 has a pointer past NXTMFN 100; it is not copied\n"
              "trasbas: 1 record left out (MFN 100); 99 copied\n"},
      {.name = "FIM=99", .options = {"FIM=99"}, .exitCode = 0},
      {.name = "FIM=50", .options = {"FIM=50"}, .lastCopied = 50, .exitCode = 0},
      {.name = "INI=140, beyond NXTMFN",
       .options = {"INI=140"},
       .lastCopied = 0,
       .err =
           "trasbas: IN.XRF: MFNs 140 to 150 have pointers past NXTMFN 100; they are not copied\n"
           "trasbas: 11 records left out (MFNs 140, 141, 142, 143, 144, 145, 146, 147, 148, 149 "
           "and 1 "
           "more); 0 copied\n"},
      {.name = "MFN 150 physically deleted, MFN 101 never used",
       .change =
           [](DbBuilder& db) {
             db.setPointer(150, -2048);
             db.setPointer(101, 0);
           },
       .err =
           "trasbas: IN.XRF: MFNs 100 to 149 have pointers past NXTMFN 100; they are not copied\n"
           "trasbas: 49 records left out (MFNs 100, 102, 103, 104, 105, 106, 107, 108, 109, 110 "
           "and "
           "39 more); 99 copied\n"},
      {.name = "FIM=0, the input's last MFN",
       .options = {"FIM=0"},
       .err = past + "trasbas: 51 records left out (MFNs " + tenFrom100 +
              " and 41 more); 99 copied\n"},
      {.name = "a pointer in the last place of the last block",
       .change =
           [](DbBuilder& db) {
             db.setPointer(254, support::xrfPointerAt(db.xrfBytes(), 2, 150 - 127));
           },
       .err =
           "trasbas: IN.XRF: MFNs 100 to 254 have pointers past NXTMFN 100; they are not copied\n"
           "trasbas: 52 records left out (MFNs " +
           tenFrom100 + " and 42 more); 99 copied\n"},
      {.name = "MFN 120 logically deleted",
       .change =
           [](DbBuilder& db) { db.setPointer(120, -support::xrfPointerAt(db.xrfBytes(), 1, 120)); },
       .err = past + "trasbas: 50 records left out (MFNs " + tenFrom100 +
              " and 40 more); 99 copied\n"},
      {.name = "MFN 49 damaged too",
       .change = [](DbBuilder& db) { db.setPointer(49, 900 * 2048); },
       .damaged = 49,
       .err =
           "trasbas: MFN 49 left out: its pointer gives block 900, position 1, outside the master "
           "file\n" +
           past +
           "trasbas: 52 records left out (MFNs 49, 100, 101, 102, 103, 104, 105, 106, 107, 108 and "
           "42 more); 98 copied\n"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    DbBuilder db = base;
    c.change(db);
    writeInput(db.mstBytes(), db.xrfBytes());
    fs::remove(path("OUT.MST"));
    std::vector<std::string> arguments = {"IN", "OUT", "CRIA", "VER=0"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ProgramRun r = run(arguments);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, "OK");
    EXPECT_EQ(r.err, c.err);
    ExpectedOutput expected;
    for (int32_t mfn = 1; mfn <= c.lastCopied; ++mfn) {
      if (mfn != c.damaged) expected.appendWhole(fieldsOf(mfn));
    }
    support::expectFiles(path("OUT"), expected.mst(), expected.xrf(), c.name);
  }
}

// A run stopped at the pause prompt did not reach NXTMFN: the pointers past
// it are no concern of the run's.
TEST_F(BadInputTest, ARunStoppedAtThePromptLooksAtNoPointerPastNextMfn) {
  DbBuilder db;
  for (int32_t mfn = 1; mfn <= 20; ++mfn) {
    db.appendRecord(CraftedRecord(mfn, {{24, "Title " + std::to_string(mfn)}}), kAdded);
  }
  db.nxtmfn = 10;
  writeInput(db.mstBytes(), db.xrfBytes());
  // A key typed ahead pauses the run after MFN 1; "n" stops it.
  support::TerminalProgram stopped(support::TerminalLaunch{
      {"IN", "OUT", "CRIA", "VER=0"}, directory.path(), "xn", false, false, {}});
  EXPECT_EQ(stopped.finish(), 0);
  EXPECT_EQ(stopped.err,
            "trasbas: stopped after input MFN 1 (1 record written); to go on: trasbas IN OUT ANX "
            "INI=2 VER=0\n");
  // Run to its end, the same run names them.
  fs::remove(path("OUT.MST"));
  const ProgramRun whole = run({"IN", "OUT", "CRIA", "VER=0"});
  EXPECT_EQ(whole.exitCode, kLeftOut);
  EXPECT_EQ(whole.err.rfind("trasbas: IN.XRF: MFNs 10 to 20 have pointers past NXTMFN 10", 0), 0u)
      << whole.err;
}

// The checks refuse no sound record: a generated database, with deleted
// records among the rest, copies whole and with a tag list without a
// warning and with exit code 0.
TEST_F(BadInputTest, NoRecordOfAGeneratedDatabaseIsLeftOut) {
  support::generateDatabase(directory.path(), "IN", 5000, 15);
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"VER=0"}, std::vector<std::string>{"VER=0", "TAG=24,70,10"}}) {
    fs::remove(path("OUT.MST"));
    std::vector<std::string> arguments = {"IN", "OUT", "CRIA"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const ProgramRun r = run(arguments);
    EXPECT_EQ(r.exitCode, 0) << options.back();
    // The tag list says how many fields it cut to 255 bytes; nothing else
    // is said.
    if (options.size() == 1) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_TRUE(support::matchesWhole(
          r.err, "trasbas: [0-9]+ fields cut to 255 bytes \\(the longest was [0-9]+ bytes\\)\n"))
          << r.err;
    }
    EXPECT_EQ(r.out, "OK") << options.back();
  }
}

// An output whose control record does not match its files is refused before
// anything is written: exit code 8, one line naming the file and the
// mismatch, both output files as they were.
TEST_F(BadInputTest, AnAppendOntoAnOutputThatDoesNotMatchItsControlRecordChangesNothing) {
  DbBuilder out;
  for (int32_t mfn = 1; mfn <= 36; ++mfn) {
    out.appendRecord(CraftedRecord(mfn, {{24, std::string(60 + mfn % 9, 'r')}}), kAdded);
  }
  struct Case {
    const char* name;
    std::function<void(Bytes& mst, Bytes& xrf)> damage;
    std::string error;
  } cases[] = {
      {"NXTMFP 0", [](Bytes& mst, Bytes&) { support::pokeInt16(mst, 12, 0); },
       "trasbas: OUT.MST: NXTMFP 0 is outside 1..512"},
      {"NXTMFB 2", [](Bytes& mst, Bytes&) { support::pokeInt32(mst, 8, 2); },
       "trasbas: OUT.MST: the free place (block 2, "},
      {"NXTMFB -5", [](Bytes& mst, Bytes&) { support::pokeInt32(mst, 8, -5); },
       "trasbas: OUT.MST: NXTMFB -5 is outside the file's blocks 1.."},
      {"NXTMFN 10", [](Bytes& mst, Bytes&) { support::pokeInt32(mst, 4, 10); },
       "trasbas: OUT.XRF: MFNs 10 to 36 have pointers, but NXTMFN is 10"},
      {"a creation cut off before the cross-reference block",
       [](Bytes&, Bytes& xrf) { xrf.clear(); },
       "trasbas: OUT.XRF: the cross-reference file has no block"},
  };
  const Input in = threeRecords();
  writeInput(in.db.mstBytes(), in.db.xrfBytes());
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes mst = out.mstBytes();
    Bytes xrf = out.xrfBytes();
    c.damage(mst, xrf);
    support::writeFileBytes(path("OUT.MST"), mst);
    support::writeFileBytes(path("OUT.XRF"), xrf);
    const ProgramRun r = run({"IN", "OUT", "ANX", "VER=0"});
    EXPECT_EQ(r.exitCode, 8);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(c.error, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("; nothing was appended\n"), std::string::npos) << r.err;
    EXPECT_EQ(support::readFileBytes(path("OUT.MST")), mst);
    EXPECT_EQ(support::readFileBytes(path("OUT.XRF")), xrf);
  }
}

}  // namespace
}  // namespace trasbas
