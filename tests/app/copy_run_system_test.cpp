// The built program copying crafted databases in a temporary directory: the
// output files byte for byte, standard output byte for byte, standard error
// and the exit code.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/database_files.h"
#include "tests/support/db_builder.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/terminal_program.h"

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

const std::string kLong300 = std::string(200, 'L') + std::string(100, 'M');

// The input of most cases, IN.MST and IN.XRF, NXTMFN 12:
//   1 fields 24, 10 (not in tag order)      7 inexistent (pointer 0)
//   2 fields 10 "B", 5, 10 "A"              8 active, without fields
//   3 logically deleted                     9 one field of 3 bytes (a pad byte)
//   4 a field of 300 bytes                 10 field 24 "abc"
//   5 locked: its MFRL negative            11 field 24 "ABC"
//   6 physically deleted (pointer -2048)
const std::map<int32_t, Fields> kInputFields = {
    {1, {{24, "Title one"}, {10, "Author one"}}},
    {2, {{10, "B"}, {5, "five"}, {10, "A"}}},
    {3, {{10, "Deleted"}}},
    {4, {{70, kLong300}, {24, "Long"}}},
    {5, {{10, "Locked"}, {30, "wxyz"}}},
    {8, {}},
    {9, {{10, "odd"}}},
    {10, {{24, "abc"}}},
    {11, {{24, "ABC"}}},
};

class CopyRunTest : public ::testing::Test {
 public:
  CopyRunTest() {
    DbBuilder db;
    Place place{1, 65};
    for (const auto& [mfn, fields] : kInputFields) {
      CraftedRecord record{mfn, fields};
      if (mfn == 3) record.status = 1;
      if (mfn == 5) record.mfrl = static_cast<int16_t>(-(record.length() + record.length() % 2));
      place = db.appendRecord(record);
      // MFN 3: a negative pointer as well as STATUS 1.
      if (mfn == 3) db.setPointer(3, DbBuilder::pointerFor(place, 0, true));
    }
    db.setPointer(6, -2048);
    db.writeFiles(path("IN.MST"), path("IN.XRF"));
  }

  std::string path(const std::string& name) const { return directory.prefix() + name; }

  // A run with standard input /dev/null, or with keys: on a terminal, typed
  // before the start; standard output and error on pipes all the same.
  ProgramRun run(const std::vector<std::string>& arguments, const std::string& keys = "") const {
    if (keys.empty()) return support::runProgram(TRASBAS_BINARY, arguments, directory.path());
    support::TerminalProgram program(
        support::TerminalLaunch{arguments, directory.path(), keys, false, false, {}});
    ProgramRun r;
    r.exitCode = program.finish();
    r.out = program.out;
    r.err = program.err;
    return r;
  }

  // Every file of the directory with its bytes.
  std::map<std::string, Bytes> snapshot() const {
    std::map<std::string, Bytes> files;
    for (const auto& entry : fs::directory_iterator(directory.path())) {
      // A link's target is in the snapshot under its own name.
      Bytes content = {'-', '>'};
      if (entry.is_directory()) content = {'/'};
      if (entry.is_regular_file() && !entry.is_symlink()) {
        content = support::readFileBytes(entry.path().string());
      }
      files[entry.path().filename().string()] = content;
    }
    return files;
  }

  ScratchDirectory directory;
};

// What a run must leave: the output built from the copied input records and
// the progress lines and "OK" that go with them.
struct Expected {
  ExpectedOutput output;
  std::string out;
};

Expected expectedRun(const std::vector<int32_t>& copied, const std::vector<int>& tags,
                     int reportEvery, ExpectedOutput output = ExpectedOutput()) {
  Expected e{std::move(output), ""};
  int written = 0;
  for (int32_t mfn : copied) {
    const Fields& fields = kInputFields.at(mfn);
    if (tags.empty()) {
      if (fields.empty()) continue;
      e.output.appendWhole(fields);
    } else {
      const Fields kept = support::keepTags(fields, tags);
      if (kept.empty()) continue;
      e.output.append(kept);
    }
    ++written;
    if (reportEvery >= 1 && written % reportEvery == 0) e.out += e.output.lastProgressLine();
  }
  if (reportEvery != -10) e.out += "OK";
  return e;
}

