#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace trasbas {

namespace {
Platform* installed = nullptr;
}  // namespace

Platform* installPlatform(Platform* platform) {
  Platform* previous = installed;
  installed = platform;
  return previous;
}

Platform& currentPlatform() {
  if (installed == nullptr) {
    std::fputs("no platform installed\n", stderr);
    std::abort();
  }
  return *installed;
}

void runtimeError(int code, std::string_view place) {
  std::string line = "Runtime error " + std::to_string(code) + " at ";
  line += place;
  line += ".";
  errorLine(line);
  exitProgram(code);
}

void runtimeError(int code, std::string_view place, std::string_view detail) {
  std::string line = "Runtime error " + std::to_string(code) + " at ";
  line += place;
  line += ".";
  errorLine(line);
  warning(detail);
  exitProgram(code);
}

void warning(std::string_view text) {
  std::string line = "trasbas: ";
  line += text;
  errorLine(line);
}

}  // namespace trasbas
