// The program's entry: the start-up in its order, then the main block.

#include <new>
#include <string>
#include <vector>

#include "app/copy_run.h"
#include "engine/blocks.h"
#include "platform/platform.h"
#include "platform/posix_platform.h"
#include "screen/colours.h"
#include "screen/screen.h"
#include "select/text_ops.h"

int main(int argc, char** argv) {
  // Console set-up: the terminal, keyboard and break handling.
  trasbas::PosixPlatform platform;
  trasbas::installPlatform(&platform);
  try {
    trasbas::wordSeparator = ' ';
    // A bad ATT.CFG ends the program here, before any database is opened.
    trasbas::loadColourTable();
    trasbas::initScreen();
    trasbas::resetSlots();
    trasbas::runMainBlock(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::bad_alloc&) {
    trasbas::runtimeError(trasbas::kErrorOutOfMemory, "main");
  }
}