TEST_F(CopyRunTest, CopiesTheActiveRecordsOfTheRange) {
  const std::vector<int32_t> all = {1, 2, 4, 5, 8, 9, 10, 11};
  struct Case {
    std::vector<std::string> options;
    std::vector<int32_t> copied;  // input MFNs that pass range and condition
    std::vector<int> tags = {};
    int reportEvery = 1;
    std::string err{};  // a default, so that a case may leave it out
  } cases[] = {
      {{}, all},
      {.options = {"VER=2"}, .copied = all, .reportEvery = 2},
      {.options = {"VER=0"}, .copied = all, .reportEvery = 0},
      {.options = {"VER=-5"}, .copied = all, .reportEvery = -5},
      {.options = {"VER=-10"}, .copied = all, .reportEvery = -10},
      {.options = {"VER=-20"}, .copied = all, .reportEvery = -20},
      {{"INI=4", "FIM=5"}, {4, 5}},
      // A range past the input's last MFN copies nothing, and says so;
      // INI=5 FIM=4 is a bad call.
      {.options = {"INI=12"},
       .copied = {},
       .err = "trasbas: the range holds no MFN of the input: INI=12 lies past its last MFN, 11\n"},
      {.options = {"INI=40", "FIM=50"},
       .copied = {},
       .err = "trasbas: the range holds no MFN of the input: INI=40 lies past its last MFN, 11\n"},
      {{"INI=11", "FIM=50"}, {11}},
      {{"INI=-3", "FIM=2"}, {1, 2}},
      {{"INI=6", "FIM=8"}, {8}},  // physically deleted, inexistent, no fields
      {{"FIM=0"}, all},
      {{"FIM=99"}, all},
      {{"FIM=11"}, all},
      // Each listed field cut to 255 bytes, and the run says so; a record
      // that keeps none is not written and takes no MFN.
      {.options = {"TAG=24,70"},
       .copied = all,
       .tags = {24, 70},
       .err = "trasbas: 1 field cut to 255 bytes (the longest was 300 bytes)\n"},
      {{"TAG=10"}, all, {10}},  // repeated tags keep their order
      {{"TAG=999"}, all, {999}},
      {{"TAG=30", "FIM=5"}, {1, 2, 4, 5}, {30}},
      // Conditions; the wanted result is compared exactly.
      {{"CND=[O24]@ABC"}, {11}},  // "abc" of MFN 10 is not ABC
      {{"CND=[V10]=[T0]@#"}, {1, 2, 5, 9}},
      {{"CND=[V10]:['A']@:"}, {1, 2}},
      {{"CND=[V24]=[T3]@="}, {10, 11}},
      {{"CND=[V24]=[T3]@>"}, {1, 4}},
      {{"CND=[V24]=['NONE']@="}, {}},
      {{"TAG=24", "CND=[V10]=[T0]@#"}, {1, 2, 5, 9}, {24}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"IN", "OUT", "CRIA"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const std::string what = ::testing::PrintToString(c.options);
    const ProgramRun r = run(arguments);
    const Expected e = expectedRun(c.copied, c.tags, c.reportEvery);
    EXPECT_EQ(r.out, e.out) << what;
    EXPECT_EQ(r.err, c.err) << what;
    EXPECT_EQ(r.exitCode, 0) << what;
    support::expectFiles(path("OUT"), e.output.mst(), e.output.xrf(), what);
  }
}

// A tag-list copy that cut fields ends with one line: how many of the fields
// it kept were cut, and the longest length met. Fields of tags not listed,
// fields the output record had no room for,
// fields of 255 bytes or fewer and fields of records not copied do not
// count; the run ends with 0.
TEST_F(CopyRunTest, ATagListCopySaysHowManyFieldsItCut) {
  DbBuilder db;
  db.appendRecord(CraftedRecord{1, {{10, std::string(256, 'a')}, {20, std::string(2000, 'b')}}});
  db.appendRecord(CraftedRecord{2, {{10, std::string(255, 'c')}, {10, std::string(1000, 'd')}}});
  CraftedRecord deleted{3, {{10, std::string(3000, 'e')}}};
  deleted.status = 1;
  db.appendRecord(deleted);
  db.appendRecord(CraftedRecord{4, {{10, std::string(1872, 'f')}, {30, "short"}}});
  // A field of 320 bytes, then 30 of 256: cut, the first 30 fill the
  // output record to 7830 bytes with their directory, and the last one does
  // not fit, which makes it no cut field.
  CraftedRecord full{5, Fields(31, {40, std::string(256, 'g')})};
  full.fields.front().data = std::string(320, 'h');
  db.appendRecord(full);
  db.writeFiles(path("LONG.MST"), path("LONG.XRF"));
  const std::string cut = "trasbas: 3 fields cut to 255 bytes (the longest was 1872 bytes)\n";
  struct Case {
    std::vector<std::string> options;
    std::string err;
  } cases[] = {
      {{"TAG=10"}, cut},
      {{"TAG=30,10"}, cut},
      {{"TAG=20"}, "trasbas: 1 field cut to 255 bytes (the longest was 2000 bytes)\n"},
      {{"TAG=10", "FIM=2"}, "trasbas: 2 fields cut to 255 bytes (the longest was 1000 bytes)\n"},
      // The longest of all, not the last one cut.
      {{"TAG=20,10"}, "trasbas: 4 fields cut to 255 bytes (the longest was 2000 bytes)\n"},
      {{"TAG=40"}, "trasbas: 30 fields cut to 255 bytes (the longest was 320 bytes)\n"},
      {{"TAG=30"}, ""},
      {{}, ""},  // whole records are not cut
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"LONG", "OUT", "CRIA", "VER=0"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const std::string what = ::testing::PrintToString(c.options);
    const ProgramRun r = run(arguments);
    EXPECT_EQ(r.out, "OK") << what;
    EXPECT_EQ(r.err, c.err) << what;
    EXPECT_EQ(r.exitCode, 0) << what;
  }
}

TEST_F(CopyRunTest, ProgressLinesGiveTheLengthWithoutTheLeader) {
  // MFN 1 copied whole: 2 fields and 19 data bytes, 31 bytes and its pad
  // byte. MFN 4 by the tag list: 255 + 6 and 4 + 6. MFN 5, whose MFRL is
  // negative, copies like any other.
  EXPECT_EQ(run({"IN", "OUT", "CRIA", "FIM=1"}).out, "### 1, 32 bytes\nOK");
  EXPECT_EQ(run({"IN", "OUT", "CRIA", "INI=4", "FIM=4", "TAG=70,24"}).out, "### 1, 271 bytes\nOK");
  EXPECT_EQ(run({"IN", "OUT", "CRIA", "INI=5", "FIM=5"}).out, "### 1, 22 bytes\nOK");
}

TEST_F(CopyRunTest, AnEmptyInputGivesAnEmptyOutput) {
  DbBuilder().writeFiles(path("EMPTY.MST"), path("EMPTY.XRF"));
  const ProgramRun r = run({"EMPTY", "OUT", "CRIA"});
  EXPECT_EQ(r.out, "OK");
  EXPECT_EQ(r.exitCode, 0);
  const ExpectedOutput fresh;
  support::expectFiles(path("OUT"), fresh.mst(), fresh.xrf(), "empty input");
}

TEST_F(CopyRunTest, AppendingNumbersOnFromTheOutputsNextMfn) {
  DbBuilder out;
  out.appendRecord(CraftedRecord{1, {{99, "kept"}}});
  out.nxtmfn = 50;
  out.writeFiles(path("OUT.MST"), path("OUT.XRF"));
  const ProgramRun r = run({"IN", "OUT", "anx", "INI=4", "FIM=5"});
  const Expected e = expectedRun({4, 5}, {}, 1, ExpectedOutput(out.mstBytes(), out.xrfBytes()));
  EXPECT_EQ(r.out, "### 50, 316 bytes\n### 51, 22 bytes\nOK");
  EXPECT_EQ(r.out, e.out);
  EXPECT_EQ(r.exitCode, 0);
  support::expectFiles(path("OUT"), e.output.mst(), e.output.xrf(), "ANX");
}

TEST_F(CopyRunTest, CreatingReplacesAnExistingOutput) {
  struct Case {
    const char* what;
    bool master;
  } cases[] = {{"both files", true}, {"a cross-reference file alone", false}};
  for (const Case& c : cases) {
    DbBuilder old;
    for (int32_t mfn = 1; mfn <= 130; ++mfn) old.appendRecord(CraftedRecord{mfn, {{1, "old"}}});
    old.writeFiles(path("OUT.MST"), path("OUT.XRF"));
    if (!c.master) fs::remove(path("OUT.MST"));
    const ProgramRun r = run({"IN", "OUT", "CRIA", "FIM=2"});
    const Expected e = expectedRun({1, 2}, {}, 1);
    EXPECT_EQ(r.out, e.out) << c.what;
    EXPECT_EQ(r.exitCode, 0) << c.what;
    support::expectFiles(path("OUT"), e.output.mst(), e.output.xrf(), c.what);
  }
}

TEST_F(CopyRunTest, AppendingADatabaseToItselfDoublesIt) {
  const Bytes mst = support::readFileBytes(path("IN.MST"));
  const Bytes xrf = support::readFileBytes(path("IN.XRF"));
  const ProgramRun r = run({"IN", "in", "ANX", "VER=0"});
  EXPECT_EQ(r.out, "OK");
  EXPECT_EQ(r.exitCode, 0);
  const Expected e = expectedRun({1, 2, 4, 5, 8, 9, 10, 11}, {}, 0, ExpectedOutput(mst, xrf));
  support::expectFiles(path("IN"), e.output.mst(), e.output.xrf(), "ANX onto itself");
}

TEST_F(CopyRunTest, CreatingOverTheInputChangesNothing) {
  fs::create_directory(path("sub"));
  fs::create_symlink("IN.MST", path("LINK.MST"));
  fs::create_symlink("IN.XRF", path("LINK.XRF"));
  fs::create_symlink("IN.XRF", path("HALF.XRF"));  // only the cross-reference file is shared
  fs::create_hard_link(path("IN.MST"), path("HARD.MST"));
  const std::vector<std::string> outputs = {"IN",       "in",   "./IN", ".\\IN", "sub/../IN",
                                            path("IN"), "LINK", "link", "HALF",  "HARD"};
  const std::map<std::string, Bytes> before = snapshot();
  for (const std::string& output : outputs) {
    const ProgramRun r = run({"IN", output, "CRIA"});
    EXPECT_EQ(r.out, "") << output;
    EXPECT_EQ(r.err, "trasbas: the output database is the input database; nothing was changed\n")
        << output;
    EXPECT_EQ(r.exitCode, 5) << output;
    EXPECT_TRUE(snapshot() == before) << output;
  }
  // The same files reached from the other side: the input through a link.
  const ProgramRun r = run({"LINK", "IN", "CRIA"});
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_TRUE(snapshot() == before);
}

TEST_F(CopyRunTest, FileErrorsEndWithTheRunTimeErrorReport) {
  fs::copy_file(path("IN.MST"), path("NOXRF.MST"));
  fs::create_directory(path("data"));
  fs::copy_file(path("IN.MST"), path("data/cds.mst"));
  fs::copy_file(path("IN.XRF"), path("data/cds.xrf"));
  // A database named with its extension: the name meant is given.
  const std::string hint = "trasbas: databases are named without the extension: ";
  // The system's words; for a path, the folder missing; for ANX, what makes
  // a database.
  const std::string missing = ": No such file or directory";
  const std::string noFolder = missing + "; the folder \"nodir\" is missing\n";
  const std::string anx = "trasbas: ANX appends to an existing database; CRIA creates a new one\n";
  fs::create_directory(path("sub"));
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
    int code;
  } cases[] = {
      {{"NONE", "OUT", "CRIA"},
       "Runtime error 2 at openDatabase NONE.MST.\ntrasbas: NONE.MST" + missing + "\n",
       2},
      {{"NOXRF", "OUT", "CRIA"},
       "Runtime error 2 at openDatabase NOXRF.XRF.\ntrasbas: NOXRF.XRF" + missing + "\n",
       2},
      {{"nodir/IN", "OUT", "CRIA"},
       "Runtime error 3 at openDatabase nodir/IN.MST.\ntrasbas: nodir/IN.MST" + noFolder,
       3},
      {{"sub/nodir/IN", "OUT", "CRIA"},
       "Runtime error 3 at openDatabase sub/nodir/IN.MST.\ntrasbas: sub/nodir/IN.MST" + missing +
           "; the folder \"sub/nodir\" is missing\n",
       3},
      {{"IN.MST\\IN", "OUT", "CRIA"},
       "Runtime error 3 at openDatabase IN.MST\\IN.MST.\ntrasbas: IN.MST\\IN.MST: Not a directory; "
       "\"IN.MST\" is a file, not a folder\n",
       3},
      {{"IN", "OUT", "ANX"},
       "Runtime error 2 at openDatabase OUT.MST.\ntrasbas: OUT.MST" + missing + "\n" + anx,
       2},
      {{"IN", "nodir/OUT", "ANX"},
       "Runtime error 3 at openDatabase nodir/OUT.MST.\ntrasbas: nodir/OUT.MST" + noFolder + anx,
       3},
      {{"IN", "nodir\\OUT", "CRIA"},
       "Runtime error 3 at createDatabase nodir\\OUT.MST.\ntrasbas: nodir\\OUT.MST" + noFolder,
       3},
      {{"data/cds.mst", "OUT", "CRIA"},
       "Runtime error 2 at openDatabase data/cds.mst.MST.\n" + hint +
           "data/cds, not data/cds.mst\n",
       2},
      {{"IN.XRF", "OUT", "CRIA"},
       "Runtime error 2 at openDatabase IN.XRF.MST.\n" + hint + "IN, not IN.XRF\n",
       2},
      {{"data\\CDS.Mst", "OUT", "CRIA"},
       "Runtime error 2 at openDatabase data\\CDS.Mst.MST.\n" + hint +
           "data\\CDS, not data\\CDS.Mst\n",
       2},
      {{"IN", "data/cds.MST", "ANX"},
       "Runtime error 2 at openDatabase data/cds.MST.MST.\n" + hint +
           "data/cds, not data/cds.MST\n",
       2},
      // No hint where no file has the name.
      {{"NONE.MST", "OUT", "CRIA"},
       "Runtime error 2 at openDatabase NONE.MST.MST.\ntrasbas: NONE.MST.MST" + missing + "\n",
       2},
  };
  const std::map<std::string, Bytes> before = snapshot();
  for (const Case& c : cases) {
    const std::string what = ::testing::PrintToString(c.arguments);
    const ProgramRun r = run(c.arguments);
    EXPECT_EQ(r.out, "") << what;
    EXPECT_EQ(r.err, c.err) << what;
    EXPECT_EQ(r.exitCode, c.code) << what;
    EXPECT_TRUE(snapshot() == before) << what;
  }
}

