// The command that goes on from where a stopped run stopped: the same
// paths as given, "ANX", "INI=" with the next input MFN, and the run's other
// options, each word written as a shell reads it back.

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

// A word as the shell reads it back: as it is when it holds only bytes that
// the shell takes literally, else in single quotes, or as $'...' with \xHH
// escapes when it holds a control character (which a terminal would act
// on).
std::string shellWord(const std::string& word);

// The command that goes on from where the run stops: the same paths as
// given, "ANX", "INI=" (given by the caller) and the run's other options as
// given, "INI=" in place of any given. The command line takes four words
// after the mode word; when the run's other options leave no room for
// "INI=", "VER=" goes, which changes nothing that is copied.
GoOnCommand goOnCommand(const RunSettings& settings);

}  // namespace trasbas
