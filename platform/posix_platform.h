// The platform on Linux: the file half (posix_files.h) and the console half
// (posix_console.h) together behind the Platform interface.

#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/posix_console.h"
#include "platform/posix_files.h"
#include "platform/terminal_charset.h"

namespace trasbas {

// Routes the program's file and console requests to the two halves, which hold the state: files_
// keeps the open files and locks, console_ serves screen, keyboard, sound and the program's exit.
// Calls pass through with their arguments unchanged, and only the environment and locale queries
// are answered without either half. A FileId given by openFile, createReplacement or
// createLineFile has meaning only to the files_ that issued it. Since PosixFiles cannot be copied,
// neither can this class, so one object must serve for as long as its ids and locks are in use.
class PosixPlatform : public Platform {
 public:
  FileId openFile(const std::string& name, FileAccess access, std::string_view operation) override {
    return files_.openFile(name, access, operation);
  }
  // The id can be written like that of another file, but the data stays under a temporary path
  // until replaceFiles is called with it.
  FileId createReplacement(const std::string& name, std::string_view operation) override {
    return files_.createReplacement(name, operation);
  }
  // Replacements that belong together go in one call: the names are checked for a changed file,
  // and those already exchanged can be put back, last first, only within the list given here.
  void replaceFiles(const std::vector<FileId>& files, std::string_view operation) override {
    files_.replaceFiles(files, operation);
  }
  // Static in PosixFiles, like the other queries by name that are called through the class: it
  // uses no open file or lock of this object.
  bool canOpenReadWrite(const std::string& name) override {
    return PosixFiles::canOpenReadWrite(name);
  }
  void closeFile(FileId file, std::string_view operation) override {
    files_.closeFile(file, operation);
  }
  // Must stay noexcept down to the file half, so that it can be called while an exception unwinds;
  // one escaping here would end the process.
  void abandonFile(FileId file) noexcept override { files_.abandonFile(file); }
  int32_t fileRecords(FileId file, std::string_view operation) override {
    return files_.fileRecords(file, operation);
  }
  int64_t fileBytes(FileId file, std::string_view operation) override {
    return files_.fileBytes(file, operation);
  }
  int32_t filePosition(FileId file) override { return files_.filePosition(file); }
  void seekFile(FileId file, int32_t record, std::string_view operation) override {
    files_.seekFile(file, record, operation);
  }
  void readFileRecord(FileId file, uint8_t* record, std::string_view operation) override {
    files_.readFileRecord(file, record, operation);
  }
  // The span owns nothing: it points into bytes that the open file holds, so it must not be used
  // after that file is closed.
  std::span<const uint8_t> showFileRecords(FileId file, std::string_view operation) override {
    return files_.showFileRecords(file, operation);
  }
  void checkShownRecords(FileId file, int32_t records, std::string_view operation) override {
    files_.checkShownRecords(file, records, operation);
  }
  void writeFileRecord(FileId file, const uint8_t* record, std::string_view operation) override {
    files_.writeFileRecord(file, record, operation);
  }
  void growAhead(FileId file, std::string_view operation) override {
    files_.growAhead(file, operation);
  }
  void startFlush(FileId file, std::string_view operation) override {
    files_.startFlush(file, operation);
  }
  bool flushCompleted(FileId file, bool wait, std::string_view operation) override {
    return files_.flushCompleted(file, wait, operation);
  }
  void flushNewFile(FileId file, std::string_view operation) override {
    files_.flushNewFile(file, operation);
  }
  void keepFileSize(FileId file) override { files_.keepFileSize(file); }
  void cutFile(FileId file, int32_t records, std::string_view operation) override {
    files_.cutFile(file, records, operation);
  }
  const uint8_t* watchRecord(FileId file, int32_t record) override {
    return files_.watchRecord(file, record);
  }
  std::optional<FileIdentity> fileIdentity(const std::string& name) override {
    return PosixFiles::fileIdentity(name);
  }
  // The lock sits on a descriptor of its own, apart from any FileId, so closeFile does not drop
  // it; releaseLocks does.
  LockOutcome lockFile(const std::string& name, FileLock lock) override {
    return files_.lockFile(name, lock);
  }
  bool lockNewFile(const std::string& name) override { return files_.lockNewFile(name); }
  void releaseLocks() override { files_.releaseLocks(); }
  void refuseSpecialFile(const std::string& name, std::string_view operation) override {
    PosixFiles::refuseSpecialFile(name, operation);
  }
  bool checkReplaceable(const std::string& name, std::string_view operation) override {
    return PosixFiles::checkReplaceable(name, operation);
  }
  std::optional<std::string> readTextFile(const std::string& name,
                                          std::string_view operation) override {
    return PosixFiles::readTextFile(name, operation);
  }
  FileId createLineFile(const std::string& name, std::string_view operation) override {
    return files_.createLineFile(name, operation);
  }
  void appendToFile(FileId file, std::string_view bytes, std::string_view operation) override {
    files_.appendToFile(file, bytes, operation);
  }
  std::string foundFileName(const std::string& name) override {
    return PosixFiles::foundFileName(name);
  }

  void consoleWrite(std::string_view bytes) override { console_.consoleWrite(bytes); }
  void consoleWriteLine(std::string_view bytes) override { console_.consoleWriteLine(bytes); }
  void errorLine(std::string_view line) override { console_.errorLine(line); }
  int cursorRow() override { return console_.cursorRow(); }
  int cursorColumn() override { return console_.cursorColumn(); }
  void moveCursor(int row, int column) override { console_.moveCursor(row, column); }
  bool keyPressed() override { return console_.keyPressed(); }
  void noticeStop() override { console_.noticeStop(); }
  uint8_t readKey() override { return console_.readKey(); }
  uint8_t* videoMemory() override { return console_.videoMemory(); }
  void videoChanged() override { console_.videoChanged(); }
  uint8_t videoModeByte() override { return PosixConsole::videoModeByte(); }
  void setCursorShape(uint16_t startAndEnd) override { console_.setCursorShape(startAndEnd); }
  void toneOn(unsigned hertz) override { PosixConsole::toneOn(hertz); }
  void toneOff() override { PosixConsole::toneOff(); }
  void delayMilliseconds(unsigned milliseconds) override {
    console_.delayMilliseconds(milliseconds);
  }
  // Unset and empty differ: with X unset the result is nullopt, with X set to nothing it is an
  // empty string. The value is copied because a later change of the environment may invalidate
  // getenv's pointer.
  std::optional<std::string> environmentValue(const std::string& name) override {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }
  // The order is the POSIX precedence, LC_ALL over LC_CTYPE over LANG, so it must be kept. An
  // unset variable is passed as a null pointer.
  std::string localeCharset() override {
    return TerminalCharset::codesetOfLocale(
        {std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG")});
  }
  // Does not return, so callers need no code after it; the note goes to the console half along
  // with the exit code.
  [[noreturn]] void exitProgram(int code, std::span<const std::string> note) override {
    console_.exitProgram(code, note);
  }

 private:
  // Files first: each half's set-up runs in this order.
  PosixFiles files_;
  // Destroyed before files_, as members go in reverse order of declaration.
  PosixConsole console_;
};

}  // namespace trasbas
