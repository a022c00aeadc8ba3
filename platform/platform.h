// Every operating-system service the program uses, behind one interface: the
// block files of the databases, the console's line output and cursor, the
// keyboard, the 80 x 25 text screen image, the speaker, pauses and the end of
// the program. The rest of the program calls the free procedures below, which
// forward to the installed Platform; tests install a FakePlatform in one line.
//
// Failures end at this edge: a file call that fails ends the run with the
// report "Runtime error <code> at <operation> <file name>." and that code
// (runtimeError, which throws the run's end: platform/run_end.h). Callers
// never see an error result; they name the operation so that the report
// says where it happened.

#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exit_codes.h"
#include "platform/run_end.h"

namespace trasbas {

// Size of one record of a block file: every database file is read and
// written in records of this size.
inline constexpr int kFileRecordSize = 512;

// The commit step of a platform that says no other (Platform::commitBytes).
inline constexpr int64_t kCommitBytes = int64_t{8} * 1024 * 1024;

// Size of the text screen image: 25 rows of 80 cells, character then attribute.
inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenBytes = kScreenRows * kScreenColumns * 2;

// The most of a text file that readTextFile returns, and one byte more, by
// which the caller tells a text cut at the bound from one that ended there.
inline constexpr size_t kTextFileLimit = size_t{64} * 1024;

// Handle of an open file. Valid from its opening or making to closeFile.
using FileId = int;

enum class FileAccess { kReadOnly, kReadWrite };

// An advisory lock on a whole file: runs that only read a database share
// it; a run that writes one holds it alone.
enum class FileLock { kShared, kExclusive };

// What a request for a lock found: the lock taken, the file held by another
// run, or no file under the name.
enum class LockOutcome { kTaken, kInUse, kNoFile };

// What follows a file's name when a run is refused because another run
// holds that file, or put another file under its name meanwhile.
inline constexpr const char* kInUseReason = ": another run is using this file; nothing was changed";

// What makes two names the same file once links and case are resolved.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // ---- Block files. A file is a sequence of 512-byte records numbered from
  // 0; each open file has a current record number, which reads and writes
  // advance by one. A backslash in a name separates directories.

