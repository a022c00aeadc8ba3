// Console, keyboard, text screen and speaker on Linux.
//
// Keyboard: keys come only from a terminal on standard input. It is switched
// to raw key reads (no line editing, no echo, Enter as code 13) for the whole
// run; escape sequences become code 0 and the PC scan code
// (platform/key_parser.h). Keys typed before the program started wait there
// in their order, and the terminal's answer to the cursor position request is
// taken out from among them. The test for a waiting key asks the terminal at
// most every kKeyPollMilliseconds by a clock that costs no system call,
// except that while keys keep coming it is asked every time, so keys typed
// ahead are taken at the same MFNs however fast the run goes. When the
// program gives the terminal back at its end, the keys it has not read are
// dropped, so that none of them reaches the shell as a command. When
// standard input is not a terminal (a file, a pipe, /dev/null), not one byte
// of it is read: no key is ever waiting, and a waiting read answers Enter.
//
// Job control: a run in the background of its terminal leaves the
// terminal's modes alone, asks no cursor position and sees no key waiting,
// so the terminal never stops it. Stopped (Ctrl-Z), it puts the modes back
// first; continued in the foreground, it takes raw keys again.
//
// Console: line output goes to standard output, through a buffer that is
// written out at most every kFlushMilliseconds while the run goes on (a
// progress line per record costs no system call of its own), and always
// before the program waits for a key or a pause, reports an error, draws on
// the screen or ends. On a terminal that takes escape sequences (TERM set,
// and not "dumb") the cursor position is asked of the terminal at start and
// then followed through everything written, so the cursor can be moved; at
// the end the cursor is left below everything the program wrote, so the
// shell's prompt does not land in the middle of it. Elsewhere no escape
// sequence is written and cursor operations do nothing.
//
// Text screen: the image is kept in memory. On a terminal that takes escape
// sequences every change is drawn in ANSI colours (in the terminal's own
// colours when NO_COLOR is set and not empty) before the program next waits,
// writes or ends, so animations show at their pace; cells the program
// never changed keep what the terminal shows. When standard output is not
// such a terminal, an image that was drawn on is written at the end as 25
// text rows. On a terminal the characters are written in the locale's
// character set (platform/terminal_charset.h); elsewhere in UTF-8.
//
// Speaker: the console's tone ioctl on a Linux virtual console; elsewhere
// silent, with the same pauses.
//
// Break: SIGINT only raises a flag; the next key test, console output or
// pause writes "^C" and a line end and ends the run (RunEnd::stopped, code
// 255), which unwinds to main; the end restores the terminal. A stop by the
// system (SIGTERM: a service stop, a time limit; SIGHUP: the terminal or
// the session went away) is taken the same way, without "^C", and ends with
// 128 + the signal's number; the run also looks for it once per record
// where it reads no key (VER=-20). A second such signal while the run ends
// ends it at once, as the signal would have, but a SIGHUP after a SIGHUP
// (one hang-up reaches the program both from the terminal and from its
// shell) and the same signal again from the same sender (timeout sends it
// to the program and then to its process group). A signal the program was started with ignored
// stays ignored. Every other way out (exit, a fatal signal) restores the terminal too.

#include <fcntl.h>
#include <linux/kd.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/posix_console.h"
#include "platform/posix_errors.h"
#include "platform/screen_render.h"

