// The command that goes on from where a stopped run stopped: the program as
// it was run, the same paths as given, "ANX", "INI=" with the next input
// MFN, and the run's other options. Pasted into bash or run by any POSIX
// shell (dash, sh -c), it gives the program exactly the bytes of every word,
// whatever they hold, and it writes no byte that a terminal would act on:
// those bytes reach the shell as octal escapes of printf.

#pragma once

#include <string>
#include <string_view>

#include "app/command_line.h"

namespace trasbas {

// The command around the next MFN: "trasbas IN OUT ANX INI=" and the run's
// other options.
struct GoOnCommand {
  std::string head;
  std::string tail;
};

// A word as a POSIX shell reads it back: as it is when it holds only bytes
// that the shell takes literally; else in single quotes; or, when it holds
// a control character (which a terminal acts on) or a byte of no whole UTF-8
// sequence (which a terminal in UTF-8 shows as a replacement character, so
// that a copy of the command would lose it), as "$(printf '...')" with every
// such byte written as a backslash and three octal digits. A command substitution loses the line
// ends it ends with, so that last form cannot carry a word that ends with a line end: see
// goOnCommand.
std::string shellWord(const std::string& word);

// The command that goes on from where the run stops, named by `program`
// (the program's name as it was run, argv[0]) when that is a path, else
// "trasbas". The dash options the run went by follow "ANX". The options are
// the run's as given, but "INI=", which the
// command gives anew, and but an option that a later one of the same keyword
// overrides. The command line takes four words after the mode word: when
// they would be more, "VER=" goes, which changes nothing that is copied,
// and then a quoted option of several words becomes one word. When a word
// ends with a line end, the whole command is given to eval as the text that
// printf makes of it.
GoOnCommand goOnCommand(const RunSettings& settings, std::string_view program);

}  // namespace trasbas