  // Opens an existing file. The exact name is tried first, then the unique
  // case-insensitive match of its last component in its directory.
  virtual FileId openFile(const std::string& name, FileAccess access,
                          std::string_view operation) = 0;
  // Whether the file exists and can be opened for reading and writing, so a
  // read-only file answers false like a missing one. Never fails and leaves
  // nothing open.
  // Makes a new, empty file that is to take the place of the file the name
  // resolves to (as openFile finds it), under a name of its own in the
  // same directory: the name and the old file stay as they are until
  // replaceFiles. The new file takes the old file's rights: its mode, group,
  // owner where the program may give it, ACLs and extended attributes;
  // without an old file, those a file made under the name would get. It is
  // open for reading and writing, and its exclusive lock (lockFile) is
  // taken. A replacement that the program ends without giving its name is
  // removed.
  virtual FileId createReplacement(const std::string& name, std::string_view operation) = 0;
  // Gives each replacement the name it was made for, all or nothing: each
  // is flushed to stable storage first, then each old file gives way, and a
  // failure on the way puts back those already replaced. A name under which
  // another file lies now than when its replacement was made refuses the
  // run (kExitInUse) before anything is replaced. The files stay open under
  // their names.
  virtual void replaceFiles(const std::vector<FileId>& files, std::string_view operation) = 0;
  virtual bool canOpenReadWrite(const std::string& name) = 0;
  // Closes the file; a file that was written is flushed to stable storage first.
  virtual void closeFile(FileId file, std::string_view operation) = 0;
  // Lets go of the file without a flush and without a report: the space
  // reserved ahead is cut off, the rest stays as the kernel holds it. The
  // way out of a run that a run-time error or a stop ended.
  virtual void abandonFile(FileId file) noexcept = 0;
  // Size in records; a last record shorter than 512 bytes counts as one.
  virtual int32_t fileRecords(FileId file, std::string_view operation) = 0;
  // Size in bytes, so that a reader can tell the zeros that pad a short last
  // record from bytes that are really there.
  virtual int64_t fileBytes(FileId file, std::string_view operation) {
    return static_cast<int64_t>(fileRecords(file, operation)) * kFileRecordSize;
  }
  virtual int32_t filePosition(FileId file) = 0;
  virtual void seekFile(FileId file, int32_t record, std::string_view operation) = 0;
  // Reads the record at the current position and advances. A last record
  // shorter than 512 bytes reads as if padded with zeros; a record that is not
  // there at all is run-time error 100.
  virtual void readFileRecord(FileId file, uint8_t* record, std::string_view operation) = 0;
  // The bytes of records of a file opened for reading where the platform
  // holds them, for a reader that takes them without a copy: the record at
  // the current position and those after it that lie with it in one piece
  // (at least the one; whole records), and the position moves past them
  // all. A last record shorter than 512 bytes shows as if padded with
  // zeros; a record that is not there at all is run-time error 100, as for
  // readFileRecord. The bytes stay valid until the next showFileRecords or
  // readFileRecord on the file, or its closing. They are read where the
  // file's pages are: a cut of the file by another program, or a page the
  // system cannot give, may show as zeros after the call has returned,
  // which checkShownRecords tells.
  virtual std::span<const uint8_t> showFileRecords(FileId file, std::string_view operation) = 0;
  // Ends the run, as readFileRecord would have ended it, when the bytes of
  // the file's first `records` records that a reader took from
  // showFileRecords may not be the file's: run-time error 100 and the line
  // that says so when the file now ends before them, or the error of a page
  // the system could not give. Otherwise does nothing, as a rule without a
  // system call. A reader calls it after it took the bytes and before it
  // acts on them.
  virtual void checkShownRecords(FileId file, int32_t records, std::string_view operation) = 0;
  // Writes all 512 bytes at the current position and advances; a write that
  // cannot be completed is run-time error 101.
  virtual void writeFileRecord(FileId file, const uint8_t* record, std::string_view operation) = 0;
  // Lets a file open for reading and writing grow ahead of its records: the
  // platform may extend it with zero records, their disk space reserved, so
  // that writes at its end never meet a full disk, and cuts them off again
  // when the file is closed or the program ends. A program killed meanwhile
  // may leave them. fileRecords counts only the records the file had or was
  // given.
  virtual void growAhead(FileId file, std::string_view operation) {
    static_cast<void>(file);
    static_cast<void>(operation);
  }
  // ---- Making what was written durable. A flush hands everything written
  // to a file so far to stable storage (as fdatasync does); it may run beside
  // the program, which asks later whether it has completed. A flush that
  // fails ends the program with the run-time error of a failed write when
  // the program asks after it: the system reports such an error to one
  // flush only, so the file's content is not known to be on the disk.
  //
  // Begins a flush of the file; one still under way is waited for first.
  virtual void startFlush(FileId file, std::string_view operation) {
    static_cast<void>(file);
    static_cast<void>(operation);
  }
  // Whether the flush begun last on the file has completed (true when none
  // was begun); with `wait`, waits until it has.
  virtual bool flushCompleted(FileId file, bool wait, std::string_view operation) {
    static_cast<void>(file);
    static_cast<void>(wait);
    static_cast<void>(operation);
    return true;
  }
  // Flushes the file and waits for it, as startFlush and flushCompleted.
  virtual void flushFile(FileId file, std::string_view operation) {
    startFlush(file, operation);
    flushCompleted(file, true, operation);
  }
  // Makes a file that the program created, and its name in its folder,
  // durable: the file flushed with its size and the folder that holds it
  // flushed too, so that a power cut cannot lose the file itself.
  virtual void flushNewFile(FileId file, std::string_view operation) { flushFile(file, operation); }
  // Makes a file that grows ahead keep the size it has now, whoever gave it
  // that size: nothing reserved ahead is cut off when it is closed or let
  // go, or at the end of the program, since another program may have
  // written there.
  virtual void keepFileSize(FileId file) { static_cast<void>(file); }
  // The bytes a writer writes between two commits (engine/commit.h): as
  // many as the disk takes in about the time a flush costs, so that
  // flushing beside the writes keeps up with them.
  virtual int64_t commitBytes() const { return kCommitBytes; }
  // Cuts a file open for reading and writing to its first `records`
  // records; a file that is not longer stays as it is.
  virtual void cutFile(FileId file, int32_t records, std::string_view operation) = 0;
  // The bytes of a record of a file open for reading and writing as the file
  // holds them at this moment, another program's writes included, without a
  // system call where the platform keeps the record mapped; nullptr where
  // it cannot show them so (the caller reads the record instead).
  virtual const uint8_t* watchRecord(FileId file, int32_t record) {
    static_cast<void>(file);
    static_cast<void>(record);
    return nullptr;
  }
  // Device and inode of the file that the name resolves to (as openFile would
  // find it), or nothing when there is no such file.
  virtual std::optional<FileIdentity> fileIdentity(const std::string& name) = 0;
  // Takes the lock on the file that the name resolves to (as openFile would
  // find it) and holds it until the program ends or releaseLocks. kInUse
  // when another run holds a lock that conflicts, or replaced the file under
  // the name while the lock was asked for; kNoFile when the name resolves to
  // no file; kTaken when the lock is taken, and also when the file cannot be
  // opened or the file system keeps no locks (what follows then reports the
  // file or runs unlocked).
  virtual LockOutcome lockFile(const std::string& name, FileLock lock) = 0;
  // Takes the exclusive lock as lockFile does on the file that the name
  // resolves to, first making an empty file under the name when there is
  // none; an existing file is left as it is. So the name that
  // a replacement takes afterwards (replaceFiles) is one this run holds,
  // never one that another run has just created and is writing. An empty
  // file made here that no replacement took the place of is removed when
  // the program ends.
  virtual bool lockNewFile(const std::string& name) = 0;
  // Lets go of every lock taken, once the run has closed its databases and
  // writes nothing more.
  virtual void releaseLocks() {}
  // When the name resolves to an existing file that is not a regular file (a
  // directory, a FIFO, a device), ends the program with run-time error 5 and
  // a line that says what it is; otherwise does nothing.
  virtual void refuseSpecialFile(const std::string& name, std::string_view operation) = 0;
  // Whether the name holds an old file that a replacement would take the
  // place of (a symbolic link counts, even one that leads nowhere). When the file it
  // leads to could not be replaced by a new one (a read-only file, or one
  // that cannot be opened for writing: immutable, on a read-only file
  // system), or the name could not be given to another file (in a directory
  // with the sticky bit, a file of another owner's), ends the program with
  // the run-time error that making a file over it would meet. Changes
  // nothing.
  virtual bool checkReplaceable(const std::string& name, std::string_view operation) = 0;
  // The content of a text file up to kTextFileLimit + 1 bytes, or nothing
  // when it cannot be opened for reading; a read that fails after the
  // opening is a run-time error at the named operation. Neither the opening
  // nor the reads wait for a FIFO's writer.
  virtual std::optional<std::string> readTextFile(const std::string& name,
                                                  std::string_view operation) = 0;
  // Creates a file of lines under the exact name (a backslash separates
  // directories; no case is folded), or empties the existing file of that
  // name, and opens it for appendToFile. A name that holds a directory, a
  // FIFO or a device, a read-only file and a file that cannot be made end
  // the program with the run-time error that meets.
  virtual FileId createLineFile(const std::string& name, std::string_view operation) = 0;
  // Writes the bytes at the end of a file that createLineFile made, by one
  // write: they are in the file as the kernel holds it when the call
  // returns. A write that cannot be completed takes back what it wrote of
  // the bytes and is a run-time error.
  virtual void appendToFile(FileId file, std::string_view bytes, std::string_view operation) = 0;
  // The name of the file that the name resolves to (as openFile would find
  // it), in the spelling the file has: the name as given but for the letter
  // case of its last component; the name itself when there is no file.
  virtual std::string foundFileName(const std::string& name) { return name; }

