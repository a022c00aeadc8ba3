// The end of a run as a value. Whatever ends the program before the end of
// main (a run-time error, a refusal, a bad call, the help text, a stop by a
// signal such as Ctrl-C, the run's own end) makes a RunEnd: the exit code
// and the lines for the error stream that say why. The ends that break off
// the work throw it (runtimeError, refuseRun, endRun); it unwinds to the
// copy run, which closes or abandons its databases as the end asks and adds
// its end note, and then to main, which writes the lines and calls
// exitProgram once (endProgram).

#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exit_codes.h"

namespace trasbas {

class RunEnd {
 public:
  // How the run ends, which decides what becomes of the databases open.
  enum class Way {
    kFinished,      // the run's own end, the pause's stop, the credits, the help text
    kRefused,       // a refusal before anything was changed
    kRuntimeError,  // a failure at the platform's edge or damage the engine cannot pass
    kStopped,       // a signal stopped the run (Ctrl-C)
  };

  // The run's own end with its code: no lines.
  static RunEnd finished(ExitCode code);
  // A refusal: the one line "trasbas: <reason>".
  static RunEnd refused(ExitCode code, std::string_view reason);
  // "Runtime error <code> at <place>." and, when the detail is not empty,
  // "trasbas: <detail>".
  static RunEnd failed(ExitCode code, std::string_view place, std::string_view detail = {});
  // A stop by the signal, ending with the code (Ctrl-C: SIGINT and
  // kBreakExitCode); the console has shown it already.
  static RunEnd stopped(int signal, ExitCode code);

  Way way() const { return way_; }
  ExitCode code() const { return code_; }
  // The signal of a stop, else 0.
  int signal() const { return signal_; }
  // The lines for the error stream, in order, written before the console is
  // finished.
  const std::vector<std::string>& lines() const { return lines_; }

  // Whether the databases open are closed on this way out, a written one
  // flushed to stable storage, or abandoned: their reserved space cut,
  // nothing flushed, as a kill would leave them but for the cut.
  bool closesDatabases() const { return way_ == Way::kFinished || way_ == Way::kRefused; }

  // Adds the line "trasbas: <text>" after the end's lines: what the caller
  // knows of a failure that the place where it happened could not say.
  void addWarning(std::string_view text);

  // The end that closing on this way out met instead (a flush that failed):
  // it takes this end's place, after this end's lines.
  void giveWayTo(RunEnd later);

  // The run's end note, written last, below everything else (exitProgram).
  std::vector<std::string> note;

 private:
  RunEnd(Way way, ExitCode code) : way_(way), code_(code) {}

  Way way_;
  ExitCode code_;
  int signal_ = 0;
  std::vector<std::string> lines_;
};

// "<operation> <file>", the place that a run-time error report names (the
// operation alone for a report that names no file).
std::string errorPlace(std::string_view operation, std::string_view file);
// "<file>: <why>", a detail or a refusal's reason that names its file.
std::string fileDetail(std::string_view file, std::string_view why);

// Throws the end, which unwinds to the copy run and to main.
[[noreturn]] void endRun(RunEnd end);

// Ends the run, refused: "trasbas: <reason>" and the exit code. Nothing has
// been changed; the databases open are closed.
[[noreturn]] void refuseRun(ExitCode code, std::string_view reason);

// The end of the program: the end's lines on the error stream, then
// exitProgram with its code and note. Never returns.
[[noreturn]] void endProgram(const RunEnd& end);

}  // namespace trasbas
