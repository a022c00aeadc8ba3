// The operator's pause: a key pressed during the copy run stops it before the
// next input MFN with the prompt "MFN: <n>   Continua... <s,n> ", and the
// answer goes on, stops the run, or shows the credits screen. Also the row on
// which the program was started, where the run's final "OK" is written.

#pragma once

#include <cstdint>

namespace trasbas {

class Database;

// The console cursor's row (1 = top) when the program was started, which
// the run keeps; the first thing the main block asks.
uint8_t noteStartRow();

// What the operator answered at the pause, or kGoOn when the run did not
// pause.
enum class PauseAnswer {
  kGoOn,     // any other key: the run goes on
  kStop,     // "N" or "X": the run stops, as at the end of its range
  kCredits,  // "H": the run ends with the credits screen
};

// The pause check, once per input MFN, after the run has moved on to
// nextInputMfn. Nothing happens when no key is waiting or reportEvery is
// -20 (keys then stay unread). Otherwise the waiting key is read and
// discarded, what the run's output wrote committed (Database::commit), the
// prompt written on a new line, and one more key read as the answer. Answers
// are taken in either case.
PauseAnswer pauseCheck(int32_t nextInputMfn, int32_t reportEvery, Database* output);

// Puts the console cursor at column 1 of the start row, where "OK" is
// written.
void placeFinalCursor(uint8_t startRow);

}  // namespace trasbas
