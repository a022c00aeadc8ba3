// An in-memory platform for tests: files are byte vectors keyed by name, the
// console is a transcript, keys come from a queue, tones and delays go to an
// event log (delays never sleep), and exitProgram throws ProgramExit. It counts
// record reads, writes and seeks per file, keeps every record written with
// its bytes (for crash simulation), and can fail a chosen write.
//
// Names are used exactly as given: the fake does no case folding and no
// directory handling.

#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/screen_cells.h"

namespace trasbas {

// Thrown by FakePlatform::exitProgram; tests catch it to read the exit code.
struct ProgramExit {
  int code;
};

// Runs the action and returns the exit code with which it ended the
// program, or -1 when it returned normally. An end that the action throws,
// or returns (a RunEnd), ends the program as main ends it (endProgram): its
// lines and end note reach the platform's error lines.
template <typename Action>
int exitCodeOf(Action&& action) {
  try {
    try {
      if constexpr (std::is_same_v<std::invoke_result_t<Action>, RunEnd>) {
        endProgram(std::forward<Action>(action)());
      } else {
        std::forward<Action>(action)();
      }
    } catch (const RunEnd& end) {
      endProgram(end);
    }
  } catch (const ProgramExit& exit) {
    return exit.code;
  }
  return -1;
}

class FakePlatform : public Platform {
 public:
  struct FileCounters {
    int reads = 0;
    int writes = 0;
    int seeks = 0;
  };

  FakePlatform();
  ~FakePlatform() override;

  // ---- What a test sets up or looks at.
  std::map<std::string, std::vector<uint8_t>> files;
  std::set<std::string> readOnlyFiles;  // open read-only only
  std::set<std::string> specialFiles;   // names of directories, FIFOs, devices
  std::set<std::string> filesInUse;     // another run holds a lock on them
  // Names that replaceFiles cannot give to a replacement (the system
  // refuses the rename).
  std::set<std::string> unrenamable;
  std::vector<std::string> locks;  // every lock taken: "exclusive OUT.MST", "shared IN.MST"
  std::map<std::string, FileCounters> counters;
  // One line per record read or written: "read OUT.MST 1", "write OUT.XRF 2"
  // (block numbers, 1-based), in the order the operations happened.
  std::vector<std::string> fileLog;
  // Every change of a file's bytes, in order: a record written (record >= 0,
  // its 512 bytes), the file emptied by createReplacement or createLineFile
  // (kEmptied), erased (kErased: a replacement let go), bytes appended to it by
  // appendToFile (kAppended, the bytes), or a replacement given the name
  // (kRenamed, from the name it was made under). A flush is logged when it
  // begins (kFlushBegun: what the file holds then reaches the disk by the
  // time it completes) and when it completes (kFlushDone); a cut (kCut)
  // keeps the first `records` records.
  struct Store {
    static constexpr int32_t kEmptied = -1;
    static constexpr int32_t kErased = -2;
    static constexpr int32_t kAppended = -3;  // bytes appended by appendToFile
    static constexpr int32_t kFlushBegun = -4;
    static constexpr int32_t kFlushDone = -5;
    static constexpr int32_t kCut = -6;
    static constexpr int32_t kRenamed = -7;
    std::string name;
    int32_t record = 0;
    std::vector<uint8_t> bytes;
    int32_t records = 0;
    std::string from{};
  };
  std::vector<Store> stores;
  // The files for which growAhead was called.
  std::set<std::string> grownAhead;
  // The files for which flushNewFile was called.
  std::set<std::string> newFilesFlushed;
  // The files for which keepFileSize was called.
  std::set<std::string> sizesKept;
  // How many times a flush is asked after, without waiting, before it
  // completes: the program goes on writing meanwhile.
  int flushLag = 1;
  // The most records that showFileRecords shows in one piece: a test makes
  // it larger to have a reader take many records from one call.
  int recordsShown = 1;
  // The commit step (commitBytes): a test makes it small to have many
  // commits in a small run.
  int64_t commitStep = kCommitBytes;
  // How each file was let go, in order: "close OUT.MST" (closeFile, which
  // flushes a written file) or "abandon OUT.MST" (abandonFile).
  std::vector<std::string> closings;
  std::string console;              // everything consoleWrite wrote
  std::vector<std::string> errors;  // every errorLine
  std::deque<uint8_t> keys;         // keys waiting
  std::vector<std::string> events;  // "tone 500", "toneOff", "delay 10", "cursor 8224"
  ScreenCells video;
  uint8_t modeByte = 3;
  int videoChanges = 0;  // calls of videoChanged
  // Called at each delay, after it is logged: a test looks at the screen
  // as it stands during the pause.
  std::function<void(unsigned milliseconds)> onDelay;
  int row = 1;
  int column = 1;
  // The environment's variables that environmentValue finds.
  std::map<std::string, std::string> environment;
  // The character set that localeCharset gives.
  std::string charset = "UTF-8";
  int openFiles() const;

