// The database's code page, on the shared samples written by other ISIS
// software: cds in code page 850, abcd-biblo in Latin-1, abcd-unicode in
// UTF-8. A word typed on the terminal (in UTF-8, or in a Latin-1 locale)
// with --codepage selects, in either case, the records that the word
// written in the database's own bytes selects; without --codepage the
// typed bytes are compared as they are, and a run that so selects nothing
// says so. A tag list's cut of a UTF-8 field never splits a character.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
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
using support::ProgramRun;
using support::samplesDirectory;

constexpr const char* kUtf8Locale = "LC_ALL=C.UTF-8";
constexpr const char* kHint =
    "trasbas: no record was selected; the condition's characters were compared as typed: name "
    "the database's code page with --codepage=NAME (CP850, ISO-8859-1, UTF-8, ...)\n";

class CodePageSystemTest : public ::testing::Test {
 protected:
  // Copies the sample's two files under the base name IN.
  void useSample(const std::string& sample, const std::string& base) {
    const fs::path from = fs::path(samplesDirectory()) / sample;
    SKIP_WITHOUT_SAMPLES(fs::exists(from / (base + ".mst")), "no sample " + sample);
    for (const char* name : {"IN.MST", "IN.XRF", "OUT.MST", "OUT.XRF"}) {
      fs::remove(directory_.path() / name);
    }
    fs::copy_file(from / (base + ".mst"), directory_.path() / "IN.MST");
    fs::copy_file(from / (base + ".xrf"), directory_.path() / "IN.XRF");
  }

  // Runs "trasbas IN OUT CRIA VER=0" and the words, with the environment's
  // variables given (a locale, TRASBAS_CODEPAGE).
  ProgramRun run(const std::vector<std::string>& environment,
                 const std::vector<std::string>& words) {
    std::vector<std::string> arguments = {"-u", "LANG", "-u", "LC_CTYPE", "-u", "TRASBAS_CODEPAGE"};
    arguments.insert(arguments.end(), environment.begin(), environment.end());
    arguments.insert(arguments.end(), {TRASBAS_BINARY, "IN", "OUT", "CRIA", "VER=0"});
    arguments.insert(arguments.end(), words.begin(), words.end());
    return support::runProgram("/usr/bin/env", arguments, directory_.path());
  }

  // The output's two files, which hold the records that a run selected.
  support::Bytes output() {
    support::Bytes bytes = path("OUT.MST");
    const support::Bytes xrf = path("OUT.XRF");
    bytes.insert(bytes.end(), xrf.begin(), xrf.end());
    return bytes;
  }

  // How many records the output holds: its NXTMFN - 1.
  int32_t copied() {
    const support::Bytes mst = path("OUT.MST");
    return mst.size() < 8 ? -1 : support::int32At(mst, 4) - 1;
  }

  support::Bytes path(const std::string& name) {
    return support::readFileBytes((directory_.path() / name).string());
  }

  support::ScratchDirectory directory_;
};

struct Word {
  const char* sample;
  const char* base;
  const char* codePage;
  std::string condition;           // with WORD in place of the word
  std::string stored;              // the word in the database's bytes
  std::vector<std::string> typed;  // in UTF-8, lower and upper case
};

std::string withWord(const std::string& condition, const std::string& word) {
  return "CND=" + condition.substr(0, condition.find("WORD")) + word +
         condition.substr(condition.find("WORD") + 4);
}

