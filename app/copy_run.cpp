#include "app/copy_run.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "app/go_on.h"
#include "app/pause.h"
#include "engine/check.h"
#include "engine/database.h"
#include "engine/format.h"
#include "engine/open.h"
#include "engine/output_record.h"
#include "engine/read.h"
#include "platform/platform.h"
#include "select/condition.h"
#include "select/text_ops.h"

namespace trasbas {

namespace {

// Items of a condition format are separated by commas.
constexpr char kConditionSeparator = ',';

// Ends the run, which has changed nothing yet: another run is using the
// master file.
[[noreturn]] void refuseInUse(const std::string& master) {
  refuseRun(kExitInUse, master + ": another run is using this file; nothing was changed");
}

// Takes the lock on a master file for the rest of the run, or ends the run.
// Whether there was a file to lock.
bool holdLock(const std::string& master, FileLock lock) {
  const LockOutcome outcome = lockFile(master, lock);
  if (outcome == LockOutcome::kInUse) refuseInUse(master);
  return outcome == LockOutcome::kTaken;
}

// A database named with a file's extension ("data/cds.mst") is looked for
// as "data/cds.mst.MST". When that master file is missing and the name is
// itself a file ending in ".mst" or ".xrf" (any case), the report of the
// missing file says which name was meant.
void hintAtExtension(const Text& directory, const Text& baseName) {
  const std::string named = (directory + baseName).str();
  if (named.size() <= 4) return;
  const std::string extension = upperCase(Text(named.substr(named.size() - 4))).str();
  if (extension != ".MST" && extension != ".XRF") return;
  const std::string master = masterFileName(directory, baseName);
  if (fileIdentity(master) || !fileIdentity(named)) return;
  const std::string meant = named.substr(0, named.size() - 4);
  runtimeError(kErrorFileNotFound, "openDatabase " + master,
               "databases are named without the extension: " + meant + ", not " + named);
}

// The input's master file is shared with other readers, unless the run
// appends the database onto itself: then the output's exclusive lock is the
// only one, since two locks of one run on one file would conflict.
void lockInput(const RunSettings& settings) {
  const std::string input = masterFileName(settings.inputDirectory, settings.inputBaseName);
  if (!settings.createMode) {
    const std::optional<FileIdentity> in = fileIdentity(input);
    const std::string output = masterFileName(settings.outputDirectory, settings.outputBaseName);
    if (in && fileIdentity(output) == in) return;
  }
  holdLock(input, FileLock::kShared);
}

// "CRIA": the output's old files are deleted without a question, then both
// files are made anew. Each old file's name is removed and a new file made
// under it, so another name of an old file (a hard link, the target of a
// symbolic link) keeps its bytes, and a symbolic link gives way to a
// regular file. Both old files are looked at before either is removed: a
// run that could not replace one of them changes neither. "ANX": the output
// is opened for appending, once it is known to match its control record.
// Either way the output's master file is locked before anything is read for
// the run or written: for "CRIA" the existing one before it is deleted,
// then the new one before it is emptied and written, so that a run creating
// the same output at the same moment is refused instead of emptying this
// run's files, or having its own emptied.
std::unique_ptr<Database> openOutput(const RunSettings& settings) {
  const std::string master = masterFileName(settings.outputDirectory, settings.outputBaseName);
  if (!settings.createMode) {
    hintAtExtension(settings.outputDirectory, settings.outputBaseName);
    // An output that appears after its lock was asked for is being made
    // by another run; a missing one is reported by the opening.
    const bool locked = holdLock(master, FileLock::kExclusive);
    if (!locked && fileIdentity(master)) refuseInUse(master);
    std::unique_ptr<Database> output =
        Database::openDatabaseForAppending(settings.outputDirectory, settings.outputBaseName);
    if (!locked) refuseInUse(master);
    return output;
  }
  // Creating over the input itself would delete the input's master file and
  // empty its cross-reference file: refused before any file is touched.
  if (outputIsInput(settings)) refuseRun(kExitOutputIsInput, kOutputIsInputMessage);
  // A directory, FIFO or device under either name is refused before the
  // old master file is deleted or a new file made beside it.
  const std::string crossReference =
      crossReferenceFileName(settings.outputDirectory, settings.outputBaseName);
  refuseSpecialFile(master, "createDatabase");
  refuseSpecialFile(crossReference, "createDatabase");
  // The existing file is locked as a new one is: should another run delete
  // it in the meantime, the one deleted here is never that run's new file.
  if (fileExists(Text(master)) && !lockNewFile(master)) refuseInUse(master);
  const bool oldMaster = checkReplaceable(master, "createDatabase");
  const bool oldCrossReference = checkReplaceable(crossReference, "createDatabase");
  if (oldMaster) eraseFile(master, "eraseFile");
  if (!lockNewFile(master)) refuseInUse(master);
  if (oldCrossReference) eraseFile(crossReference, "eraseFile");
  return Database::createDatabase(settings.outputDirectory, settings.outputBaseName);
}

// A first MFN below 1 becomes 1; a last MFN of 0 or below, or at or past the
// input's NXTMFN, becomes the input's last assigned MFN.
void clampRange(RunSettings& settings, const Database& input) {
  if (settings.firstMfn < 1) settings.firstMfn = 1;
  const int32_t next = input.nextMfn();
  if (settings.lastMfn >= next || settings.lastMfn <= 0) {
    // A damaged NXTMFN of 0 or below gives an empty range.
    settings.lastMfn = static_cast<int32_t>(std::max<int64_t>(int64_t{next} - 1, 0));
  }
}

// The fields of the input record whose tags are listed, each its first 255
// bytes, in the input's directory order; a field that does not fit is left
// out. Gives the fields kept that were cut.
FieldCuts copyListedFields(const RunSettings& settings, const Record& record,
                           OutputRecord& output) {
  FieldCuts cuts;
  const OutputRecord& in = record.outputRecord;
  const int count = record.fieldCount();
  for (int i = 1; i <= count; ++i) {
    const int16_t tag = record.fieldTag(static_cast<int16_t>(i));
    if (!tagSelected(settings, tag)) continue;
    uint8_t slice = 0;
    const bool refused = output.addField(tag, record.fieldText(static_cast<uint8_t>(i), slice));
    const int32_t length = in.outDirectory[static_cast<size_t>(i - 1)].length;
    if (!refused && length > Text::kMaxLength) {
      ++cuts.count;
      cuts.longest = std::max(cuts.longest, length);
    }
  }
  return cuts;
}

// "1 field" or "12 fields".
std::string counted(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

struct CopyRun;

// The run under way, which the end note reads. The note is written on
// every way out of the program, a run-time error and Ctrl-C included, from
// exitProgram, which does not unwind to the run.
const CopyRun* endNoteRun = nullptr;

// The run's end note, written from endNoteRun.
void writeRunEndNote();

// What a run holds from its start to its end.
struct CopyRun {
  RunSettings settings;
  uint8_t startRow = 1;  // where the run was started, and its "OK" is written
  std::unique_ptr<Database> input;
  std::unique_ptr<Database> output;
  std::optional<Condition> condition;  // "CND=", taken apart once
  Record record;                       // the input record read
  OutputRecord built;                  // the output record being built
  RunTally tally;                      // what the run did, for the lines it ends with

  // Begins the tally of a run whose range is known, and the end note that
  // reads it.
  void startTally(std::string_view program) {
    tally = RunTally{};
    tally.doneMfn = settings.firstMfn - 1;
    const GoOnCommand goOn = goOnCommand(settings, program);
    tally.goOnHead = goOn.head;
    tally.goOnTail = goOn.tail;
    endNoteRun = this;
    setEndNote(writeRunEndNote);
  }

  // Whether the input record read as MFN mfn is copied: active, and passing
  // the condition when there is one.
  bool selects(int32_t mfn) {
    bool passes = true;
    if (condition) {
      passes = condition->evaluate(*input, record, mfn, mfn) == settings.wantedResult;
    }
    return record.recordStatus() == kStatusActive && passes;
  }

  // The output record from the input record: whole, or the listed tags.
  // Gives the fields that a tag list cut. A whole record is the one that
  // readRecord laid out as an output record (its outLength the input
  // record's length without its leader); the MFN that startOutputRecord
  // reserved in the output database is not part of it and stays.
  FieldCuts build() {
    if (settings.tagCount == 0) {
      copyOutputRecord(record.outputRecord, built);
      return FieldCuts{};
    }
    return copyListedFields(settings, record, built);
  }

  // Writes the record built from input MFN mfn, with its progress line, and
  // starts the next one. A record that keeps no field is not written; the
  // started record keeps its MFN for the next one, so no output MFN is
  // skipped.
  void write(int32_t mfn, const FieldCuts& cuts) {
    if (built.outFieldCount == 0) return;
    output->writeRecord(built);
    ++tally.copied;
    tally.cuts.add(cuts);
    tally.doneMfn = mfn;
    // Every reportEvery-th record written; none when reportEvery is 0 or
    // below.
    if (settings.reportEvery > 0 && tally.copied % settings.reportEvery == 0) {
      consoleWriteLine(progressLine(output->nextMfn() - 1, built.outLength).view());
    }
    built.clear();
    output->startOutputRecord();
  }

  // After a range that ran to its end: the MFNs of it at or past the
  // input's NXTMFN whose pointers locate records, which no read reached, are
  // named in one warning and counted as left out. `last` is the last MFN the
  // command line asked for, before the range was cut at NXTMFN - 1.
  void notePointersPastNextMfn(int32_t first, int64_t last) {
    const std::vector<int32_t> mfns = mfnsPastNextMfn(*input, first, last);
    if (mfns.empty()) return;
    warning(input->xrf.name + ": " + pointerSpanText(mfns.front(), mfns.back()) + " past NXTMFN " +
            std::to_string(input->nextMfn()) +
            (mfns.size() == 1 ? "; it is not copied" : "; they are not copied"));
    for (const int32_t mfn : mfns) tally.noteLeftOut(mfn);
  }
};

// The run's end note: how many fields a tag list cut, and, for a run that
// wrote records and stops before the end of its range, where it stopped and
// the command that goes on from there.
void writeRunEndNote() {
  const RunTally& tally = endNoteRun->tally;
  if (tally.cuts.count > 0) {
    warning(counted(tally.cuts.count, "field", "fields") + " cut to " +
            std::to_string(Text::kMaxLength) + " bytes (the longest was " +
            std::to_string(tally.cuts.longest) + " bytes)");
  }
  if (tally.copied > 0 && tally.doneMfn < endNoteRun->settings.lastMfn) {
    warning("stopped after input MFN " + std::to_string(tally.doneMfn) + " (" +
            counted(tally.copied, "record", "records") + " written); to go on: " + tally.goOnHead +
            std::to_string(tally.doneMfn + 1) + tally.goOnTail);
  }
}

}  // namespace

void RunTally::noteLeftOut(int32_t mfn) {
  ++leftOut;
  if (named.size() < kNamedMfns) named.push_back(mfn);
}

std::string leftOutSummary(const RunTally& run) {
  std::string line = std::to_string(run.leftOut) +
                     (run.leftOut == 1 ? " record left out (MFN " : " records left out (MFNs ");
  for (size_t i = 0; i < run.named.size(); ++i) {
    if (i > 0) line += ", ";
    line += std::to_string(run.named[i]);
  }
  const int64_t unnamed = run.leftOut - static_cast<int64_t>(run.named.size());
  if (unnamed > 0) line += " and " + std::to_string(unnamed) + " more";
  return line + "); " + std::to_string(run.copied) + " copied";
}

bool outputIsInput(const RunSettings& settings) {
  const std::string inputs[] = {
      masterFileName(settings.inputDirectory, settings.inputBaseName),
      crossReferenceFileName(settings.inputDirectory, settings.inputBaseName)};
  const std::string outputs[] = {
      masterFileName(settings.outputDirectory, settings.outputBaseName),
      crossReferenceFileName(settings.outputDirectory, settings.outputBaseName)};
  for (const std::string& in : inputs) {
    const std::optional<FileIdentity> input = fileIdentity(in);
    if (!input) continue;
    for (const std::string& out : outputs) {
      if (fileIdentity(out) == input) return true;
    }
  }
  return false;
}

Text progressLine(int32_t mfn, int32_t length) {
  // The numbers as numberToText writes a whole number: its decimal digits.
  char line[48] = "### ";
  char* end = line + 4;
  end = std::to_chars(end, end + 11, mfn).ptr;
  *end++ = ',';
  *end++ = ' ';
  end = std::to_chars(end, end + 11, length).ptr;
  std::memcpy(end, " bytes", 6);
  end += 6;
  return Text(std::string_view(line, static_cast<size_t>(end - line)));
}

void runMainBlock(const std::vector<std::string>& words, std::string_view program) {
  setEndNote(nullptr);
  CopyRun run;
  run.startRow = noteStartRow();
  run.settings = parseCommandLine(words);
  RunSettings& settings = run.settings;
  hintAtExtension(settings.inputDirectory, settings.inputBaseName);
  run.input = Database::openDatabase(settings.inputDirectory, settings.inputBaseName,
                                     FileAccess::kReadOnly);
  lockInput(settings);
  run.output = openOutput(settings);
  const int64_t askedLast = settings.lastMfn > 0 ? int64_t{settings.lastMfn} : INT64_MAX;
  clampRange(settings, *run.input);
  run.startTally(program);
  if (!settings.conditionFormat.empty()) {
    run.condition.emplace(settings.conditionFormat, kConditionSeparator);
  }

  run.built.clear();
  run.output->startOutputRecord();
  bool stopRequested = false;
  // The range ends below NXTMFN, so the MFN after its last one still fits.
  int32_t inputMfn = settings.firstMfn;
  while (inputMfn <= settings.lastMfn && !stopRequested) {
    const int32_t mfn = inputMfn;
    run.input->readRecord(mfn, run.record);
    if (run.record.recordLeftOut()) run.tally.noteLeftOut(mfn);
    if (run.selects(mfn)) {
      const FieldCuts cuts = run.build();
      run.write(mfn, cuts);
    }
    run.tally.doneMfn = mfn;
    ++inputMfn;
    if (pauseCheck(inputMfn, settings.reportEvery)) stopRequested = true;
  }

  // A database appended onto itself has, past the NXTMFN it was opened
  // with, the records this run wrote; the check before appending found no
  // pointer there before the run.
  if (inputMfn > settings.lastMfn && !outputIsInput(settings)) {
    run.notePointersPastNextMfn(settings.firstMfn, askedLast);
  }
  if (run.tally.leftOut > 0) warning(leftOutSummary(run.tally));

  placeFinalCursor(run.startRow);
  if (settings.reportEvery != kReportWithoutOk) consoleWrite("OK");
  closeAllDatabases();
  exitProgram(run.tally.leftOut > 0 ? kExitRecordsLeftOut : kExitSuccess);
}

}  // namespace trasbas
