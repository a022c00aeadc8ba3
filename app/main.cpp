// The program's entry: the start-up in its order, then the main block.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "app/copy_run.h"
#include "platform/platform.h"
#include "platform/posix_errors.h"
#include "platform/posix_platform.h"
#include "platform/run_end.h"
#include "screen/colours.h"
#include "screen/screen.h"

namespace {

// A descriptor among 0, 1 and 2 that the caller left closed would be the
// next one open() hands out: a database file opened there would receive the
// keys read from standard input or the console's output and error lines.
// Each closed one is opened onto /dev/null, in order, before anything else
// is opened, so no database file ever gets a descriptor below 3.
void fillClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened < 0) {
      // Nowhere safe to say it: the code alone tells what failed.
      std::_Exit(trasbas::errorNumberFor(errno, false));
    }
    if (opened != fd) {
      // Only when something else took the lower number meanwhile.
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

// The program after the start-up, with how it ends: the colour table and
// the screen, then the copy run, which closes or lets go of its databases
// before it gives its end.
trasbas::RunEnd runProgram(int argc, char** argv) {
  try {
    // A bad ATT.CFG ends the program here, before any database is opened.
    const trasbas::ColourTable colours = trasbas::loadColourTable();
    trasbas::CopyRun run(std::vector<std::string>(argv + std::min(argc, 1), argv + argc),
                         trasbas::videoScreen(colours), argc > 0 ? argv[0] : "");
    return run.run();
  } catch (const trasbas::RunEnd& end) {
    return end;
  } catch (const std::bad_alloc&) {
    return trasbas::RunEnd::failed(trasbas::kErrorOutOfMemory, "main");
  }
}

}  // namespace

int main(int argc, char** argv) {
  fillClosedStandardDescriptors();
  // Console set-up: the terminal, keyboard and break handling.
  trasbas::PosixPlatform platform;
  trasbas::installPlatform(&platform);
  // Every end of the run comes back here as a value: its lines are written
  // and the program ends, once.
  trasbas::endProgram(runProgram(argc, argv));
}