TEST_F(CodePageSystemTest, AWordTypedInUtf8FindsTheRecordsThatHoldItInTheDatabasesCodePage) {
  const Word words[] = {
      {"cds",
       "cds",
       "CP850",
       "[V24,V69]:['WORD']@:",
       "r\x82"
       "cent",
       {"récent", "RÉCENT", "Récent"}},
      {"abcd-biblo",
       "biblo",
       "ISO-8859-1",
       "[V80]:['WORD']@:",
       "econom\xed"
       "a",
       {"economía", "ECONOMÍA"}},
      {"abcd-unicode", "unicode", "UTF-8", "[V5]:['WORD']@:", "Честно", {"честно", "ЧЕСТНО"}},
  };
  for (const Word& w : words) {
    SCOPED_TRACE(w.sample);
    useSample(w.sample, w.base);
    if (IsSkipped()) return;
    // The database's own bytes, compared as they are.
    const ProgramRun reference = run({kUtf8Locale}, {withWord(w.condition, w.stored)});
    ASSERT_EQ(reference.exitCode, 0) << reference.err;
    const support::Bytes expected = output();
    ASSERT_GT(copied(), 0);
    const std::string option = std::string("--codepage=") + w.codePage;
    for (const std::string& typed : w.typed) {
      SCOPED_TRACE(typed);
      const ProgramRun r = run({kUtf8Locale}, {option, withWord(w.condition, typed)});
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(output() == expected);
      // The environment names the code page as well.
      const ProgramRun named = run({kUtf8Locale, std::string("TRASBAS_CODEPAGE=") + w.codePage},
                                   {withWord(w.condition, typed)});
      EXPECT_EQ(named.exitCode, 0) << named.err;
      EXPECT_TRUE(output() == expected);
    }
  }
}

// Without --codepage the typed bytes are compared as they are: the UTF-8
// é is not the 0x82 of code page 850, and upper case finds nothing in a
// UTF-8 database either. The run says why it selected nothing.
TEST_F(CodePageSystemTest, WithoutTheCodePageTheTypedBytesAreComparedAndAnEmptyRunSaysSo) {
  useSample("cds", "cds");
  if (IsSkipped()) return;
  for (const char* word : {"récent", "RÉCENT"}) {
    const ProgramRun r = run({kUtf8Locale}, {withWord("[V24,V69]:['WORD']@:", word)});
    EXPECT_EQ(r.exitCode, 0) << word;
    EXPECT_EQ(r.err, kHint) << word;
    EXPECT_EQ(copied(), 0) << word;
  }
  // An ASCII condition that selects nothing has no hint; nor has a
  // non-ASCII one that selects records, nor one given with its code page.
  const ProgramRun ascii = run({kUtf8Locale}, {"CND=[V24]:['NO SUCH WORD']@:"});
  EXPECT_EQ(ascii.err, "");
  const ProgramRun stored = run({kUtf8Locale}, {"CND=[V24,V69]:['r\x82"
                                                "cent']@:"});
  EXPECT_EQ(stored.err, "");
  EXPECT_EQ(copied(), 2);
  const ProgramRun none = run({kUtf8Locale}, {"--codepage=CP850", "CND=[V24]:['été']@:"});
  EXPECT_EQ(none.err, "");
}

