// Runs the built program on a pseudo-terminal of the test's own, 80 x 25, as
// a terminal window would: the terminal is the program's controlling
// terminal and its standard input, and its standard output and error either
// go to the terminal too or to pipes. Keys typed before the start wait in
// the terminal (typeahead); the test can type more while the program runs
// and, after its end, see which typed keys were left unread.

#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trasbas::support {

struct TerminalLaunch {
  std::vector<std::string> arguments;
  std::string directory;
  // Typed before the program starts.
  std::string typeahead;
  // Standard output and error on the terminal; else each on a pipe.
  bool outputOnTerminal = true;
  // Answers a cursor position request (ESC [ 6 n) with row 1, column 1, as
  // a terminal does; else the request goes unanswered.
  bool answersPosition = false;
  // Environment variables to set, or with no value to remove.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
};

class TerminalProgram {
 public:
  explicit TerminalProgram(const TerminalLaunch& launch);
  ~TerminalProgram();
  TerminalProgram(const TerminalProgram&) = delete;
  TerminalProgram& operator=(const TerminalProgram&) = delete;

  // Types the bytes on the terminal.
  void type(const std::string& keys);
  // Reads what the program writes until the terminal's output (or, with the
  // output on pipes, standard output) holds the text; false when the output
  // ended or half a minute passed first.
  bool waitForOutput(const std::string& text);
  // Reads the program's output to its end and waits for its exit code (-1
  // after a signal, or when it had not ended after a minute and was killed).
  int finish();
  // After finish: the keys that wait on the terminal, typed and not read.
  std::string unreadKeys() const;

  std::string terminal;  // everything written to the terminal
  std::string out;       // standard output, when on a pipe
  std::string err;       // standard error, when on a pipe

 private:
  // Reads what is there, waiting up to the time-out; false when every
  // output has ended.
  bool pump(int timeoutMilliseconds);
  const std::string& watched() const { return outputOnTerminal_ ? terminal : out; }

  int master_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  std::string slaveName_;
  bool outputOnTerminal_ = true;
  bool answersPosition_ = false;
  size_t answered_ = 0;  // how much of `terminal` was looked at for requests
  pid_t child_ = -1;
  int exitCode_ = -1;
};

}  // namespace trasbas::support