namespace trasbas {

namespace {

constexpr uint8_t kEnterKey = 13;

// How long the terminal may take to answer the cursor position request.
constexpr int kPositionAnswerMilliseconds = 300;
// How long the rest of an escape sequence may take after its first bytes; a
// lone ESC is the Escape key after this.
constexpr int kEscapeMilliseconds = 40;

// The longest that line output waits in the buffer while the run goes on.
constexpr int64_t kFlushMilliseconds = 50;
constexpr size_t kOutputBufferBytes = size_t{64} * 1024;
// How often an idle keyboard is asked whether a key is waiting.
constexpr int64_t kKeyPollMilliseconds = 2;

// Milliseconds of a clock read from memory the kernel shares with the
// process (no system call), with the resolution of the kernel's tick.
int64_t coarseMilliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The rate of the timer that drives the PC speaker: the tone ioctl takes
// this divided by the frequency.
constexpr unsigned kSpeakerClockHertz = 1193180;

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kSaveCursor =
    "\x1b"
    "7";
constexpr std::string_view kRestoreCursor =
    "\x1b"
    "8";
constexpr std::string_view kAskPosition = "\x1b[6n";

// What must be put back however the program ends. Plain data, touched by the
// signal handlers and the atexit handler, so that it outlives the platform
// object; restoreTerminal uses only async-signal-safe calls.
struct TerminalRestore {
  bool keyboard = false;  // standard input is a terminal, the program's keyboard
  bool rawInput = false;  // standard input is in raw key mode; `saved` undoes it
  termios saved{};
  bool wantRaw = false;  // the run takes raw keys whenever it is in the foreground
  termios raw{};
  bool cursorHidden = false;
  bool hideWanted = false;  // the program hid the cursor; hidden again after a stop
  int speakerFd = -1;
  bool sounding = false;
};
// A global, as the signal handlers put the terminal back from it.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
TerminalRestore restore;

// Whether the process is in the foreground of the terminal on standard
// input, as last seen at start or on a continue. A terminal that is not the
// controlling one has no foreground and stops nobody. A global, as the
// continue handler sets it.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
volatile sig_atomic_t foreground = 1;

bool seesForeground() {
  const pid_t group = ::tcgetpgrp(STDIN_FILENO);
  return group < 0 || group == ::getpgrp();
}

// Set by the SIGINT handler, hence a global.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
volatile sig_atomic_t breakRequested = 0;

// The signal of a stop by the system (SIGTERM, SIGHUP), 0 for none: set by
// its handler, hence a global.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
volatile sig_atomic_t stopSignal = 0;

// The process that sent that signal: the same signal again from it is the
// same request (timeout sends its signal to the program, then to its whole
// process group). Hence a global too.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
volatile sig_atomic_t stopSender = 0;

// The SIGINT handling before the platform took it over, put back when the
// platform object goes (the program ends first in every normal run). A
// global beside the handlers' state rather than a member, so that the
// console's header needs no <signal.h>.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
struct sigaction previousBreakAction {};

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Terminal control output, which moves no cursor that the console follows.
void writeControl(std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stdout); }

void restoreTerminal() {
  if (restore.sounding) {
    ::ioctl(restore.speakerFd, KIOCSOUND, 0);
    restore.sounding = false;
  }
  if (restore.cursorHidden) {
    writeAll(STDOUT_FILENO, kShowCursor);
    restore.cursorHidden = false;
  }
  if (restore.rawInput) {
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &restore.saved);
    restore.rawInput = false;
  }
}

// The terminal as it was, without the keys typed that the program has not
// read: they were typed for the program, not for what reads the terminal
// next. From the background flushing would stop the process (SIGTTOU), and
// the keys belong to the foreground job anyway.
void giveTerminalBack() {
  restoreTerminal();
  if (restore.keyboard && seesForeground()) ::tcflush(STDIN_FILENO, TCIFLUSH);
}

// Raw keys when the run wants them and is in the foreground: from the
// background, changing the modes would stop the process (SIGTTOU).
void enterRawInput() {
  if (!restore.wantRaw || restore.rawInput || foreground == 0) return;
  if (::tcsetattr(STDIN_FILENO, TCSADRAIN, &restore.raw) == 0) restore.rawInput = true;
}

void onContinue(int /*signal*/) {
  const int savedErrno = errno;
  foreground = seesForeground() ? 1 : 0;
  enterRawInput();
  if (restore.hideWanted && !restore.cursorHidden && foreground != 0) {
    writeAll(STDOUT_FILENO, kHideCursor);
    restore.cursorHidden = true;
  }
  errno = savedErrno;
}

// The stop handler's own handling, which it installs again after the stop:
// a global, as the handler reads it.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
struct sigaction stopAction {};

// Ctrl-Z: the terminal as it was, then the stop itself; on the continue the
// run takes its keys again.
void onStop(int /*signal*/) {
  const int savedErrno = errno;
  restoreTerminal();
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  ::sigaction(SIGTSTP, &standard, nullptr);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  ::raise(SIGTSTP);
  // Continued.
  ::sigaction(SIGTSTP, &stopAction, nullptr);
  onContinue(SIGCONT);
  errno = savedErrno;
}

