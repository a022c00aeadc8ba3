#include "app/copy_run.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "app/go_on.h"
#include "app/pause.h"
#include "credits/credits.h"
#include "engine/check.h"
#include "engine/database.h"
#include "engine/format.h"
#include "engine/open.h"
#include "engine/output_record.h"
#include "engine/read.h"
#include "platform/platform.h"
#include "platform/text_ops.h"
#include "select/condition.h"

namespace trasbas {

namespace {

bool givenIni(const RunSettings& settings) {
  return std::any_of(settings.givenOptions.begin(), settings.givenOptions.end(),
                     [](const GivenOption& option) { return option.keyword == "INI"; });
}

bool isAscii(const Text& text) {
  return std::all_of(text.view().begin(), text.view().end(),
                     [](char c) { return static_cast<uint8_t>(c) < 0x80; });
}

// Ends the run, which has changed nothing yet: another run is using the
// master file, named as it was found.
[[noreturn]] void refuseInUse(const std::string& master) {
  refuseRun(kExitInUse, foundFileName(master) + kInUseReason);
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
  runtimeError(kErrorFileNotFound, errorPlace("openDatabase", master),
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
// bytes (in UTF-8 without the bytes of a character that the cut split), in
// the input's directory order; a field that does not fit is left out. Gives
// the fields kept that were cut.
FieldCuts copyListedFields(const RunSettings& settings, const Record& record,
                           OutputRecord& output) {
  FieldCuts cuts;
  const OutputRecord& in = record.fields;
  const int count = record.fieldCount();
  for (int i = 1; i <= count; ++i) {
    const int16_t tag = record.fieldTag(static_cast<int16_t>(i));
    if (!tagSelected(settings, tag)) continue;
    uint8_t slice = 0;
    Text text = record.fieldText(static_cast<uint8_t>(i), slice);
    const int32_t length = in.outDirectory[static_cast<size_t>(i - 1)].length;
    if (length > Text::kMaxLength && settings.codePage) {
      text = settings.codePage->wholeCharacters(text);
    }
    const bool refused = output.addField(tag, text);
    if (!refused && length > Text::kMaxLength) {
      ++cuts.count;
      cuts.longest = std::max(cuts.longest, length);
    }
  }
  return cuts;
}

constexpr std::string_view kMfnMapWord = "--mfn-map=";

// "1 field" or "12 fields".
std::string counted(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Whether two names of files not yet made name one file: their last
// components are the same when case is ignored, and their folders (the
// current folder when they name none) are one.
bool sameNewName(const std::string& a, const std::string& b) {
  const std::string_view lastA = lastComponent(a);
  const std::string_view lastB = lastComponent(b);
  if (lastA.empty() || lastA.size() != lastB.size()) return false;
  for (size_t i = 0; i < lastA.size(); ++i) {
    if (upperAscii(static_cast<uint8_t>(lastA[i])) != upperAscii(static_cast<uint8_t>(lastB[i]))) {
      return false;
    }
  }
  const auto folder = [](const std::string& name) {
    const size_t length = name.size() - lastComponent(name).size();
    return length == 0 ? std::string(".") : name.substr(0, length);
  };
  const std::optional<FileIdentity> folderA = fileIdentity(folder(a));
  return folderA.has_value() && folderA == fileIdentity(folder(b));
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
  // The numbers as numberToText writes them: their decimal digits.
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

CopyRun::CopyRun(std::vector<std::string> words, ScreenImage screen, std::string program)
    : words_(std::move(words)), screen_(screen), program_(std::move(program)) {}

CopyRun::~CopyRun() = default;

RunEnd CopyRun::run() {
  std::optional<RunEnd> end;
  try {
    end = copy();
  } catch (RunEnd& thrown) {
    end = std::move(thrown);
  } catch (const std::bad_alloc&) {
    end = RunEnd::failed(kErrorOutOfMemory, "main");
  }
  finish(*end);
  return std::move(*end);
}

// "CRIA": the output's old files are replaced without a question by new
// ones, all or nothing: the new files are made beside them and take their
// names only once both are written, so a run that fails before leaves both
// old files as they were. The names are given to the new files, so another
// name of an old file (a hard link, the target of a symbolic link) keeps
// its bytes, and a symbolic link gives way to a regular file. "ANX": the
// output is opened for appending, once it is known to match its control
// record. Either way the output's master file is locked before anything is
// read for the run or written, so that a run creating the same output at
// the same moment is refused instead of replacing this run's files, or
// having its own replaced.
void CopyRun::openOutput() {
  const RunSettings& settings = settings_;
  const std::string master = masterFileName(settings.outputDirectory, settings.outputBaseName);
  if (!settings.createMode) {
    hintAtExtension(settings.outputDirectory, settings.outputBaseName);
    // An output that appears after its lock was asked for is being made
    // by another run; a missing one is reported by the opening.
    const bool locked = holdLock(master, FileLock::kExclusive);
    if (!locked && fileIdentity(master)) refuseInUse(master);
    try {
      output_ =
          Database::openDatabaseForAppending(settings.outputDirectory, settings.outputBaseName);
    } catch (RunEnd& end) {
      // The report of a missing output ends with what makes one.
      if (end.way() == RunEnd::Way::kRuntimeError &&
          (end.code() == kErrorFileNotFound || end.code() == kErrorPathNotFound)) {
        end.addWarning("ANX appends to an existing database; CRIA creates a new one");
      }
      throw;
    }
    if (!locked) refuseInUse(master);
    return;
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
  // The old master file is locked, or without one an empty file made under
  // the name and locked, so that a run creating the same output at the same
  // moment is refused; the new master file is locked before it takes the
  // name. Both old files are known to be replaceable before anything is
  // made, and they stay as they are until the new ones are written whole.
  const LockOutcome old =
      canOpenReadWrite(master) ? lockFile(master, FileLock::kExclusive) : LockOutcome::kNoFile;
  if (old == LockOutcome::kInUse) refuseInUse(master);
  if (old == LockOutcome::kNoFile && !lockNewFile(master)) refuseInUse(master);
  checkReplaceable(master, "createDatabase");
  checkReplaceable(crossReference, "createDatabase");
  // The map is made once the creation can no longer be refused, and before
  // it replaces the old files.
  createMap();
  output_ = Database::createDatabase(settings.outputDirectory, settings.outputBaseName);
}

void CopyRun::createMap() {
  const RunSettings& settings = settings_;
  if (settings.mfnMap.empty()) return;
  const std::string databaseFiles[] = {
      masterFileName(settings.inputDirectory, settings.inputBaseName),
      crossReferenceFileName(settings.inputDirectory, settings.inputBaseName),
      masterFileName(settings.outputDirectory, settings.outputBaseName),
      crossReferenceFileName(settings.outputDirectory, settings.outputBaseName)};
  // Looked at before the map is made (it would empty a database file) and
  // after (a new map under the name of an output file that "CRIA" makes).
  const auto refuseDatabaseFile = [&] {
    const std::optional<FileIdentity> map = fileIdentity(settings.mfnMap);
    if (!map) return;
    for (const std::string& file : databaseFiles) {
      if (fileIdentity(file) == map) {
        refuseRun(kErrorAccessDenied, "the map file " + settings.mfnMap + " is the database file " +
                                          file + "; nothing was changed");
      }
    }
  };
  refuseDatabaseFile();
  // A map and a database file that neither exist yet are one file once
  // made when they have one name in one folder, as names are found
  // case-blind.
  if (!fileIdentity(settings.mfnMap)) {
    for (const std::string& file : databaseFiles) {
      if (!fileIdentity(file) && sameNewName(settings.mfnMap, file)) {
        refuseRun(kErrorAccessDenied, "the map file " + settings.mfnMap + " is the database file " +
                                          file + "; nothing was changed");
      }
    }
  }
  map_.create(settings.mfnMap);
  refuseDatabaseFile();
}

void CopyRun::refuseKeptMfnsBelowOutput() {
  const int32_t next = output_->nextMfn();
  const int32_t first = input_->firstMfnWithPositivePointer(
      settings_.firstMfn, std::min<int64_t>(settings_.lastMfn, int64_t{next} - 1));
  if (first == 0) return;
  refuseRun(kExitOutputInconsistent,
            fileDetail(output_->masterName(),
                       "input MFN " + std::to_string(first) + " would go below NXTMFN " +
                           std::to_string(next) +
                           " (--keep-mfn appends above the output's records only); nothing was "
                           "appended"));
}

RunEnd CopyRun::copy() {
  startRow_ = noteStartRow();
  settings_ = parseCommandLine(words_);
  RunSettings& settings = settings_;
  hintAtExtension(settings.inputDirectory, settings.inputBaseName);
  input_ = Database::openDatabase(settings.inputDirectory, settings.inputBaseName,
                                  FileAccess::kReadOnly);
  lockInput(settings);
  openOutput();
  const int64_t askedLast = settings.lastMfn > 0 ? int64_t{settings.lastMfn} : INT64_MAX;
  const int32_t askedFirst = settings.firstMfn;
  clampRange(settings, *input_);
  if (settings.keepMfn && !settings.createMode) refuseKeptMfnsBelowOutput();
  // An append makes its map once it can no longer be refused: a refused
  // call leaves the map of an earlier run as it was.
  if (!settings.createMode) createMap();
  startTally();
  if (!settings.conditionFormat.empty()) {
    condition_ = std::make_unique<Condition>(settings.conditionFormat, kFormatItemSeparator,
                                             settings.codePage);
  }

  // A whole copy without a condition reads a record's leader and directory
  // alone, and its data go straight from the input's window into the
  // output's block (Database::writeRecordFrom).
  straight_ = settings.tagCount == 0 && !condition_;
  built_.clear();
  output_->startOutputRecord();
  PauseAnswer answer = PauseAnswer::kGoOn;
  // The range ends below NXTMFN, so the MFN after its last one still fits.
  int32_t inputMfn = settings.firstMfn;
  while (inputMfn <= settings.lastMfn && answer == PauseAnswer::kGoOn) {
    const int32_t mfn = inputMfn;
    input_->readRecord(mfn, record_, straight_);
    if (record_.recordLeftOut()) tally_.noteLeftOut(mfn);
    if (selects()) {
      const FieldCuts cuts = build();
      write(mfn, cuts);
    }
    tally_.doneMfn = mfn;
    ++inputMfn;
    answer = pauseCheck(inputMfn, settings.reportEvery, output_.get());
  }
  if (answer == PauseAnswer::kCredits) {
    // The credits are the run's last act: its databases closed first.
    RunEnd end = RunEnd::finished(kExitSuccess);
    finish(end);
    if (end.way() != RunEnd::Way::kFinished) return end;
    // Another run may use the databases while the credits play.
    releaseLocks();
    showCredits(screen_);
    return end;
  }

  // A database appended onto itself has, past the NXTMFN it was opened
  // with, the records this run wrote; the check before appending found no
  // pointer there before the run.
  if (inputMfn > settings.lastMfn && !outputIsInput(settings)) {
    notePointersPastNextMfn(settings.firstMfn, askedLast);
  }
  // An empty output may be what is wanted; a first MFN past the input's
  // last, where no pointer was found either, is said.
  if (settings.firstMfn > settings.lastMfn && givenIni(settings) && tally_.leftOut == 0) {
    warning("the range holds no MFN of the input: INI=" + std::to_string(askedFirst) +
            " lies past its last MFN, " + std::to_string(settings.lastMfn));
  }
  if (tally_.leftOut > 0) warning(leftOutSummary(tally_));
  if (condition_ && !selectedAny_ && !settings.codePage &&
      (!isAscii(settings.conditionFormat) || !isAscii(settings.wantedResult))) {
    warning(kComparedAsTypedHint);
  }

  placeFinalCursor(startRow_);
  if (settings.reportEvery != kReportWithoutOk) consoleWrite("OK");
  return RunEnd::finished(tally_.leftOut > 0 ? kExitRecordsLeftOut : kExitSuccess);
}

void CopyRun::startTally() {
  tally_ = RunTally{};
  tally_.doneMfn = settings_.firstMfn - 1;
  const GoOnCommand goOn = goOnCommand(settings_, program_);
  tally_.goOnHead = goOn.head;
  tally_.goOnTail = goOn.tail;
  tallied_ = true;
}

// Whether the input record read is copied: active, and passing the
// condition when there is one.
bool CopyRun::selects() {
  bool passes = true;
  if (condition_) {
    passes = condition_->evaluate(record_) == settings_.wantedResult;
  }
  const bool selected = record_.recordStatus() == kStatusActive && passes;
  selectedAny_ = selectedAny_ || selected;
  return selected;
}

// The output record from the input record: whole, or the listed tags.
// Gives the fields that a tag list cut. A whole record is the one that
// readRecord laid out as an output record (its outLength the input
// record's length without its leader); the MFN that startOutputRecord
// reserved in the output database is not part of it and stays.
FieldCuts CopyRun::build() {
  // A whole copy writes the record as the reader laid it out, or straight
  // from the input.
  if (settings_.tagCount == 0) {
    if (straight_ && !Database::copiesStraight(record_)) input_->copyRecordToOutput(record_);
    return FieldCuts{};
  }
  return copyListedFields(settings_, record_, built_);
}

OutputRecord& CopyRun::toWrite() { return settings_.tagCount == 0 ? record_.fields : built_; }

// Writes the record built from input MFN mfn, with its progress line, and
// starts the next one. A record that keeps no field is not written; the
// started record keeps its MFN for the next one, so no output MFN is
// skipped.
void CopyRun::write(int32_t mfn, const FieldCuts& cuts) {
  const bool straight = straight_ && Database::copiesStraight(record_);
  OutputRecord& out = toWrite();
  if (!straight && out.outFieldCount == 0) return;
  if (settings_.keepMfn) {
    // The check before the run found no positive pointer below the output's
    // NXTMFN; a record there that a negative pointer locates but whose
    // leader says active is left out, as it cannot keep its MFN.
    const int32_t reserved = output_->nextMfn() - 1;
    if (mfn < reserved) {
      warning("MFN " + std::to_string(mfn) +
              " left out: with --keep-mfn it would go below NXTMFN " + std::to_string(reserved) +
              " of " + output_->masterName());
      tally_.noteLeftOut(mfn);
      built_.clear();
      return;
    }
    output_->reserveMfn(mfn);
  }
  int outLength = 0;
  if (straight) {
    outLength = output_->writeRecordFrom(*input_, record_, mfn);
  } else {
    output_->writeRecord(out, mfn);
    outLength = out.outLength;
  }
  // Once the record is committed in the output, and never before.
  if (map_.isOpen()) {
    unmapped_.emplace_back(mfn, output_->nextMfn() - 1);
    mapCommittedRecords();
  }
  ++tally_.copied;
  tally_.cuts.add(cuts);
  tally_.doneMfn = mfn;
  // Every reportEvery-th record written; none when reportEvery is 0 or
  // below.
  if (settings_.reportEvery > 0 && tally_.copied % settings_.reportEvery == 0) {
    consoleWriteLine(progressLine(output_->nextMfn() - 1, outLength).view());
  }
  built_.clear();
  output_->startOutputRecord();
}

// After a range that ran to its end: the MFNs of it at or past the
// input's NXTMFN whose pointers locate records, which no read reached, are
// named in one warning and counted as left out. `last` is the last MFN the
// command line asked for, before the range was cut at NXTMFN - 1.
void CopyRun::notePointersPastNextMfn(int32_t first, int64_t last) {
  const std::vector<int32_t> mfns = input_->mfnsPastNextMfn(first, last);
  if (mfns.empty()) return;
  warning(fileDetail(input_->crossReferenceName(),
                     pointerSpanText(mfns.front(), mfns.back()) + " past NXTMFN " +
                         std::to_string(input_->nextMfn()) +
                         (mfns.size() == 1 ? "; it is not copied" : "; they are not copied")));
  for (const int32_t mfn : mfns) tally_.noteLeftOut(mfn);
}

void CopyRun::mapCommittedRecords() {
  // A run that ends before its output is open has no line to write.
  if (unmapped_.empty() || !output_) return;
  const int32_t committed = output_->committedPoint().nextMfn;
  while (!unmapped_.empty() && unmapped_.front().second < committed) {
    map_.addLine(unmapped_.front().first, unmapped_.front().second);
    unmapped_.pop_front();
  }
  map_.writeLines();
}

void CopyRun::finish(RunEnd& end) {
  for (Database* db : {input_.get(), output_.get()}) {
    if (db == nullptr) continue;
    if (end.closesDatabases()) {
      db->closeOnTheWayOut(end);
    } else {
      // Every end the run sees commits what it wrote.
      db->commitOnTheWayOut(end);
      db->abandonDatabase();
    }
  }
  if (map_.isOpen()) {
    try {
      mapCommittedRecords();
    } catch (RunEnd& failure) {
      end.giveWayTo(std::move(failure));
    }
  }
  if (end.closesDatabases()) {
    map_.closeOnTheWayOut(end);
  } else {
    map_.abandon();
  }
  if (tallied_) end.note = endNote();
}

// How many fields a tag list cut, and, for a run that wrote records and
// stops before the end of its range, where it stopped and the command that
// goes on from there.
std::vector<std::string> CopyRun::endNote() const {
  std::vector<std::string> note;
  if (tally_.cuts.count > 0) {
    note.push_back(warningLine(counted(tally_.cuts.count, "field", "fields") + " cut to " +
                               std::to_string(Text::kMaxLength) + " bytes (the longest was " +
                               std::to_string(tally_.cuts.longest) + " bytes)"));
  }
  // What the output keeps: every record written, unless the end met a
  // commit it could not complete; then the records of the last commit.
  int32_t doneMfn = tally_.doneMfn;
  int64_t copied = tally_.copied;
  if (output_ && !output_->everythingCommitted()) {
    const CommitPoint& kept = output_->committedPoint();
    doneMfn = kept.records > 0 ? kept.sourceMfn : settings_.firstMfn - 1;
    copied = kept.records;
  }
  if (copied > 0 && doneMfn < settings_.lastMfn) {
    // The command that goes on makes a map of its own: this run's stays.
    GoOnCommand goOn{tally_.goOnHead, tally_.goOnTail};
    if (!settings_.mfnMap.empty()) {
      RunSettings carried = settings_;
      for (std::string& word : carried.dashWords) {
        if (word.starts_with(kMfnMapWord)) {
          word = std::string(kMfnMapWord) + goOnMapName(settings_.mfnMap, doneMfn + 1);
        }
      }
      goOn = goOnCommand(carried, program_);
    }
    note.push_back(warningLine("stopped after input MFN " + std::to_string(doneMfn) + " (" +
                               counted(copied, "record", "records") + " written); to go on: " +
                               goOn.head + std::to_string(doneMfn + 1) + goOn.tail));
  }
  return note;
}

RunEnd runMainBlock(const std::vector<std::string>& words) {
  return CopyRun(words, videoScreen(ColourTable{})).run();
}

}  // namespace trasbas
