// The platform on Linux. Files: a backslash in a name is a directory
// separator; an existing file is found by its exact name or else by the unique
// case-insensitive match of its last component, since database names are
// case-blind; records are read and written with pread/pwrite at the file's
// current record number, which is kept here, so moving it costs no system
// call. Console, keyboard, screen and speaker: see posix_console.cpp.

#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/key_parser.h"
#include "platform/platform.h"

namespace trasbas {

class PosixPlatform : public Platform {
 public:
  PosixPlatform();
  ~PosixPlatform() override;

  FileId openFile(const std::string& name, FileAccess access, std::string_view operation) override;
  FileId createFile(const std::string& name, std::string_view operation) override;
  bool canOpenReadWrite(const std::string& name) override;
  void eraseFile(const std::string& name, std::string_view operation) override;
  void closeFile(FileId file, std::string_view operation) override;
  int32_t fileRecords(FileId file, std::string_view operation) override;
  int64_t fileBytes(FileId file, std::string_view operation) override;
  int32_t filePosition(FileId file) override;
  void seekFile(FileId file, int32_t record, std::string_view operation) override;
  bool endOfFile(FileId file, std::string_view operation) override;
  void readFileRecord(FileId file, uint8_t* record, std::string_view operation) override;
  void writeFileRecord(FileId file, const uint8_t* record, std::string_view operation) override;
  std::optional<FileIdentity> fileIdentity(const std::string& name) override;
  std::optional<std::string> readTextFile(const std::string& name,
                                          std::string_view operation) override;

  void consoleWrite(std::string_view bytes) override;
  void errorLine(std::string_view line) override;
  int cursorRow() override;
  int cursorColumn() override;
  void moveCursor(int row, int column) override;
  bool keyPressed() override;
  uint8_t readKey() override;
  uint8_t* videoMemory() override;
  void videoChanged() override;
  uint8_t videoModeByte() override;
  void setCursorShape(uint16_t startAndEnd) override;
  void toneOn(unsigned hertz) override;
  void toneOff() override;
  void delayMilliseconds(unsigned milliseconds) override;
  [[noreturn]] void exitProgram(int code) override;

  // The name as the operating system takes it: backslashes become slashes.
  static std::string hostName(const std::string& name);
  // The existing file that the name denotes: the exact name, else the unique
  // case-insensitive match of its last component in its directory; empty
  // when there is none.
  static std::string resolveExisting(const std::string& name);

 private:
  struct OpenFile {
    int fd = -1;
    std::string name;      // as the program formed it, for error reports
    int64_t size = 0;      // bytes
    int32_t position = 0;  // current record number
    bool written = false;
    // A file opened only for reading is read ahead, many records per call;
    // these are the bytes last read and their place in the file.
    bool readAhead = false;
    std::vector<uint8_t> ahead;
    int64_t aheadStart = 0;
    size_t aheadBytes = 0;
    bool aheadReachedEnd = false;
  };

  OpenFile& handle(FileId file);
  void fillReadAhead(OpenFile& f, int64_t start, std::string_view operation);
  FileId adopt(int fd, const std::string& name, std::string_view operation);
  [[noreturn]] void fail(int code, std::string_view operation, const std::string& name);
  void finishConsole();
  void consoleFailed(int error);

  std::vector<OpenFile> files_;

  // Console state, kept in posix_console.cpp.
  void setUpConsole();
  void askCursorPosition();
  void writeOut(std::string_view bytes);
  void track(std::string_view bytes);
  void newLine();
  void showVideo();
  void checkBreak();
  bool readInput(int timeoutMilliseconds);
  void pumpKeys(bool wait);

  std::array<uint8_t, kScreenBytes> video_{};
  std::array<uint8_t, kScreenBytes> shown_{};  // what the terminal shows of the image
  bool videoDrawn_ = false;
  bool videoDirty_ = false;
  bool consoleFinished_ = false;
  bool consoleBroken_ = false;
  bool stdinTerminal_ = false;
  bool stdoutTerminal_ = false;
  bool stderrTerminal_ = false;
  bool inputEnded_ = false;
  KeyParser keys_;
  // The terminal cursor as the output has moved it, 1-based; a column one
  // past the width is the terminal's pending wrap. Known only when the
  // terminal answered the position request at start.
  bool positionKnown_ = false;
  int row_ = 1;
  int column_ = 1;
  int terminalRows_ = kScreenRows;
  int terminalColumns_ = kScreenColumns;
  int lowestRow_ = 0;  // lowest terminal row the program wrote into, 0 for none
  bool outputEndsLine_ = true;
};

// Maps an errno value of a failed file operation to the program's run-time
// error number.
int errorNumberFor(int error, bool writing);

}  // namespace trasbas