TEST_F(CopyRunTest, ABadColourFileEndsTheProgramBeforeAnyDatabaseIsOpened) {
  support::writeFileBytes(path("ATT.CFG"), Bytes{'2', '3', ',', '9', '8', '\n'});
  const ProgramRun r = run({"NONE", "OUT", "CRIA"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("Runtime error 106 at ", 0), 0u) << r.err;
  EXPECT_EQ(r.exitCode, 106);
  EXPECT_FALSE(fs::exists(path("OUT.MST")));
}

// Keys typed on the terminal: the first key pauses the run after the MFN it
// is handling; the prompt names the next MFN; the next key is the answer.
TEST_F(CopyRunTest, KeysPauseTheRunAndTheAnswerGoesOnOrStops) {
  const std::string prompt2 = "\nMFN: 2   Continua... <s,n> ";
  const std::string prompt3 = "\nMFN: 3   Continua... <s,n> ";
  const Expected one = expectedRun({1}, {}, 1);
  const Expected two = expectedRun({1, 2}, {}, 1);
  const Expected all = expectedRun({1, 2, 4, 5}, {}, 1);
  const Expected quiet = expectedRun({1, 2, 4, 5}, {}, -20);
  const std::string line1 = "### 1, 32 bytes\n";
  const std::string line2 = "### 2, 24 bytes\n";
  const std::string rest = all.out.substr(line1.size() + line2.size());
  struct Case {
    std::string keys;
    std::vector<std::string> options;
    std::string out;
    const Expected* output;
  } cases[] = {
      {"ss", {}, line1 + prompt2 + line2 + rest, &all},
      {"s\r", {}, line1 + prompt2 + line2 + rest, &all},
      {"sn", {}, line1 + prompt2 + "OK", &one},
      {"sx", {}, line1 + prompt2 + "OK", &one},
      {"aN", {}, line1 + prompt2 + "OK", &one},
      {"ssxn", {}, line1 + prompt2 + line2 + prompt3 + "OK", &two},  // x paused, n answered
      {"sn", {"VER=-10"}, prompt2, &one},
      {"sn", {"VER=0"}, prompt2 + "OK", &one},
      {"sn", {"VER=-20"}, quiet.out, &quiet},  // keys stay unread
      // Only -20 switches the pause off.
      {"sn", {"VER=-21"}, prompt2 + "OK", &one},
      {"sn", {"VER=-19"}, prompt2 + "OK", &one},
      // The least first MFN is 1 as any below it: the run begins there.
      {"sn", {"INI=-2147483648", "VER=0"}, prompt2 + "OK", &one},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"IN", "OUT", "CRIA", "FIM=5"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const std::string what =
        ::testing::PrintToString(c.keys) + " " + ::testing::PrintToString(c.options);
    const ProgramRun r = run(arguments, c.keys);
    EXPECT_EQ(r.out, c.out) << what;
    EXPECT_EQ(r.exitCode, 0) << what;
    support::expectFiles(path("OUT"), c.output->output.mst(), c.output->output.xrf(), what);
  }
}

// Standard input that is no terminal is never read: the keys there neither
// pause the run nor answer, and all of them are left for what reads next.
TEST_F(CopyRunTest, KeysOutsideATerminalAreNeverRead) {
  const Expected all = expectedRun({1, 2, 4, 5}, {}, 1);
  support::writeFileBytes(path("keys"), Bytes{'a', 'n'});
  struct Case {
    std::string script;  // run by sh with the program as $0
    std::string out;
  } cases[] = {
      {"{ \"$0\" IN OUT CRIA FIM=5; cat; } < keys", all.out + "an"},       // a file
      {"printf an | { \"$0\" IN OUT CRIA FIM=5; cat; }", all.out + "an"},  // a pipe
      {"\"$0\" IN OUT CRIA FIM=5 < /dev/null", all.out},
  };
  for (const Case& c : cases) {
    const ProgramRun r =
        support::runProgram("/bin/sh", {"-c", c.script, TRASBAS_BINARY}, directory.path());
    EXPECT_EQ(r.out, c.out) << c.script;
    EXPECT_EQ(r.err, "") << c.script;
    EXPECT_EQ(r.exitCode, 0) << c.script;
    support::expectFiles(path("OUT"), all.output.mst(), all.output.xrf(), c.script);
  }
}

// A script that reads its database names from its standard input, where
// each name would make keys: "a" pausing, "n" stopping. Each run copies
// its whole database.
TEST_F(CopyRunTest, AWhileReadLoopOverDatabasesCopiesEachWhole) {
  const std::vector<std::string> names = {"an", "nn", "xn"};
  std::string list;
  for (const std::string& name : names) {
    fs::copy_file(path("IN.MST"), path(name + ".MST"));
    fs::copy_file(path("IN.XRF"), path(name + ".XRF"));
    list += name + "\n";
  }
  fs::create_directory(path("out"));
  support::writeFileBytes(path("list.txt"), Bytes(list.begin(), list.end()));
  const ProgramRun r = support::runProgram(
      "/bin/sh",
      {"-c", "while read db; do \"$0\" \"$db\" \"out/$db\" CRIA FIM=5 VER=0; done < list.txt",
       TRASBAS_BINARY},
      directory.path());
  EXPECT_EQ(r.out, "OKOKOK");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
  const Expected all = expectedRun({1, 2, 4, 5}, {}, 1);
  for (const std::string& name : names) {
    support::expectFiles(path("out/" + name), all.output.mst(), all.output.xrf(), name);
  }
}

// "h", and the Up key (whose scan code is the code of "H"), close the
// databases and end the program through the credits screen, which a run
// without a terminal writes out at its end. (Two tests, since each plays the
// credits screen at its own pace.)
void expectCreditsAfterTheFirstRecord(const CopyRunTest& test, const std::string& keys) {
  const ProgramRun r = test.run({"IN", "OUT", "CRIA", "FIM=5"}, keys);
  const std::string prompt = "### 1, 32 bytes\n\nMFN: 2   Continua... <s,n> ";
  EXPECT_EQ(r.out.substr(0, prompt.size()), prompt);
  EXPECT_NE(r.out.find("TRASBAS - database copier"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("OK"), std::string::npos) << r.out;
  EXPECT_EQ(r.exitCode, 0);
  const Expected one = expectedRun({1}, {}, 1);
  support::expectFiles(test.path("OUT"), one.output.mst(), one.output.xrf(), keys);
}

TEST_F(CopyRunTest, AnswerHShowsTheCreditsInsteadOfOk) {
  expectCreditsAfterTheFirstRecord(*this, "sh");
}

TEST_F(CopyRunTest, TheUpKeyShowsTheCredits) { expectCreditsAfterTheFirstRecord(*this, "\x1b[A"); }

}  // namespace
}  // namespace trasbas
