// The copy run, the program's main block: it reads the command line, opens
// the input database read-only, creates ("CRIA") or opens ("ANX") the output
// database, and walks the input MFNs of the range. Each
// active record that passes the condition is copied, whole or only the listed
// tags, and written at once under the output's next MFN, so the copies are
// numbered on without gaps and the output database is complete on disk after
// every record. Progress lines "### <mfn>, <length> bytes" follow every
// reportEvery-th written record; the run ends with "OK" at the start of the
// row where the program was started, all databases closed, exit code 0, or
// kExitRecordsLeftOut after a summary line when records of the range were
// left out.

#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "engine/output_record.h"
#include "engine/read.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace trasbas {

// reportEvery values with a meaning of their own ("VER="): 1 or more writes a
// progress line after every reportEvery-th written record; 0 and other
// negative values write none.
inline constexpr int32_t kReportWithoutOk = -10;     // no progress lines, no final "OK"
inline constexpr int32_t kReportWithoutPause = -20;  // no progress lines, keys never read

// The refusal of a "CRIA" whose output would be the input database itself
// (kExitOutputIsInput): the creation would delete or empty the input's files.
inline constexpr const char* kOutputIsInputMessage =
    "the output database is the input database; nothing was changed";

// The fields a tag list cut to 255 bytes.
struct FieldCuts {
  int64_t count = 0;
  int32_t longest = 0;  // the longest length met before the cut

  void add(const FieldCuts& more) {
    count += more.count;
    longest = std::max(longest, more.longest);
  }
};

// What a run did with the records of its range, for the lines it ends with.
struct RunTally {
  // The summary names at most this many MFNs.
  static constexpr size_t kNamedMfns = 10;

  int64_t copied = 0;          // records written
  int64_t leftOut = 0;         // records left out with a warning
  std::vector<int32_t> named;  // the first kNamedMfns of them, in order
  FieldCuts cuts;
  // The last input MFN whose record is dealt with: its copy is on disk, or
  // it was skipped. Going on from the next one completes the copy.
  int32_t doneMfn = 0;
  // The command that goes on, around the next MFN: "trasbas IN OUT ANX INI="
  // and the run's other options (goOnCommand).
  std::string goOnHead;
  std::string goOnTail;

  void noteLeftOut(int32_t mfn);
};

// The line a run that left records out ends with, after "trasbas: ":
// "3 records left out (MFNs 49, 52, 60); 86 copied". Beyond ten MFNs the
// first ten are named and the rest counted: "(MFNs 1, ..., 10 and 41 more)".
std::string leftOutSummary(const RunTally& run);

// Runs the whole program after the start-up: notes the start row, parses the
// words after the program name, copies, and ends the program. `program` is
// the program's name as it was run (argv[0]), for the command that goes on.
[[noreturn]] void runMainBlock(const std::vector<std::string>& words,
                               std::string_view program = "trasbas");

// Whether either file of the output database (as the names resolve on
// disk: another spelling, another case or a link of the same file) is either
// file of the input database.
bool outputIsInput(const RunSettings& settings);

// "### " mfn ", " length " bytes".
Text progressLine(int32_t mfn, int32_t length);

}  // namespace trasbas
