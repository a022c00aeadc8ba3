/*
 * Builds the values that say how a run ends and sends them on their way. The factories fix way,
 * code and lines; endRun throws the result, and refuseRun and runtimeError both go through it. A
 * caught end can still gain lines or give way to a later one until endProgram writes it out.
 */
#include "platform/run_end.h"

#include <utility>

#include "platform/platform.h"

namespace trasbas {

std::string warningLine(std::string_view text) {
  std::string line = "trasbas: ";
  line += text;
  return line;
}

RunEnd RunEnd::finished(ExitCode code) { return RunEnd(Way::kFinished, code); }

RunEnd RunEnd::refused(ExitCode code, std::string_view reason) {
  RunEnd end(Way::kRefused, code);
  end.lines_.push_back(warningLine(reason));
  return end;
}

// For example, code 70, place "write a.mst" and detail "disk full" give "Runtime error 70 at write
// a.mst." and then "trasbas: disk full".
RunEnd RunEnd::failed(ExitCode code, std::string_view place, std::string_view detail) {
  RunEnd end(Way::kRuntimeError, code);
  std::string line = "Runtime error ";
  line += std::to_string(code);
  line += " at ";
  line += place;
  line += ".";
  end.lines_.push_back(std::move(line));
  if (!detail.empty()) end.lines_.push_back(warningLine(detail));
  return end;
}

RunEnd RunEnd::stopped(int signal, ExitCode code) {
  RunEnd end(Way::kStopped, code);
  end.signal_ = signal;
  return end;
}

void RunEnd::addWarning(std::string_view text) { lines_.push_back(warningLine(text)); }

void RunEnd::giveWayTo(RunEnd later) {
  later.lines_.insert(later.lines_.begin(), lines_.begin(), lines_.end());
  // This end's note replaces any note of the later one. It must move across before the assignment
  // below, which overwrites every member, way, code and signal included.
  later.note = std::move(note);
  *this = std::move(later);
}

std::string errorPlace(std::string_view operation, std::string_view file) {
  std::string place(operation);
  if (!file.empty()) {
    place += ' ';
    place += file;
  }
  return place;
}

std::string fileDetail(std::string_view file, std::string_view why) {
  std::string detail(file);
  detail += ": ";
  detail += why;
  return detail;
}

void endRun(RunEnd end) { throw end; }

void refuseRun(ExitCode code, std::string_view reason) { endRun(RunEnd::refused(code, reason)); }

void runtimeError(ExitCode code, std::string_view place) { runtimeError(code, place, {}); }

void runtimeError(ExitCode code, std::string_view place, std::string_view detail) {
  endRun(RunEnd::failed(code, place, detail));
}

void warning(std::string_view text) { errorLine(warningLine(text)); }

void endProgram(const RunEnd& end) {
  for (const std::string& line : end.lines()) errorLine(line);
  exitProgram(end.code(), end.note);
}

}  // namespace trasbas
