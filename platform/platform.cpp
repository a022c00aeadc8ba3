#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace trasbas {

namespace {
Platform* installed = nullptr;
EndNote endNote = nullptr;
}  // namespace

void setEndNote(EndNote note) { endNote = note; }

void writeEndNote() {
  const EndNote note = endNote;
  endNote = nullptr;
  if (note != nullptr) note();
}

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

void runtimeError(int code, std::string_view place) { runtimeError(code, place, {}); }

void runtimeError(int code, std::string_view place, std::string_view detail) {
  std::string line = "Runtime error ";
  line += std::to_string(code);
  line += " at ";
  line += place;
  line += ".";
  errorLine(line);
  if (!detail.empty()) warning(detail);
  exitProgram(code);
}

void warning(std::string_view text) {
  std::string line = "trasbas: ";
  line += text;
  errorLine(line);
}

}  // namespace trasbas