// The stop and continue handlers, when the stop would otherwise be the
// default (a shell without job control may have it ignored).
void installJobControl() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction previous {};
  ::sigaction(SIGTSTP, nullptr, &previous);
  if (previous.sa_handler != SIG_DFL) return;
  sigemptyset(&stopAction.sa_mask);
  stopAction.sa_handler = onStop;
  // A write that the stop interrupts goes on afterwards instead of failing.
  stopAction.sa_flags = SA_RESTART;
  ::sigaction(SIGTSTP, &stopAction, nullptr);
  struct sigaction resume {};
  sigemptyset(&resume.sa_mask);
  resume.sa_handler = onContinue;
  resume.sa_flags = SA_RESTART;
  ::sigaction(SIGCONT, &resume, nullptr);
}

// Whether the terminal named by TERM takes escape sequences.
bool terminalTakesEscapes() {
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

// Whether the screen may be drawn in colours: not when NO_COLOR is set and
// not empty, the common convention for "no colours, please".
bool coloursWanted() {
  const char* noColour = std::getenv("NO_COLOR");
  return noColour == nullptr || *noColour == '\0';
}

void onBreak(int /*signal*/) { breakRequested = 1; }

// A signal that ends the program: put the terminal back, then end as the
// signal would have ended it.
void onFatalSignal(int signal) {
  giveTerminalBack();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

constexpr int kFatalSignals[] = {SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// A stop by the system: noted, to end the run as a break does; a second
// one while the run ends ends it at once, but not the same signal again
// from the same sender, nor a hang-up after a hang-up.
void onStopRequest(int signal, siginfo_t* info, void* /*context*/) {
  const sig_atomic_t sender = info != nullptr ? info->si_pid : 0;
  const bool repeated = signal == stopSignal && (signal == SIGHUP || sender == stopSender);
  if ((stopSignal != 0 && !repeated) || breakRequested != 0) {
    onFatalSignal(signal);
    return;
  }
  stopSender = sender;
  stopSignal = signal;
}

constexpr int kStopSignals[] = {SIGTERM, SIGHUP};

void installHandlers() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  // A write that waits for a slow terminal or a full pipe goes on after the
  // signal instead of failing: the break is noticed after it. A waiting key
  // read (poll) and a pause (nanosleep) come back all the same, as they
  // always do on a signal, to notice it at once.
  action.sa_flags = SA_RESTART;
  action.sa_handler = onBreak;
  ::sigaction(SIGINT, &action, &previousBreakAction);
  static bool installed = false;
  if (installed) return;
  installed = true;
  // As SIGINT's: a write that waits goes on, a wait comes back.
  struct sigaction stopRequest = action;
  stopRequest.sa_flags = SA_RESTART | SA_SIGINFO;
  stopRequest.sa_sigaction = onStopRequest;
  for (int signal : kStopSignals) {
    struct sigaction previous {};
    ::sigaction(signal, nullptr, &previous);
    if (previous.sa_handler == SIG_DFL) ::sigaction(signal, &stopRequest, nullptr);
  }
  action.sa_handler = onFatalSignal;
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (int signal : kFatalSignals) {
    struct sigaction previous {};
    ::sigaction(signal, nullptr, &previous);
    if (previous.sa_handler == SIG_DFL) ::sigaction(signal, &action, nullptr);
  }
  std::atexit(giveTerminalBack);
}

// The report of console output that did not reach standard output.
RunEnd consoleFailure(int error) {
  return RunEnd::failed(errorNumberFor(error, true), "consoleWrite",
                        fileDetail("standard output", std::strerror(error)));
}

// Waits up to the time-out (-1 for ever) for input on the descriptor: 1
// when there is some (or its end), 0 when the time ran out, -1 when a signal
// came first.
int waitForInput(int fd, int timeoutMilliseconds) {
  pollfd p{fd, POLLIN, 0};
  const int n = ::poll(&p, 1, timeoutMilliseconds);
  if (n < 0) return errno == EINTR ? -1 : 1;
  return n > 0 ? 1 : 0;
}

}  // namespace

PosixConsole::PosixConsole() {
  // A closed output pipe makes the write fail, which is reported; it must not
  // kill the program silently.
  ::signal(SIGPIPE, SIG_IGN);
  video_.fill(' ', 0x07);
  shown_ = video_;
  setUpConsole();
}

PosixConsole::~PosixConsole() {
  // The program ends through exitProgram; this is the end of a console
  // that a test made, where a failed flush has nobody to tell.
  try {
    finishConsole();
  } catch (const RunEnd&) {
  }
  ::sigaction(SIGINT, &previousBreakAction, nullptr);
}

void PosixConsole::setUpConsole() {
  stdinTerminal_ = ::isatty(STDIN_FILENO) == 1;
  // Standard input that is no terminal is never read: no key ever waits.
  inputEnded_ = !stdinTerminal_;
  stdoutTerminal_ = ::isatty(STDOUT_FILENO) == 1;
  stderrTerminal_ = ::isatty(STDERR_FILENO) == 1;
  // The buffer of standard output. The C library takes a size only together
  // with a buffer: given none, it makes one of the file's block size (4 KiB
  // on a pipe or a file, 1 KiB on a terminal), and the output goes out in
  // that many bytes a call. Never freed: the stream is flushed at exit.
  static char outputBuffer[kOutputBufferBytes];
  std::setvbuf(stdout, outputBuffer, _IOFBF, kOutputBufferBytes);
  installHandlers();

  escapes_ = stdoutTerminal_ && terminalTakesEscapes();
  colours_ = coloursWanted();

  restore.keyboard = stdinTerminal_;
  if (stdinTerminal_ && ::tcgetattr(STDIN_FILENO, &restore.saved) == 0) {
    termios raw = restore.saved;
    // Keys one at a time, unechoed; Enter as code 13. Ctrl-C still raises
    // SIGINT, Ctrl-Z SIGTSTP, and output keeps its line ends.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
    raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    restore.raw = raw;
    restore.wantRaw = true;
    foreground = seesForeground() ? 1 : 0;
    installJobControl();
    enterRawInput();
  }

  if (stdoutTerminal_) {
    charset_ = TerminalCharset::ofEnvironment();
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
      cursor_.setSize(size.ws_row, size.ws_col);
    }
    if (escapes_) askCursorPosition();
  }

  // The tone ioctl works only on a virtual console; switching the tone off
  // there tells whether it does.
  for (int fd : {STDOUT_FILENO, STDIN_FILENO}) {
    if (::isatty(fd) == 1 && ::ioctl(fd, KIOCSOUND, 0) == 0) {
      restore.speakerFd = fd;
      break;
    }
  }
}

