// The program's entry: installs the Linux platform and runs the command line.

#include <new>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "platform/platform.h"
#include "platform/posix_platform.h"

int main(int argc, char** argv) {
  trasbas::PosixPlatform platform;
  trasbas::installPlatform(&platform);
  try {
    const std::vector<std::string> words(argv + 1, argv + argc);
    const trasbas::RunSettings settings = trasbas::parseCommandLine(words);
    static_cast<void>(settings);
    // A good call ends here for now, once its settings are read.
    trasbas::exitProgram(0);
  } catch (const std::bad_alloc&) {
    trasbas::runtimeError(trasbas::kErrorOutOfMemory, "main");
  }
}