  // ---- Console.

  // Line output at the cursor; "\n" ends a line. Also one of the places
  // where a pending break (Ctrl-C) is noticed: it writes "^C" and a line end
  // and ends the run with kBreakExitCode (RunEnd::stopped).
  virtual void consoleWrite(std::string_view bytes) = 0;
  // The bytes and a line end, as consoleWrite of each.
  virtual void consoleWriteLine(std::string_view bytes) {
    consoleWrite(bytes);
    consoleWrite("\n");
  }
  // One line on the error stream (run-time errors and warnings).
  virtual void errorLine(std::string_view line) = 0;
  // Cursor position, 1-based.
  virtual int cursorRow() = 0;
  virtual int cursorColumn() = 0;
  // Moves the cursor; a position outside the 80 x 25 screen is ignored.
  virtual void moveCursor(int row, int column) = 0;

  // ---- Keyboard. An extended key reads as code 0, then its scan code. Both
  // calls notice a pending break as consoleWrite does.
  virtual bool keyPressed() = 0;
  virtual uint8_t readKey() = 0;
  // Ends the run when the system asked it to stop (a signal), as a break
  // does; keyPressed and readKey notice that too. For a run that reads no
  // key, once per record.
  virtual void noticeStop() {}

  // ---- Text screen.

  // The video screen image, kScreenBytes bytes, row-major, character then
  // attribute for each cell.
  virtual uint8_t* videoMemory() = 0;
  // Tells the platform that the image changed, so a display can show it.
  virtual void videoChanged() = 0;
  // The BIOS video mode byte: 7 for a monochrome adapter, 3 for colour text.
  virtual uint8_t videoModeByte() = 0;
  // Cursor shape: start scan line in the high byte, end line in the low byte;
  // bit 5 of the start line hides the cursor.
  virtual void setCursorShape(uint16_t startAndEnd) = 0;