void PosixConsole::askCursorPosition() {
  // The answer comes on the terminal's input: standard input when that is
  // the terminal (keys typed meanwhile stay keys), else the controlling
  // terminal, briefly without echo and line editing.
  int fd = STDIN_FILENO;
  bool ownFd = false;
  termios saved{};
  KeyParser other;
  KeyParser& parser = stdinTerminal_ ? keys_ : other;
  if (!stdinTerminal_) {
    fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    ownFd = true;
    // From the background the terminal would stop the process.
    if (::tcgetpgrp(fd) != ::getpgrp() || ::tcgetattr(fd, &saved) != 0) {
      ::close(fd);
      return;
    }
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    quiet.c_cc[VMIN] = 1;
    quiet.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &quiet);
  } else if (!restore.rawInput) {
    return;
  }
  writeAll(STDOUT_FILENO, kAskPosition);
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  while (!parser.positionReport()) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const long elapsed =
        (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (elapsed >= kPositionAnswerMilliseconds) break;
    if (waitForInput(fd, static_cast<int>(kPositionAnswerMilliseconds - elapsed)) <= 0) continue;
    char bytes[64];
    const ssize_t n = ::read(fd, bytes, sizeof bytes);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) parser.feed(static_cast<uint8_t>(bytes[i]));
  }
  if (ownFd) {
    ::tcsetattr(fd, TCSANOW, &saved);
    ::close(fd);
  }
  if (const auto at = parser.positionReport()) cursor_.positionReported(at->row, at->column);
}

// ---- Console output.

// Only this thread writes to standard output, so its lock is left alone.
void PosixConsole::writeOut(std::string_view bytes, bool endsLine) {
  ::fwrite_unlocked(bytes.data(), 1, bytes.size(), stdout);
  followOutput(bytes);
  if (endsLine) {
    ::putc_unlocked('\n', stdout);
    followOutput("\n");
  }
  outputWaiting_ = true;
  if (::ferror_unlocked(stdout) != 0) consoleFailed(errno);
  flushWhenDue();
}

// Without escape sequences the cursor is never moved or asked for, and only
// whether the output ends a line counts.
void PosixConsole::followOutput(std::string_view bytes) {
  if (escapes_) {
    cursor_.follow(bytes);
  } else {
    cursor_.followLineEnd(bytes);
  }
}

