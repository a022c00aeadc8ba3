/*
 * Keeps files as byte vectors in one map and lets a caller stage failures on them. A FileId is an
 * index into the table of open handles, each with its name, record position and write permission,
 * and the bytes are looked up by name at each use. A write passes the access check and the planned
 * faults before any byte changes, then updates the bytes, the counters and the logs, so the
 * ordered stores can be replayed to rebuild what a disk would hold at a given moment. A
 * replacement lives under a temporary name until replaceFiles moves it, or abandonFile erases it.
 */
#include "platform/fake_platform.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace trasbas {

FakePlatform::FakePlatform() = default;

// The platform that was installed before comes back only if this object took its place. Nested
// fakes must therefore end in the reverse order of their installing.
FakePlatform::~FakePlatform() {
  if (installed_) installPlatform(previous_);
}

// A second call does nothing: installing again would put this object into previous_, and the
// destructor would then reinstall the object being destroyed.
void FakePlatform::install() {
  if (!installed_) {
    previous_ = installPlatform(this);
    installed_ = true;
  }
}

// Closed handles stay in the table, so its size is not the answer; the entries still marked open
// are counted.
int FakePlatform::openFiles() const {
  return static_cast<int>(
      std::count_if(handles_.begin(), handles_.end(), [](const OpenFile& f) { return f.open; }));
}

// One fault is held per name, so a new call replaces a pending one. With nth 3, two writes succeed
// and the third brings the countdown to 0 and fails.
void FakePlatform::failWrite(const std::string& name, int nth, int code) {
  writeFaults_[name] = Fault{nth, code};
}

void FakePlatform::failNthWrite(int nth, int code) { anyWriteFault_ = Fault{nth, code}; }

void FakePlatform::failRead(const std::string& name, int nth, int code) {
  readFaults_[name] = Fault{nth, code};
}

// Indexes are not reused after a close, so a stale id is caught here instead of reaching another
// file. The reference points into a vector: opening or creating a file may move the entries and
// invalidate it.
FakePlatform::OpenFile& FakePlatform::handle(FileId file) {
  if (file < 0 || file >= static_cast<int>(handles_.size()) || !handles_[file].open) {
    throw std::logic_error("FakePlatform: bad file handle");
  }
  return handles_[file];
}

void FakePlatform::fail(int code, std::string_view operation, const std::string& name) {
  runtimeError(static_cast<ExitCode>(code), errorPlace(operation, name));
}

FileId FakePlatform::openFile(const std::string& name, FileAccess access,
                              std::string_view operation) {
  if (!files.contains(name)) fail(kErrorFileNotFound, operation, name);
  const bool writable = access == FileAccess::kReadWrite;
  if (writable && readOnlyFiles.contains(name)) fail(kErrorAccessDenied, operation, name);
  handles_.push_back(OpenFile{name, 0, writable, true});
  return static_cast<FileId>(handles_.size() - 1);
}

// The file that holds the name now keeps its contents while the replacement is written. Only the
// temporary file is emptied, logged and locked, and replacing_ remembers the final name for
// replaceFiles or abandonFile.
FileId FakePlatform::createReplacement(const std::string& name, std::string_view operation) {
  if (readOnlyFiles.contains(name)) fail(kErrorAccessDenied, operation, name);
  const std::string temporary = name + "~new";
  files[temporary].clear();
  stores.push_back(Store{temporary, Store::kEmptied, {}, 0, ""});
  locks.push_back("exclusive " + temporary);
  handles_.push_back(OpenFile{temporary, 0, true, true});
  replacing_[static_cast<FileId>(handles_.size() - 1)] = name;
  return static_cast<FileId>(handles_.size() - 1);
}

void FakePlatform::replaceFiles(const std::vector<FileId>& ids, std::string_view operation) {
  // Every target is checked before the first rename, so one refused name leaves all the
  // replacements under their temporary names. An id that is not a pending replacement makes at()
  // throw.
  for (const FileId id : ids) {
    const std::string& name = replacing_.at(id);
    if (unrenamable.contains(name)) fail(kErrorAccessDenied, operation, name);
  }
  for (const FileId id : ids) {
    OpenFile& f = handle(id);
    // A copy, not a reference, because the map entry that holds the name is erased at the end of
    // this pass.
    const std::string name = replacing_.at(id);
    files[name] = std::move(files[f.name]);
    files.erase(f.name);
    stores.push_back(Store{name, Store::kRenamed, {}, 0, f.name});
    // The handle stays open and follows the file to its new name, so later writes change and log
    // the renamed file. The assignment comes after the uses of the temporary name above.
    f.name = name;
    replacing_.erase(id);
  }
}