  // ---- Speaker and time.
  virtual void toneOn(unsigned hertz) = 0;
  virtual void toneOff() = 0;
  virtual void delayMilliseconds(unsigned milliseconds) = 0;

  // ---- The environment.

  // The value of an environment variable, or nothing when it is not set.
  virtual std::optional<std::string> environmentValue(const std::string& name) = 0;
  // The character set of the text typed on the terminal, as iconv names it:
  // that of the locale that LC_ALL, LC_CTYPE or LANG names.
  virtual std::string localeCharset() = 0;

  // ---- End of the program, with its exit code: the console is finished
  // and the terminal given back, then the lines of the end note are written
  // on the error stream (as errorLine), below everything else.
  [[noreturn]] virtual void exitProgram(int code, std::span<const std::string> note) = 0;
};

// The directory separators of the names the program is given: the
// backslash of the databases' own names, which the platform takes as the
// host's slash, and that slash.
inline constexpr char kBackslash = '\\';
inline constexpr std::string_view kDirectorySeparators = "/\\";

// What follows a name's last directory separator: its last component.
inline std::string_view lastComponent(std::string_view name) {
  const size_t separator = name.find_last_of(kDirectorySeparators);
  return separator == std::string_view::npos ? name : name.substr(separator + 1);
}

// The bytes as they can be shown on a terminal: each control character (the
// bytes 0 to 31 and 127, and the characters U+0080 to U+009F in UTF-8 or as
// single bytes outside a UTF-8 sequence) becomes "\x" and two lower-case hex
// digits, so ESC is "\x1b" and U+009B "\xc2\x9b"; every other byte, a
// backslash too, stays.
std::string shownText(std::string_view bytes);
// How shownText takes each of the bytes: kept, escaped as a control
// character, or kept though it belongs to no whole UTF-8 sequence (a byte of
// another character set, which a terminal in UTF-8 shows as a replacement
// character).
enum class ShownByte : uint8_t { kKept, kControl, kForeign };
std::vector<ShownByte> shownBytes(std::string_view bytes);

// Installs the platform that the free procedures use; returns the previous one.
// The caller keeps ownership.
Platform* installPlatform(Platform* platform);
Platform& currentPlatform();

