/*
 * Drains the keys waiting on a pseudo-terminal through its slave side, without blocking for more.
 */
#include "tests/support/terminal_input.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

namespace trasbas::support {

std::string unreadTerminalInput(const std::string& slaveName) {
  const int slave = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave < 0) throw std::runtime_error("opening the terminal");
  // Without line editing every byte waiting is readable, a line end or not.
  termios modes{};
  ::tcgetattr(slave, &modes);
  // The change is made with TCSANOW, since a flushing one would discard the waiting keys.
  modes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  // With both at 0 a read returns at once when nothing waits, which ends the loop below.
  modes.c_cc[VMIN] = 0;
  modes.c_cc[VTIME] = 0;
  ::tcsetattr(slave, TCSANOW, &modes);
  std::string keys;
  char buffer[256];
  ssize_t n = 0;
  while ((n = ::read(slave, buffer, sizeof buffer)) > 0)
    keys.append(buffer, static_cast<size_t>(n));
  ::close(slave);
  return keys;
}

}  // namespace trasbas::support
