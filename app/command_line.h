// The command line: input path, output path, the mode word "CRIA" or "ANX",
// and up to four options "VER=", "INI=", "FIM=", "TAG=", "CND=". It is read
// once, at the start of the run, into RunSettings, with the dash options
// ("--codepage=NAME", "--keep-mfn", "--mfn-map=FILE"), which may stand
// anywhere among the words and do not count among the four options; any
// error ends the program with one line on the error stream that names the
// word and what is wrong, then the banner and the usage text, exit code 1.
// Besides a wrong number of words, a wrong mode word and an unknown
// keyword, such errors are a dash option that is unknown, given twice or
// with a bad value, a value of "INI=", "FIM=" or "VER=" that is not a whole
// 32-bit number, a tag list with a missing or bad tag or more than ten, a
// condition without
// "@", an option longer than a text holds (255 bytes, after a quoted
// option's words are joined) and a path that names no database (empty,
// ending in a directory separator, or too long for its extension). A
// command line of the one word "--help" or "-h" writes the usage text and a
// summary of the words and the exit codes, "--version" or "-V" the version;
// both end the program with exit code 0.

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/code_page.h"
#include "platform/text.h"

namespace trasbas {

inline constexpr int kMaxTags = 10;
// The most words a command line takes after the mode word (a quoted option
// counts each of its words).
inline constexpr int kMaxOptionWords = 4;

// One option as the command line gave it: its keyword ("INI", upper case)
// and its words as typed (more than one for a quoted option).
struct GivenOption {
  Text keyword;
  std::vector<std::string> words;
};
// The last MFN when "FIM=" is not given, standing for "to the end of the
// input": the copy run cuts a last MFN at or above the input's NXTMFN down to
// the input's last MFN. An input with more MFNs than this is copied only up
// to MFN 21000000 unless "FIM=" asks for more.
inline constexpr int32_t kDefaultLastMfn = 21000000;

// reportEvery values with a meaning of their own ("VER="): 1 or more writes a
// progress line after every reportEvery-th written record; 0 and other
// negative values write none.
inline constexpr int32_t kReportWithoutOk = -10;     // no progress lines, no final "OK"
inline constexpr int32_t kReportWithoutPause = -20;  // no progress lines, keys never read

// What the run was asked to do. Owned by the main block for the whole run.
struct RunSettings {
  bool createMode = false;  // "CRIA": create the output anew; "ANX": append
  int32_t firstMfn = 1;
  int32_t lastMfn = kDefaultLastMfn;
  int32_t reportEvery = 1;
  // The tags to copy, in the order given; tagCount 0 copies whole records.
  std::array<int32_t, kMaxTags> tagList{};
  int tagCount = 0;
  Text conditionFormat;  // empty: no condition
  Text wantedResult;     // at most 3 bytes
  Text inputDirectory;   // up to and including the last backslash
  Text inputBaseName;    // without extension
  Text outputDirectory;
  Text outputBaseName;
  // The code page that the input's data is stored in ("--codepage=", else
  // the environment's TRASBAS_CODEPAGE); none: the condition's bytes are
  // compared as typed. With it, the condition's texts and the wanted result
  // above are in its bytes.
  std::optional<CodePage> codePage;
  // "--keep-mfn": each record is written under its input MFN, the MFNs not
  // copied are inexistent in the output.
  bool keepMfn = false;
  // "--mfn-map=FILE": the file that gets a line "<input MFN>\t<output MFN>"
  // for each record written; empty: none.
  std::string mfnMap;
  // The options as given, for the command that goes on from where a stopped
  // run stopped (the paths as given are each directory and base name).
  std::vector<GivenOption> givenOptions;
  // The dash options the run goes by, as words for that command: those
  // given, and one for a code page that the environment named.
  std::vector<std::string> dashWords;
};

// The environment variable that names the input's code page when
// "--codepage=" does not.
inline constexpr const char* kCodePageVariable = "TRASBAS_CODEPAGE";

// Fills the settings from the words after the program name, or ends the
// program through showUsage, showHelp or showVersion.
RunSettings parseCommandLine(const std::vector<std::string>& words);

// Writes the banner and the usage text and ends the program with exit code 1.
[[noreturn]] void showUsage();

// Writes the banner, the usage text, a summary of every word with an example
// and the exit codes, and ends the program with exit code 0.
[[noreturn]] void showHelp();

// Writes "trasbas " and the program's version and ends the program with exit
// code 0.
[[noreturn]] void showVersion();

// Fills tagList and tagCount from the value of a "TAG=" option: up to ten
// numbers, each followed by one byte that cannot continue it (the last one
// may be); the option is the word that a message names. An empty list, a
// tag that is missing (two separators in a row) or not a 32-bit number, and
// an eleventh tag end the program through showUsage with a line that says so.
void parseTagList(const Text& value, RunSettings& settings, std::string_view option);

// Whether fields with this tag are copied: always without a tag list,
// otherwise when the tag is one of the listed ones.
bool tagSelected(const RunSettings& settings, int16_t tag);

struct PathParts {
  Text directory;  // everything up to and including the last backslash
  Text baseName;   // what follows it
};

// Splits a database path at its last backslash; only the backslash
// separates, so "C:CDS" is all base name.
PathParts splitPath(const Text& path);

}  // namespace trasbas