// Free procedures, forwarding to the installed platform.
inline FileId openFile(const std::string& name, FileAccess access, std::string_view operation) {
  return currentPlatform().openFile(name, access, operation);
}
inline FileId createReplacement(const std::string& name, std::string_view operation) {
  return currentPlatform().createReplacement(name, operation);
}
inline void replaceFiles(const std::vector<FileId>& files, std::string_view operation) {
  currentPlatform().replaceFiles(files, operation);
}
inline bool canOpenReadWrite(const std::string& name) {
  return currentPlatform().canOpenReadWrite(name);
}
inline void closeFile(FileId file, std::string_view operation) {
  currentPlatform().closeFile(file, operation);
}
inline void abandonFile(FileId file) noexcept { currentPlatform().abandonFile(file); }
inline int32_t fileRecords(FileId file, std::string_view operation) {
  return currentPlatform().fileRecords(file, operation);
}
inline int64_t fileBytes(FileId file, std::string_view operation) {
  return currentPlatform().fileBytes(file, operation);
}
inline int32_t filePosition(FileId file) { return currentPlatform().filePosition(file); }
inline void seekFile(FileId file, int32_t record, std::string_view operation) {
  currentPlatform().seekFile(file, record, operation);
}
inline void readFileRecord(FileId file, uint8_t* record, std::string_view operation) {
  currentPlatform().readFileRecord(file, record, operation);
}
inline std::span<const uint8_t> showFileRecords(FileId file, std::string_view operation) {
  return currentPlatform().showFileRecords(file, operation);
}
inline void checkShownRecords(FileId file, int32_t records, std::string_view operation) {
  currentPlatform().checkShownRecords(file, records, operation);
}
inline void writeFileRecord(FileId file, const uint8_t* record, std::string_view operation) {
  currentPlatform().writeFileRecord(file, record, operation);
}
inline void growAhead(FileId file, std::string_view operation) {
  currentPlatform().growAhead(file, operation);
}
inline void startFlush(FileId file, std::string_view operation) {
  currentPlatform().startFlush(file, operation);
}
inline bool flushCompleted(FileId file, bool wait, std::string_view operation) {
  return currentPlatform().flushCompleted(file, wait, operation);
}
inline void flushFile(FileId file, std::string_view operation) {
  currentPlatform().flushFile(file, operation);
}
inline void flushNewFile(FileId file, std::string_view operation) {
  currentPlatform().flushNewFile(file, operation);
}
inline int64_t commitBytes() { return currentPlatform().commitBytes(); }
inline void keepFileSize(FileId file) { currentPlatform().keepFileSize(file); }
inline void cutFile(FileId file, int32_t records, std::string_view operation) {
  currentPlatform().cutFile(file, records, operation);
}
inline const uint8_t* watchRecord(FileId file, int32_t record) {
  return currentPlatform().watchRecord(file, record);
}
inline std::optional<FileIdentity> fileIdentity(const std::string& name) {
  return currentPlatform().fileIdentity(name);
}
inline LockOutcome lockFile(const std::string& name, FileLock lock) {
  return currentPlatform().lockFile(name, lock);
}
inline bool lockNewFile(const std::string& name) { return currentPlatform().lockNewFile(name); }
inline void releaseLocks() { currentPlatform().releaseLocks(); }
inline void refuseSpecialFile(const std::string& name, std::string_view operation) {
  currentPlatform().refuseSpecialFile(name, operation);
}
inline bool checkReplaceable(const std::string& name, std::string_view operation) {
  return currentPlatform().checkReplaceable(name, operation);
}
inline std::optional<std::string> readTextFile(const std::string& name,
                                               std::string_view operation) {
  return currentPlatform().readTextFile(name, operation);
}
inline std::string foundFileName(const std::string& name) {
  return currentPlatform().foundFileName(name);
}
inline FileId createLineFile(const std::string& name, std::string_view operation) {
  return currentPlatform().createLineFile(name, operation);
}
inline void appendToFile(FileId file, std::string_view bytes, std::string_view operation) {
  currentPlatform().appendToFile(file, bytes, operation);
}
inline void consoleWrite(std::string_view bytes) { currentPlatform().consoleWrite(bytes); }
inline void consoleWriteLine(std::string_view bytes) { currentPlatform().consoleWriteLine(bytes); }
// Every line for the error stream goes through here, shown as by
// shownText: a file name or a word of the command line that holds control
// characters can neither move the cursor nor colour the terminal.
inline void errorLine(std::string_view line) { currentPlatform().errorLine(shownText(line)); }
inline int cursorRow() { return currentPlatform().cursorRow(); }
inline int cursorColumn() { return currentPlatform().cursorColumn(); }
inline void moveCursor(int row, int column) { currentPlatform().moveCursor(row, column); }
inline bool keyPressed() { return currentPlatform().keyPressed(); }
inline void noticeStop() { currentPlatform().noticeStop(); }
inline uint8_t readKey() { return currentPlatform().readKey(); }
inline uint8_t* videoMemory() { return currentPlatform().videoMemory(); }
inline void videoChanged() { currentPlatform().videoChanged(); }
inline uint8_t videoModeByte() { return currentPlatform().videoModeByte(); }
inline void setCursorShape(uint16_t startAndEnd) { currentPlatform().setCursorShape(startAndEnd); }
inline void toneOn(unsigned hertz) { currentPlatform().toneOn(hertz); }
inline void toneOff() { currentPlatform().toneOff(); }
inline void delayMilliseconds(unsigned milliseconds) {
  currentPlatform().delayMilliseconds(milliseconds);
}
inline std::optional<std::string> environmentValue(const std::string& name) {
  return currentPlatform().environmentValue(name);
}
inline std::string localeCharset() { return currentPlatform().localeCharset(); }
// Ends the program: exitProgram of the installed platform. Called once, by
// endProgram (run_end.h).
[[noreturn]] inline void exitProgram(ExitCode code, std::span<const std::string> note = {}) {
  currentPlatform().exitProgram(code, note);
  std::abort();  // exitProgram never returns
}

// Ends the run with "Runtime error <code> at <place>." on the error stream
// and the code as exit code (RunEnd::failed).
[[noreturn]] void runtimeError(ExitCode code, std::string_view place);
// The same report, followed by the line "trasbas: <detail>", which says in
// the system's or the format's words what went wrong.
[[noreturn]] void runtimeError(ExitCode code, std::string_view place, std::string_view detail);

// One line "trasbas: <text>" on the error stream: a warning (a record left
// out), a refusal's reason or what a run-time error report adds. The one
// place where the program's name prefixes a line.
void warning(std::string_view text);
// The line that warning writes: "trasbas: <text>".
std::string warningLine(std::string_view text);

}  // namespace trasbas