void PosixConsole::flushWhenDue() {
  if (!outputWaiting_) return;
  const int64_t now = coarseMilliseconds();
  if (now - lastFlush_ < kFlushMilliseconds) return;
  lastFlush_ = now;
  outputWaiting_ = false;
  if (std::fflush(stdout) != 0) consoleFailed(errno);
}

// Console output that cannot be written (a closed pipe, a full disk under a
// redirection) ends the program with the run-time error report, once.
void PosixConsole::consoleFailed(int error) {
  if (consoleBroken_) return;
  consoleBroken_ = true;
  std::clearerr(stdout);
  // A terminal that went away fails the writes as it sends its SIGHUP: the
  // stop is the end, not the write.
  noticeStop();
  endRun(consoleFailure(error));
}

void PosixConsole::consoleWrite(std::string_view bytes) { writeAtCursor(bytes, false); }

void PosixConsole::consoleWriteLine(std::string_view bytes) { writeAtCursor(bytes, true); }

void PosixConsole::writeAtCursor(std::string_view bytes, bool endsLine) {
  checkBreak();
  showVideo();
  writeOut(bytes, endsLine);
}

void PosixConsole::errorLine(std::string_view line) {
  showVideo();
  std::fflush(stdout);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  if (stderrTerminal_ && stdoutTerminal_) {
    followOutput(line);
    followOutput("\n");
  }
}

int PosixConsole::cursorRow() { return cursor_.known() ? cursor_.row() : 1; }

int PosixConsole::cursorColumn() {
  return cursor_.known() ? std::min(cursor_.column(), cursor_.columns()) : 1;
}

void PosixConsole::moveCursor(int row, int column) {
  // The screen is the terminal's, but at least the PC's 80 x 25.
  if (row < 1 || row > std::max(kScreenRows, cursor_.rows()) || column < 1 ||
      column > kScreenColumns) {
    return;
  }
  if (!escapes_ || !cursor_.known()) return;
  showVideo();
  cursor_.moveTo(row, column);
  writeControl(cursorPositionEscape(cursor_.row(), cursor_.column()));
}

// ---- Keyboard.

void PosixConsole::checkBreak() {
  if (breakRequested == 0) return;
  breakRequested = 0;
  showVideo();
  writeOut("^C\n");
  endRun(RunEnd::stopped(SIGINT, kBreakExitCode));
}

void PosixConsole::noticeStop() {
  const int signal = stopSignal;
  if (signal == 0 || stopping_) return;
  stopping_ = true;
  endRun(RunEnd::stopped(signal, signal == SIGHUP ? kExitHungUp : kExitTerminated));
}

// Reads what standard input holds, waiting up to the time-out (-1 for ever)
// for it; false when nothing came in that time or a signal came first.
bool PosixConsole::readInput(int timeoutMilliseconds) {
  if (inputEnded_) return false;
  const int ready = waitForInput(STDIN_FILENO, timeoutMilliseconds);
  if (ready <= 0) return false;
  char bytes[64];
  const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
  if (n <= 0) {
    inputEnded_ = true;  // end of input, or input that cannot be read
    keys_.flush();
    return false;
  }
  for (ssize_t i = 0; i < n; ++i) keys_.feed(static_cast<uint8_t>(bytes[i]));
  return true;
}

bool PosixConsole::pumpKeys(bool wait) {
  if (keys_.hasKey() || inputEnded_) return false;
  if (!readInput(wait ? -1 : 0)) return false;
  // The rest of an escape sequence follows within moments, or not at all.
  while (keys_.pending() && readInput(kEscapeMilliseconds)) {
  }
  if (keys_.pending()) keys_.flush();
  return true;
}

bool PosixConsole::keyPressed() {
  // Called once per input record: keys already read answer at once; input
  // that gave bytes last time is asked again at once, an idle one only
  // every few milliseconds.
  noticeStop();
  checkBreak();
  flushWhenDue();
  // In the background the terminal's keys belong to the foreground job.
  if (foreground == 0) return false;
  if (!keys_.hasKey() && !inputEnded_) {
    const int64_t now = coarseMilliseconds();
    if (inputComing_ || now - lastPoll_ >= kKeyPollMilliseconds) {
      lastPoll_ = now;
      inputComing_ = pumpKeys(false);
    }
  }
  return keys_.hasKey();
}