void FakePlatform::checkWrite(const OpenFile& f, std::string_view operation) {
  if (!f.writable) fail(kErrorAccessDenied, operation, f.name);
  // The countdown runs over writes to all files and rests at 0 once it has fired, which the first
  // test takes as no fault set. A write that fails here does not count towards the fault of its
  // own file.
  if (anyWriteFault_.countdown > 0 && --anyWriteFault_.countdown == 0) {
    fail(anyWriteFault_.code, operation, f.name);
  }
  auto fault = writeFaults_.find(f.name);
  if (fault != writeFaults_.end() && --fault->second.countdown == 0) {
    const int code = fault->second.code;
    // Removed before failing, so the fault strikes once and a retry of the write can succeed.
    writeFaults_.erase(fault);
    fail(code, operation, f.name);
  }
}

// The refusals come before the clearing, so a refused name keeps its bytes. Unlike a replacement,
// the file is emptied under its own name at once.
FileId FakePlatform::createLineFile(const std::string& name, std::string_view operation) {
  if (specialFiles.contains(name) || readOnlyFiles.contains(name)) {
    fail(kErrorAccessDenied, operation, name);
  }
  files[name].clear();
  stores.push_back(Store{name, Store::kEmptied, {}, 0, ""});
  handles_.push_back(OpenFile{name, 0, true, true});
  return static_cast<FileId>(handles_.size() - 1);
}

// Adds at the end of the bytes whatever the handle's position is, and leaves that position alone.
void FakePlatform::appendToFile(FileId file, std::string_view bytes, std::string_view operation) {
  OpenFile& f = handle(file);
  checkWrite(f, operation);
  std::vector<uint8_t>& content = files[f.name];
  content.insert(content.end(), bytes.begin(), bytes.end());
  ++counters[f.name].writes;
  fileLog.push_back("append " + f.name);
  stores.push_back(
      Store{f.name, Store::kAppended, std::vector<uint8_t>(bytes.begin(), bytes.end()), 0, ""});
}

bool FakePlatform::canOpenReadWrite(const std::string& name) {
  return files.contains(name) && !readOnlyFiles.contains(name);
}

void FakePlatform::closeFile(FileId file, std::string_view /*operation*/) {
  OpenFile& f = handle(file);
  f.open = false;
  closings.push_back("close " + f.name);
}

// Ignores a bad or already closed handle where closeFile would throw, since an exception leaving a
// noexcept function ends the process.
void FakePlatform::abandonFile(FileId file) noexcept {
  if (file < 0 || file >= static_cast<int>(handles_.size()) || !handles_[file].open) return;
  handles_[file].open = false;
  closings.push_back("abandon " + handles_[file].name);
  // A replacement not given its name goes.
  if (replacing_.erase(file) > 0) {
    files.erase(handles_[file].name);
    stores.push_back(Store{handles_[file].name, Store::kErased, {}, 0, ""});
  }
}

// Rounds up, so a partial last record counts: with 512-byte records, 513 bytes give 2 and an empty
// file gives 0.
int32_t FakePlatform::fileRecords(FileId file, std::string_view /*operation*/) {
  const auto& bytes = files[handle(file).name];
  return static_cast<int32_t>((bytes.size() + kFileRecordSize - 1) / kFileRecordSize);
}

int64_t FakePlatform::fileBytes(FileId file, std::string_view /*operation*/) {
  return static_cast<int64_t>(files[handle(file).name].size());
}

int32_t FakePlatform::filePosition(FileId file) { return handle(file).position; }

// The position is a 0-based record number and may lie past the end; a read there then fails, while
// a write extends the file.
void FakePlatform::seekFile(FileId file, int32_t record, std::string_view operation) {
  OpenFile& f = handle(file);
  if (record < 0) fail(kErrorShortRead, operation, f.name);
  ++counters[f.name].seeks;
  f.position = record;
}

void FakePlatform::readFileRecord(FileId file, uint8_t* record, std::string_view operation) {
  OpenFile& f = handle(file);
  auto fault = readFaults_.find(f.name);
  if (fault != readFaults_.end() && --fault->second.countdown == 0) {
    const int code = fault->second.code;
    readFaults_.erase(fault);
    fail(code, operation, f.name);
  }
  const auto& bytes = files[f.name];
  const size_t start = static_cast<size_t>(f.position) * kFileRecordSize;
  if (start >= bytes.size()) fail(kErrorShortRead, operation, f.name);
  // A partial last record is padded with zeros. With 700 bytes and position 1, start is 512, 188
  // bytes are copied and the other 324 stay 0.
  const size_t have = std::min<size_t>(kFileRecordSize, bytes.size() - start);
  std::memset(record, 0, kFileRecordSize);
  std::memcpy(record, bytes.data() + start, have);
  ++counters[f.name].reads;
  fileLog.push_back("read " + f.name + " " + std::to_string(f.position + 1));
  ++f.position;
}

