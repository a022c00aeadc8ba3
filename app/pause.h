// The operator's pause: a key pressed during the copy run stops it before the
// next input MFN with the prompt "MFN: <n>   Continua... <s,n> ", and the
// answer goes on, stops the run, or shows the credits screen. Also the row on
// which the program was started, where the run's final "OK" is written.

#pragma once

#include <cstdint>

namespace trasbas {

// The console cursor's row (1 = top) when the program was started, which
// the run keeps; the first thing the main block asks.
uint8_t noteStartRow();

// The pause check, once per input MFN, after the run has moved on to
// nextInputMfn. Nothing happens when no key is waiting or reportEvery is
// -20 (keys then stay unread). Otherwise the waiting key is read and
// discarded, what the open databases wrote committed (commitAllDatabases),
// the prompt written on a new line, and one more key read as the
// answer: "H" closes every database and shows the credits screen, which ends
// the program; "N" and "X" return true (stop the run); any other key returns
// false. Answers are taken in either case.
bool pauseCheck(int32_t nextInputMfn, int32_t reportEvery);

// Puts the console cursor at column 1 of the start row, where "OK" is
// written.
void placeFinalCursor(uint8_t startRow);

}  // namespace trasbas