uint8_t PosixConsole::readKey() {
  noticeStop();
  checkBreak();
  showVideo();
  std::fflush(stdout);
  while (!keys_.hasKey()) {
    // No keyboard, or a terminal that hung up: the answer that goes on.
    if (inputEnded_) return kEnterKey;
    pumpKeys(true);
    noticeStop();
    checkBreak();
  }
  return keys_.takeKey();
}

// ---- Text screen.

uint8_t* PosixConsole::videoMemory() { return video_.data(); }

void PosixConsole::videoChanged() {
  videoDrawn_ = true;
  videoDirty_ = true;
}

void PosixConsole::showVideo() {
  if (!videoDirty_ || !escapes_) return;
  videoDirty_ = false;
  const int rows = std::min(kScreenRows, cursor_.rows());
  const ScreenChanges changes =
      screenChanges(shown_.data(), video_.data(), rows, &charset_, colours_);
  if (changes.drawing.empty()) return;
  cursor_.markRowWritten(changes.lowestRow);
  shown_ = video_;
  writeControl(kSaveCursor);
  writeControl(changes.drawing);
  writeControl(kRestoreCursor);
}

uint8_t PosixConsole::videoModeByte() { return 3; }  // colour text, 80 x 25

void PosixConsole::setCursorShape(uint16_t startAndEnd) {
  if (!escapes_) return;
  const bool hidden = ((startAndEnd >> 8) & 0x20) != 0;
  restore.hideWanted = hidden;
  showVideo();
  writeControl(hidden ? kHideCursor : kShowCursor);
  restore.cursorHidden = hidden;
}

// ---- Speaker and time.

void PosixConsole::toneOn(unsigned hertz) {
  if (restore.speakerFd < 0) return;
  if (hertz == 0) {
    toneOff();
    return;
  }
  const unsigned count = std::min(kSpeakerClockHertz / hertz, 0xFFFFu);
  if (::ioctl(restore.speakerFd, KIOCSOUND, count) == 0) restore.sounding = true;
}

void PosixConsole::toneOff() {
  if (restore.speakerFd < 0) return;
  ::ioctl(restore.speakerFd, KIOCSOUND, 0);
  restore.sounding = false;
}

void PosixConsole::delayMilliseconds(unsigned milliseconds) {
  // The credits screen is all pauses: a break ends it at once.
  noticeStop();
  checkBreak();
  showVideo();
  std::fflush(stdout);
  timespec wait{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1000000L};
  while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    noticeStop();
    checkBreak();
  }
}

// ---- The end.

void PosixConsole::finishConsole() {
  if (consoleFinished_) return;
  consoleFinished_ = true;
  if (escapes_) {
    showVideo();
    if (cursor_.known() && cursor_.row() <= cursor_.lowestRow()) {
      // Below the lowest row the program wrote into, so the shell's prompt
      // starts on a row of its own.
      writeControl(cursorPositionEscape(cursor_.lowestRow(), 1));
      cursor_.moveTo(cursor_.lowestRow(), 1);
      writeOut("\n");
    } else if (cursor_.column() != 1) {
      writeOut("\r\n");
    }
  } else {
    // On a terminal the shell's prompt starts on a line of its own.
    if ((videoDrawn_ || stdoutTerminal_) && !cursor_.outputEndsLine()) writeOut("\n");
    if (videoDrawn_) {
      const std::string text = screenAsText(video_.data(), stdoutTerminal_ ? &charset_ : nullptr);
      std::fwrite(text.data(), 1, text.size(), stdout);
    }
  }
  const bool flushed = std::fflush(stdout) == 0;
  const int error = errno;
  giveTerminalBack();
  // After a hang-up nothing reaches the terminal any more, and nobody waits
  // for it there.
  if (flushed || consoleBroken_ || stopSignal == SIGHUP) return;
  // What is still buffered (the final "OK", say) did not reach the
  // console: the run must not end as a success.
  consoleBroken_ = true;
  endRun(consoleFailure(error));
}

void PosixConsole::exitProgram(int code, std::span<const std::string> note) {
  try {
    finishConsole();
  } catch (const RunEnd& failure) {
    // Console output that did not arrive ends the program with its report.
    for (const std::string& line : failure.lines()) errorLine(shownText(line));
    code = failure.code();
  }
  // Below everything the program wrote, the terminal given back.
  for (const std::string& line : note) errorLine(shownText(line));
  std::exit(code);
}

}  // namespace trasbas
