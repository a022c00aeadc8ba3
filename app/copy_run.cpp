#include "app/copy_run.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>

#include "app/pause.h"
#include "engine/blocks.h"
#include "engine/create.h"
#include "engine/format.h"
#include "engine/open.h"
#include "engine/output_record.h"
#include "engine/read.h"
#include "engine/write.h"
#include "platform/platform.h"
#include "select/condition.h"
#include "select/text_ops.h"

namespace trasbas {

namespace {

constexpr uint8_t kInputSlot = 1;
constexpr uint8_t kOutputSlot = 2;
// Items of a condition format are separated by commas.
constexpr char kConditionSeparator = ',';

// Ends the run, which has changed nothing yet: another run is using the
// master file.
[[noreturn]] void refuseInUse(const std::string& master) {
  errorLine("trasbas: " + master + ": another run is using this file; nothing was changed");
  closeDatabase(kAllSlots);
  exitProgram(kExitInUse);
}

// Takes the lock on a master file for the rest of the run, or ends the run.
// Whether there was a file to lock.
bool holdLock(const std::string& master, FileLock lock) {
  const LockOutcome outcome = lockFile(master, lock);
  if (outcome == LockOutcome::kInUse) refuseInUse(master);
  return outcome == LockOutcome::kTaken;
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
void openOutput(const RunSettings& settings) {
  const std::string master = masterFileName(settings.outputDirectory, settings.outputBaseName);
  if (!settings.createMode) {
    // An output that appears after its lock was asked for is being made
    // by another run; a missing one is reported by the opening.
    const bool locked = holdLock(master, FileLock::kExclusive);
    if (!locked && fileIdentity(master)) refuseInUse(master);
    openDatabaseForAppending(kOutputSlot, settings.outputDirectory, settings.outputBaseName);
    if (!locked) refuseInUse(master);
    return;
  }
  // Creating over the input itself would delete the input's master file and
  // empty its cross-reference file: refused before any file is touched.
  if (outputIsInput(settings)) {
    errorLine(kOutputIsInputMessage);
    closeDatabase(kAllSlots);
    exitProgram(kExitOutputIsInput);
  }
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
  createDatabase(kOutputSlot, settings.outputDirectory, settings.outputBaseName);
}

// A first MFN below 1 becomes 1; a last MFN of 0 or below, or at or past the
// input's NXTMFN, becomes the input's last assigned MFN.
void clampRange(RunSettings& settings) {
  if (settings.firstMfn < 1) settings.firstMfn = 1;
  const int32_t next = nextMfn(kInputSlot);
  if (settings.lastMfn >= next || settings.lastMfn <= 0) {
    // A damaged NXTMFN of 0 or below gives an empty range.
    settings.lastMfn = static_cast<int32_t>(std::max<int64_t>(int64_t{next} - 1, 0));
  }
}

// The fields of the input record whose tags are listed, each its first 255
// bytes, in the input's directory order; a field that does not fit is left
// out.
void copyListedFields(const RunSettings& settings) {
  const int count = fieldCount(kInputSlot);
  for (int i = 1; i <= count; ++i) {
    const int16_t tag = fieldTag(static_cast<int16_t>(i));
    if (!tagSelected(settings, tag)) continue;
    uint8_t slice = 0;
    const Text text = fieldText(static_cast<uint8_t>(i), slice);
    currentSlot = kOutputSlot;
    addField(tag, text);
    currentSlot = kInputSlot;
  }
}

}  // namespace

void copyWholeRecord() {
  OutputRecord& out = slotAt(kOutputSlot)->outputRecord;
  copyOutputRecord(slotAt(kInputSlot)->outputRecord, out);
  out.outLength = static_cast<int16_t>(out.outLength - kLeaderSize);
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

void runMainBlock(const std::vector<std::string>& words) {
  noteStartRow();
  RunSettings settings = parseCommandLine(words);
  openDatabase(kInputSlot, settings.inputDirectory, settings.inputBaseName,
               FileAccess::kReadOnly);
  lockInput(settings);
  openOutput(settings);
  clampRange(settings);

  currentSlot = kOutputSlot;
  clearOutputRecord();
  startOutputRecord();
  const bool conditional = !settings.conditionFormat.empty();
  bool passesCondition = true;
  int32_t progressCount = 0;
  bool stopRequested = false;

  // The range ends below NXTMFN, so the MFN after its last one still fits.
  for (int32_t inputMfn = settings.firstMfn; inputMfn <= settings.lastMfn && !stopRequested;) {
    const int32_t mfn = inputMfn;
    currentSlot = kInputSlot;
    readRecord(kInputSlot, mfn);
    if (conditional) {
      passesCondition = evaluateCondition(mfn, mfn, settings.conditionFormat,
                                          kConditionSeparator) == settings.wantedResult;
    }
    if (recordStatus(kInputSlot) == kStatusActive && passesCondition) {
      if (settings.tagCount == 0) {
        copyWholeRecord();
      } else {
        copyListedFields(settings);
      }
      currentSlot = kOutputSlot;
      const OutputRecord& out = slotAt(kOutputSlot)->outputRecord;
      // A record that keeps no field is not written; the started record
      // keeps its MFN for the next one, so no output MFN is skipped.
      if (out.outFieldCount > 0) {
        ++progressCount;
        writeRecord(kOutputSlot);
        if (progressCount == settings.reportEvery) {
          progressCount = 0;
          consoleWriteLine(progressLine(nextMfn(kOutputSlot) - 1, out.outLength).view());
        }
        clearOutputRecord();
        startOutputRecord();
      }
    }
    ++inputMfn;
    if (pauseCheck(inputMfn, settings.reportEvery)) stopRequested = true;
  }

  placeFinalCursor();
  if (settings.reportEvery != kReportWithoutOk) consoleWrite("OK");
  closeDatabase(kAllSlots);
  exitProgram(0);
}

}  // namespace trasbas