  // Fails the nth write (1-based, counted from now) to the named file with the
  // given run-time error code.
  void failWrite(const std::string& name, int nth, int code = kErrorShortWrite);
  // Fails the nth write to any file (1-based, counted from now), before it
  // happens: the files stay as a program killed right then leaves them.
  void failNthWrite(int nth, int code = kErrorShortWrite);
  // Fails the next flush of the named file (its completion is the failure).
  void failFlush(const std::string& name, int code = kErrorWriteFault);
  // Fails the nth read of the named file likewise.
  void failRead(const std::string& name, int nth, int code = kErrorShortRead);

  // Installs this fake for the lifetime of the object.
  void install();

  // ---- Platform.
  FileId openFile(const std::string& name, FileAccess access, std::string_view operation) override;
  // A replacement is made under the name and "~new".
  FileId createReplacement(const std::string& name, std::string_view operation) override;
  void replaceFiles(const std::vector<FileId>& ids, std::string_view operation) override;
  bool canOpenReadWrite(const std::string& name) override;
  void closeFile(FileId file, std::string_view operation) override;
  void abandonFile(FileId file) noexcept override;
  int32_t fileRecords(FileId file, std::string_view operation) override;
  int64_t fileBytes(FileId file, std::string_view operation) override;
  int32_t filePosition(FileId file) override;
  void seekFile(FileId file, int32_t record, std::string_view operation) override;
  void readFileRecord(FileId file, uint8_t* record, std::string_view operation) override;
  // Shows up to recordsShown records, each read as readFileRecord reads it
  // (logged, counted, faults and all), from a copy of the fake's own, so a
  // test may change the file meanwhile.
  std::span<const uint8_t> showFileRecords(FileId file, std::string_view operation) override;
  // Error 100 at the operation when the file now holds fewer bytes than the
  // records need of those it held when they were shown.
  void checkShownRecords(FileId file, int32_t records, std::string_view operation) override;
  void writeFileRecord(FileId file, const uint8_t* record, std::string_view operation) override;
  void growAhead(FileId file, std::string_view operation) override;
  void startFlush(FileId file, std::string_view operation) override;
  bool flushCompleted(FileId file, bool wait, std::string_view operation) override;
  void flushNewFile(FileId file, std::string_view operation) override;
  void cutFile(FileId file, int32_t records, std::string_view operation) override;
  int64_t commitBytes() const override { return commitStep; }
  void keepFileSize(FileId file) override { sizesKept.insert(handle(file).name); }
  const uint8_t* watchRecord(FileId file, int32_t record) override;
  std::optional<FileIdentity> fileIdentity(const std::string& name) override;
  LockOutcome lockFile(const std::string& name, FileLock lock) override;
  bool lockNewFile(const std::string& name) override;
  void refuseSpecialFile(const std::string& name, std::string_view operation) override;
  bool checkReplaceable(const std::string& name, std::string_view operation) override;
  std::optional<std::string> readTextFile(const std::string& name,
                                          std::string_view operation) override;
  FileId createLineFile(const std::string& name, std::string_view operation) override;
  void appendToFile(FileId file, std::string_view bytes, std::string_view operation) override;
  void consoleWrite(std::string_view bytes) override;
  void errorLine(std::string_view line) override;
  int cursorRow() override { return row; }
  int cursorColumn() override { return column; }
  void moveCursor(int newRow, int newColumn) override;
  bool keyPressed() override { return !keys.empty(); }
  uint8_t readKey() override;
  uint8_t* videoMemory() override { return video.data(); }
  void videoChanged() override { ++videoChanges; }
  uint8_t videoModeByte() override { return modeByte; }
  void setCursorShape(uint16_t startAndEnd) override;
  void toneOn(unsigned hertz) override;
  void toneOff() override;
  void delayMilliseconds(unsigned milliseconds) override;
  std::optional<std::string> environmentValue(const std::string& name) override;
  std::string localeCharset() override { return charset; }
  [[noreturn]] void exitProgram(int code, std::span<const std::string> note) override;

 private:
  struct OpenFile {
    std::string name;
    int32_t position = 0;
    bool writable = false;
    bool open = false;
    std::vector<uint8_t> shown{};  // the records showFileRecords shows
    int64_t bytesWhenShown = 0;    // the file's size when they were shown
  };
  struct Fault {
    int countdown;
    int code;
  };

  OpenFile& handle(FileId file);
  // Fails a write to the file when it is open for reading only, or when a
  // fault set for its writes, or for any write, comes due.
  void checkWrite(const OpenFile& f, std::string_view operation);
  [[noreturn]] static void fail(int code, std::string_view operation, const std::string& name);

  std::vector<OpenFile> handles_;
  // The replacements not yet given their names, and those names.
  std::map<FileId, std::string> replacing_;
  std::map<std::string, Fault> writeFaults_;
  std::map<std::string, Fault> readFaults_;
  std::map<std::string, int> flushFaults_;
  // Files with a flush under way, and the queries left before it completes.
  std::map<std::string, int> flushing_;
  Fault anyWriteFault_{0, 0};
  Platform* previous_ = nullptr;
  bool installed_ = false;
};

}  // namespace trasbas
