// The console half of the Linux platform: line output and the cursor, the
// keyboard, the text screen image, the speaker and pauses, and the end of the
// program. How each is done on a terminal and off one: posix_console.cpp.

#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/key_parser.h"
#include "platform/platform.h"
#include "platform/screen_cells.h"
#include "platform/terminal_charset.h"
#include "platform/terminal_cursor.h"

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
  void consoleWriteLine(std::string_view bytes);
  void errorLine(std::string_view line);
  int cursorRow();
  int cursorColumn();
  void moveCursor(int row, int column);
  bool keyPressed();
  uint8_t readKey();
  void noticeStop();
  uint8_t* videoMemory();
  void videoChanged();
  static uint8_t videoModeByte();
  void setCursorShape(uint16_t startAndEnd);
  static void toneOn(unsigned hertz);
  static void toneOff();
  void delayMilliseconds(unsigned milliseconds);
  [[noreturn]] void exitProgram(int code, std::span<const std::string> note);

 private:
  // Draws the screen image's last changes, leaves the cursor below what the
  // program wrote, flushes standard output and gives the terminal back,
  // once; output that does not arrive ends the run (a run-time error).
  void finishConsole();
  void consoleFailed(int error);
  void setUpConsole();
  void askCursorPosition();
  void writeOut(std::string_view bytes, bool endsLine = false);
  // Follows the cursor through bytes written to the terminal.
  void followOutput(std::string_view bytes);
  // consoleWrite, with a line end after the bytes when endsLine.
  void writeAtCursor(std::string_view bytes, bool endsLine);
  // Writes the buffered line output out when it has waited long enough.
  void flushWhenDue();
  void showVideo();
  void checkBreak();
  bool readInput(int timeoutMilliseconds);
  // True when bytes were read.
  bool pumpKeys(bool wait);

  ScreenCells video_;
  ScreenCells shown_;  // what the terminal shows of the image
  bool videoDrawn_ = false;
  bool videoDirty_ = false;
  bool consoleFinished_ = false;
  bool consoleBroken_ = false;
  bool stopping_ = false;  // a stop by the system has ended the run
  bool stdinTerminal_ = false;
  bool stdoutTerminal_ = false;
  bool stderrTerminal_ = false;
  // Standard output is a terminal that takes escape sequences: cursor
  // requests and moves, colours, the drawn screen.
  bool escapes_ = false;
  // The screen is drawn in colours (NO_COLOR is unset or empty).
  bool colours_ = true;
  TerminalCharset charset_;
  // No key can come any more: standard input is no terminal, so it is
  // never read, or the terminal hung up.
  bool inputEnded_ = false;
  bool inputComing_ = true;     // the last look at standard input found bytes
  int64_t lastPoll_ = 0;        // coarse milliseconds of the last look
  bool outputWaiting_ = false;  // line output in the buffer, not yet written
  int64_t lastFlush_ = 0;       // coarse milliseconds of the last timed flush
  KeyParser keys_;
  // The terminal cursor as the output has moved it; known only when the
  // terminal answered the position request at start.
  TerminalCursor cursor_;
};

}  // namespace trasbas