std::span<const uint8_t> FakePlatform::showFileRecords(FileId file, std::string_view operation) {
  std::vector<uint8_t> shown;
  const size_t size = files[handle(file).name].size();
  for (int i = 0; i < std::max(recordsShown, 1); ++i) {
    // The first record is read without this test, so a call at the end of the file fails as
    // readFileRecord does; later records just stop at the end.
    if (i > 0 && static_cast<size_t>(handle(file).position) * kFileRecordSize >= size) break;
    shown.resize(shown.size() + kFileRecordSize);
    readFileRecord(file, shown.data() + shown.size() - kFileRecordSize, operation);
  }
  OpenFile& f = handle(file);
  // Replaces the records of the previous call, so a span returned earlier for this handle must not
  // be used any more.
  f.shown = std::move(shown);
  f.bytesWhenShown = static_cast<int64_t>(size);
  return f.shown;
}

void FakePlatform::checkShownRecords(FileId file, int32_t records, std::string_view operation) {
  const OpenFile& f = handle(file);
  // The records count from the start of the file. If 700 bytes were there when shown, 2 records
  // need min(1024, 700) = 700 bytes, so a file since cut to 600 fails.
  const int64_t needed =
      std::min(static_cast<int64_t>(records) * kFileRecordSize, f.bytesWhenShown);
  if (static_cast<int64_t>(files[f.name].size()) < needed) fail(kErrorShortRead, operation, f.name);
}

void FakePlatform::writeFileRecord(FileId file, const uint8_t* record, std::string_view operation) {
  OpenFile& f = handle(file);
  checkWrite(f, operation);
  auto& bytes = files[f.name];
  const size_t start = static_cast<size_t>(f.position) * kFileRecordSize;
  // A write past the end fills the gap with zeros: position 2 in a 512-byte file grows it to 1536
  // bytes, with 512 to 1023 zero.
  if (bytes.size() < start + kFileRecordSize) bytes.resize(start + kFileRecordSize, 0);
  std::memcpy(bytes.data() + start, record, kFileRecordSize);
  ++counters[f.name].writes;
  fileLog.push_back("write " + f.name + " " + std::to_string(f.position + 1));
  stores.push_back(
      Store{f.name, f.position, std::vector<uint8_t>(record, record + kFileRecordSize), 0, ""});
  ++f.position;
}

void FakePlatform::growAhead(FileId file, std::string_view /*operation*/) {
  grownAhead.insert(handle(file).name);
}

void FakePlatform::failFlush(const std::string& name, int code) { flushFaults_[name] = code; }

// At most one flush per name is under way: an earlier one is completed first, and a fault set for
// it is raised here, before the new flush is logged.
void FakePlatform::startFlush(FileId file, std::string_view operation) {
  const std::string name = handle(file).name;
  if (flushing_.contains(name)) flushCompleted(file, true, operation);
  stores.push_back(Store{name, Store::kFlushBegun, {}});
  flushing_[name] = flushLag;
}

bool FakePlatform::flushCompleted(FileId file, bool wait, std::string_view operation) {
  const std::string name = handle(file).name;
  auto under = flushing_.find(name);
  if (under == flushing_.end()) return true;
  // With a lag of 1, the first query without waiting finds 1 and returns false, and the second
  // finds 0 and completes. Waiting skips the count.
  if (!wait && under->second-- > 0) return false;
  // Forgotten before the fault is looked at, so a failed flush is no longer under way and leaves
  // no completion in stores.
  flushing_.erase(under);
  auto fault = flushFaults_.find(name);
  if (fault != flushFaults_.end()) {
    const int code = fault->second;
    flushFaults_.erase(fault);
    fail(code, operation, name);
  }
  stores.push_back(Store{name, Store::kFlushDone, {}});
  return true;
}

// The name is recorded after the flush, so a flush that throws leaves it out.
void FakePlatform::flushNewFile(FileId file, std::string_view operation) {
  flushFile(file, operation);
  newFilesFlushed.insert(handle(file).name);
}

// Only shortens: a file already that small is left alone and nothing is logged. A negative count
// cuts to 0 bytes.
void FakePlatform::cutFile(FileId file, int32_t records, std::string_view /*operation*/) {
  const OpenFile& f = handle(file);
  auto& bytes = files[f.name];
  const size_t size = static_cast<size_t>(std::max(records, 0)) * kFileRecordSize;
  if (bytes.size() <= size) return;
  bytes.resize(size);
  stores.push_back(Store{f.name, Store::kCut, {}, records});
  fileLog.push_back("cut " + f.name + " " + std::to_string(records));
}

