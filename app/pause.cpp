#include "app/pause.h"

#include "app/command_line.h"
#include "engine/database.h"
#include "platform/platform.h"
#include "platform/text_ops.h"
#include "screen/screen.h"

namespace trasbas {

uint8_t noteStartRow() { return static_cast<uint8_t>(cursorRow()); }

PauseAnswer pauseCheck(int32_t nextInputMfn, int32_t reportEvery, Database* output) {
  // With VER=-20 the keyboard is not even looked at: typed keys neither
  // pause the run nor are read (the terminal drops them at the end). A
  // stop by the system is looked for all the same.
  if (reportEvery == kReportWithoutPause) {
    noticeStop();
    return PauseAnswer::kGoOn;
  }
  if (!keyPressed()) return PauseAnswer::kGoOn;
  // The key that paused the run. For a cursor or function key this is its
  // code 0, and its scan code becomes the answer without a wait (Up, 72, is
  // the code of "H").
  readKey();
  // What the run wrote is on the disk while it waits, whatever comes next.
  if (output != nullptr) output->commit(true);
  consoleWriteLine("");
  consoleWrite((Text("MFN: ") + numberToText(nextInputMfn) + "   Continua... <s,n> ").view());
  const Text answer = upperCase(Text::ofChar(static_cast<char>(readKey())));
  switch (answer.atPosition(1)) {
    case 'H':
      return PauseAnswer::kCredits;
    case 'N':
    case 'X':
      return PauseAnswer::kStop;
    default:
      // No line end: the next output continues on the prompt's line.
      return PauseAnswer::kGoOn;
  }
}

void placeFinalCursor(uint8_t startRow) { placeCursor(startRow, 1); }

}  // namespace trasbas