// Text typed in a Latin-1 terminal: the locale says which bytes the word
// is. The locale is made for the test from the C library's sources.
TEST_F(CodePageSystemTest, TheLocalesCharacterSetSaysWhatTheTypedBytesAre) {
  useSample("cds", "cds");
  if (IsSkipped()) return;
  const std::string locales = (directory_.path() / "locales").string();
  fs::create_directories(locales);
  const ProgramRun made = support::runProgram(
      "/usr/bin/localedef", {"-i", "fr_FR", "-f", "ISO-8859-1", locales + "/fr_FR.ISO-8859-1"},
      directory_.path());
  REQUIRE_OR_SKIP(made.exitCode == 0, "localedef cannot make fr_FR.ISO-8859-1: " + made.err);
  std::vector<std::string> latin1 = {"LOCPATH=" + locales, "LC_ALL=fr_FR.ISO-8859-1"};
  // The C library keeps its copy of LOCPATH for the life of the process,
  // which the leak check of a sanitized build would count.
  if (const char* asan = std::getenv("ASAN_OPTIONS"); asan != nullptr) {
    latin1.push_back(std::string("ASAN_OPTIONS=") + asan + ":detect_leaks=0");
  }

  ASSERT_EQ(run({kUtf8Locale}, {"CND=[V24,V69]:['r\x82"
                                "cent']@:"})
                .exitCode,
            0);
  const support::Bytes expected = output();
  ASSERT_EQ(copied(), 2);
  for (const char* word : {"r\xe9"
                           "cent",
                           "R\xc9"
                           "CENT"}) {
    const ProgramRun r = run(latin1, {"--codepage=CP850", withWord("[V24,V69]:['WORD']@:", word)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(output() == expected) << word;
  }
  // The UTF-8 bytes of é are two Latin-1 characters there, which code page
  // 850 has too: they find nothing.
  const ProgramRun utf8 = run(latin1, {"--codepage=CP850", "CND=[V24,V69]:['récent']@:"});
  EXPECT_EQ(utf8.exitCode, 0) << utf8.err;
  EXPECT_EQ(copied(), 0);
  // A character that the code page lacks (code page 437 has no 3/4) is a
  // bad call that names it, as typed.
  const ProgramRun lacking = run(latin1, {"--codepage=CP437", "CND=[V24]:['\xbe']@:"});
  EXPECT_EQ(lacking.exitCode, 1);
  EXPECT_TRUE(
      lacking.err.starts_with("trasbas: the condition \"[V24]:['\xbe']\": the character "
                              "\"\xbe\" is not in code page CP437\n"))
      << lacking.err;
}

bool isContinuation(char c) { return (static_cast<uint8_t>(c) & 0xC0) == 0x80; }

// What a tag list keeps of a field: all of it up to 255 bytes, else its
// first 255 bytes or, in UTF-8, the longest prefix of at most 255 bytes that
// ends before a character's first byte.
std::string keptOf(const std::string& whole, bool utf8) {
  if (whole.size() <= 255) return whole;
  size_t end = 255;
  while (utf8 && end > 0 && isContinuation(whole[end])) --end;
  return whole.substr(0, end);
}

// The fields of tags 2, 4, 5 and 6 of an input record as a tag-list copy
// writes them (sorted by tag), each as it keeps it.
support::Fields listedFields(const support::Fields& fields, bool utf8) {
  support::Fields kept;
  for (const auto& f : fields) {
    if (f.tag == 2 || f.tag == 4 || f.tag == 5 || f.tag == 6) {
      kept.emplace_back(f.tag, keptOf(f.data, utf8));
    }
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const support::Field& x, const support::Field& y) { return x.tag < y.tag; });
  return kept;
}

// A tag list cuts a field at 255 bytes; in UTF-8 the cut goes before the
// character that would cross the limit, so that no copy ends in half a
// character. Without the code page the cut is at 255 bytes, as ever.
TEST_F(CodePageSystemTest, AUtf8CutNeverSplitsACharacter) {
  useSample("abcd-unicode", "unicode");
  if (IsSkipped()) return;
  const auto in = support::decodeRecords(path("IN.MST"), path("IN.XRF"));
  // The sample has fields whose 256th byte continues a character.
  int split = 0;
  for (const auto& [mfn, record] : in) {
    for (const auto& f : record.fields) {
      if (f.data.size() > 255 && isContinuation(f.data[255])) ++split;
    }
  }
  EXPECT_GT(split, 0);
  for (const bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8 ? "UTF-8" : "bytes");
    std::vector<std::string> words = {"TAG=2,4,5,6"};
    if (utf8) words.push_back("--codepage=UTF-8");
    const ProgramRun r = run({kUtf8Locale}, words);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto out = support::decodeRecords(path("OUT.MST"), path("OUT.XRF"));
    auto copy = out.begin();
    for (const auto& [mfn, record] : in) {
      const support::Fields kept = listedFields(record.fields, utf8);
      if (!record.active || kept.empty()) continue;
      ASSERT_NE(copy, out.end());
      EXPECT_EQ(copy->second.fields, kept) << "input MFN " << mfn;
      ++copy;
    }
    EXPECT_EQ(copy, out.end());
  }
}

}  // namespace
}  // namespace trasbas
