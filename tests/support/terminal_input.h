// What waits on a pseudo-terminal for a reader: the keys typed on it that
// no process has read, for the tests that play the terminal to a child.

#pragma once

#include <string>

namespace trasbas::support {

// Reads, and so takes away, every byte waiting on the terminal named
// `slaveName` (its /dev/pts path), a line end or not. Throws when the
// terminal cannot be opened.
std::string unreadTerminalInput(const std::string& slaveName);

}  // namespace trasbas::support
