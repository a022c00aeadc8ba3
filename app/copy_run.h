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
// left out. Every other end (a run-time error, a refusal, a stop) unwinds
// to the run as a RunEnd (platform/run_end.h), which closes or lets go of
// its databases as that end asks.

#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "app/mfn_map.h"
#include "engine/output_record.h"
#include "engine/read.h"
#include "platform/platform.h"
#include "platform/run_end.h"
#include "platform/text.h"
#include "screen/screen.h"

namespace trasbas {

// The refusal of a "CRIA" whose output would be the input database itself
// (kExitOutputIsInput): the creation would delete or empty the input's files.
inline constexpr const char* kOutputIsInputMessage =
    "the output database is the input database; nothing was changed";

// The line a run ends with whose condition holds bytes other than ASCII,
// given without a code page, and selected no record.
inline constexpr const char* kComparedAsTypedHint =
    "no record was selected; the condition's characters were compared as typed: name the "
    "database's code page with --codepage=NAME (CP850, ISO-8859-1, UTF-8, ...)";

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
  // and the run's other options.
  std::string goOnHead;
  std::string goOnTail;

  void noteLeftOut(int32_t mfn);
};

// The line a run that left records out ends with, after "trasbas: ":
// "3 records left out (MFNs 49, 52, 60); 86 copied". Beyond ten MFNs the
// first ten are named and the rest counted: "(MFNs 1, ..., 10 and 41 more)".
std::string leftOutSummary(const RunTally& run);

class Condition;
class Database;

// The run of the program after the start-up: it notes the start row, parses
// the words after the program name, opens the databases and copies. The
// object holds what the run holds from its start to its end: the settings,
// both databases, the condition, the record read and the one being built,
// and the tally that the lines it ends with and the command that goes on
// are made from.
class CopyRun {
 public:
  // `program` is the program's name as it was run (argv[0]), for the
  // command that goes on; the credits are shown on the screen.
  CopyRun(std::vector<std::string> words, ScreenImage screen, std::string program = "trasbas");
  ~CopyRun();
  CopyRun(const CopyRun&) = delete;
  CopyRun& operator=(const CopyRun&) = delete;

  // Runs to the run's end, whichever it is: the databases are closed (the
  // run's own end, a refusal) or let go (a run-time error, a stop), and the
  // end carries the end note. Run once.
  [[nodiscard]] RunEnd run();

 private:
  // The run up to its own end; every other end is thrown.
  RunEnd copy();
  // Opens the output database (see copy_run.cpp), held in `output_` from the
  // moment it is open.
  void openOutput();
  // Makes the map file anew ("--mfn-map="), when there is one, unless it is
  // a file of either database (refused, exit code 5).
  void createMap();
  // "--keep-mfn" with "ANX": a record of the range whose MFN is below the
  // output's NXTMFN would replace or hide one there. The input's pointers
  // are read first: the run is refused with exit code 8 before anything is
  // written.
  void refuseKeptMfnsBelowOutput();
  // Begins the tally of a run whose range is known.
  void startTally();
  bool selects();
  FieldCuts build();
  // The output record that write writes: the record read, for a whole copy
  // (its directory sorted in place), else the one built.
  OutputRecord& toWrite();
  void write(int32_t mfn, const FieldCuts& cuts);
  void notePointersPastNextMfn(int32_t first, int64_t last);
  // Closes both databases, in the order they were opened, or lets go of
  // them, as the end asks.
  void finish(RunEnd& end);
  // Writes the map's lines of the records that the output has committed.
  void mapCommittedRecords();
  // The lines the run ends with, once its range is known.
  std::vector<std::string> endNote() const;

  std::vector<std::string> words_;
  ScreenImage screen_;
  std::string program_;
  RunSettings settings_;
  uint8_t startRow_ = 1;  // where the run was started, and its "OK" is written
  std::unique_ptr<Database> input_;
  std::unique_ptr<Database> output_;
  std::unique_ptr<Condition> condition_;  // "CND=", taken apart once
  Record record_;                         // the input record read
  OutputRecord built_;                    // the output record being built
  bool tallied_ = false;                  // the range is known and the tally begun
  bool selectedAny_ = false;              // a record of the range passed the condition
  RunTally tally_;                        // what the run did, for the lines it ends with
  bool straight_ = false;                 // records copied straight from the input (copy)
  MfnMap map_;                            // "--mfn-map=": the map of the records written
  // The map's lines of records written but not yet committed: input and
  // output MFN.
  std::deque<std::pair<int32_t, int32_t>> unmapped_;
};

// Runs the whole program after the start-up (CopyRun), the credits in the
// default colours on the video screen; gives how it ends.
[[nodiscard]] RunEnd runMainBlock(const std::vector<std::string>& words);

// Whether either file of the output database (as the names resolve on
// disk: another spelling, another case or a link of the same file) is either
// file of the input database.
bool outputIsInput(const RunSettings& settings);

// "### " mfn ", " length " bytes".
Text progressLine(int32_t mfn, int32_t length);

}  // namespace trasbas