// The pointer leads into the live bytes, so it shows later writes, but growth that reallocates the
// vector invalidates it. A record not wholly in the file gives null.
const uint8_t* FakePlatform::watchRecord(FileId file, int32_t record) {
  const auto& bytes = files[handle(file).name];
  const size_t start = static_cast<size_t>(record) * kFileRecordSize;
  if (record < 0 || start + kFileRecordSize > bytes.size()) return nullptr;
  return bytes.data() + start;
}

std::optional<FileIdentity> FakePlatform::fileIdentity(const std::string& name) {
  auto it = files.find(name);
  if (it == files.end()) return std::nullopt;
  // The number is the name's place in the sorted map, plus 1. Adding or erasing a name that sorts
  // earlier shifts it, so compare only identities taken over the same set of files.
  return FileIdentity{1, static_cast<uint64_t>(std::distance(files.begin(), it)) + 1};
}

void FakePlatform::refuseSpecialFile(const std::string& name, std::string_view operation) {
  if (specialFiles.contains(name)) {
    runtimeError(kErrorAccessDenied, errorPlace(operation, name),
                 fileDetail(name, "not a regular file"));
  }
}

bool FakePlatform::checkReplaceable(const std::string& name, std::string_view operation) {
  if (!files.contains(name)) return false;
  if (readOnlyFiles.contains(name)) fail(kErrorAccessDenied, operation, name);
  return true;
}

LockOutcome FakePlatform::lockFile(const std::string& name, FileLock lock) {
  // Tested before existence, so a name listed as in use answers so even when it has no bytes in
  // files.
  if (filesInUse.contains(name)) return LockOutcome::kInUse;
  if (!files.contains(name)) return LockOutcome::kNoFile;
  locks.push_back((lock == FileLock::kExclusive ? "exclusive " : "shared ") + name);
  return LockOutcome::kTaken;
}

bool FakePlatform::lockNewFile(const std::string& name) {
  if (filesInUse.contains(name)) return false;
  // Creates an empty file when the name is absent and leaves the bytes of an existing one
  // untouched.
  files.try_emplace(name);
  locks.push_back("exclusive " + name);
  return true;
}

std::optional<std::string> FakePlatform::readTextFile(const std::string& name,
                                                      std::string_view /*operation*/) {
  auto it = files.find(name);
  if (it == files.end()) return std::nullopt;
  return std::string(it->second.begin(), it->second.end());
}

std::optional<std::string> FakePlatform::environmentValue(const std::string& name) {
  auto it = environment.find(name);
  if (it == environment.end()) return std::nullopt;
  return it->second;
}

void FakePlatform::consoleWrite(std::string_view bytes) {
  console += bytes;
  // On the last row the row number stays put, as when a screen scrolls.
  for (char c : bytes) {
    // A new line, or a line full: the next character goes to the next row.
    if (c == '\n' || ++column > kScreenColumns) {
      column = 1;
      if (row < kScreenRows) ++row;
    }
  }
}

void FakePlatform::errorLine(std::string_view line) { errors.emplace_back(line); }

// Positions are 1-based; one off the screen is ignored, without an event.
void FakePlatform::moveCursor(int newRow, int newColumn) {
  if (newRow < 1 || newRow > kScreenRows || newColumn < 1 || newColumn > kScreenColumns) return;
  row = newRow;
  column = newColumn;
  events.push_back("move " + std::to_string(newRow) + " " + std::to_string(newColumn));
}

uint8_t FakePlatform::readKey() {
  // A waiting read with no key queued answers with the Enter key, which
  // continues a paused run.
  if (keys.empty()) return 13;
  const uint8_t key = keys.front();
  keys.pop_front();
  return key;
}

void FakePlatform::setCursorShape(uint16_t startAndEnd) {
  events.push_back("cursor " + std::to_string(startAndEnd));
}

void FakePlatform::toneOn(unsigned hertz) { events.push_back("tone " + std::to_string(hertz)); }

void FakePlatform::toneOff() { events.emplace_back("toneOff"); }

void FakePlatform::delayMilliseconds(unsigned milliseconds) {
  events.push_back("delay " + std::to_string(milliseconds));
  if (onDelay) onDelay(milliseconds);
}

void FakePlatform::exitProgram(int code, std::span<const std::string> note) {
  // The qualified name calls the namespace's function, not this class's member of the same name.
  // The lines go out first because the throw leaves the function.
  for (const std::string& line : note) trasbas::errorLine(line);
  throw ProgramExit{code};
}

}  // namespace trasbas
