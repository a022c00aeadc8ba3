// The console half of the Linux platform: line output and the cursor, the
// keyboard, the text screen image, the speaker and pauses, and the end of the
// program. How each is done on a terminal and off one: posix_console.cpp.

#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/key_parser.h"
#include "platform/platform.h"

namespace trasbas {

// Each member does what the Platform member of the same name promises.
// Constructing it takes over the terminal; it is given back when the object
// goes or the program ends.
class PosixConsole {
 public:
  PosixConsole();
  ~PosixConsole();
  PosixConsole(const PosixConsole&) = delete;
  PosixConsole& operator=(const PosixConsole&) = delete;

  void consoleWrite(std::string_view bytes);
  void errorLine(std::string_view line);
  int cursorRow();
  int cursorColumn();
  void moveCursor(int row, int column);
  bool keyPressed();
  uint8_t readKey();
  uint8_t* videoMemory();
  void videoChanged();
  uint8_t videoModeByte();
  void setCursorShape(uint16_t startAndEnd);
  void toneOn(unsigned hertz);
  void toneOff();
  void delayMilliseconds(unsigned milliseconds);
  [[noreturn]] void exitProgram(int code);

 private:
  void finishConsole();
  void consoleFailed(int error);
  void setUpConsole();
  void askCursorPosition();
  void writeOut(std::string_view bytes);
  // Writes the buffered line output out when it has waited long enough.
  void flushWhenDue();
  void track(std::string_view bytes);
  void newLine();
  void showVideo();
  void checkBreak();
  bool readInput(int timeoutMilliseconds);
  // True when bytes were read.
  bool pumpKeys(bool wait);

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
  bool inputComing_ = true;     // the last look at standard input found bytes
  int64_t lastPoll_ = 0;        // coarse milliseconds of the last look
  bool outputWaiting_ = false;  // line output in the buffer, not yet written
  int64_t lastFlush_ = 0;       // coarse milliseconds of the last timed flush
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

}  // namespace trasbas
