// Console, keyboard, screen and speaker on Linux, in their plain form: line
// output to standard output, error lines to standard error, keys read from a
// standard input that is not a terminal (each byte a key; at its end no key
// is waiting), the screen image kept in memory and written out as text at the
// end when something was drawn, and a silent speaker that keeps its timing.

#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/posix_platform.h"

namespace trasbas {

PosixPlatform::PosixPlatform() {
  // A file-size limit must make the write fail, not kill the program.
  ::signal(SIGXFSZ, SIG_IGN);
  for (int i = 0; i < kScreenBytes; i += 2) {
    video_[i] = ' ';
    video_[i + 1] = 0x07;
  }
}

PosixPlatform::~PosixPlatform() = default;

void PosixPlatform::consoleWrite(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

void PosixPlatform::errorLine(std::string_view line) {
  std::fflush(stdout);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

int PosixPlatform::cursorRow() { return 1; }
int PosixPlatform::cursorColumn() { return 1; }
void PosixPlatform::moveCursor(int, int) {}

bool PosixPlatform::keyPressed() {
  if (pendingKey_ >= 0) return true;
  if (inputEnded_) return false;
  pollfd p{STDIN_FILENO, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0 || (p.revents & (POLLIN | POLLHUP)) == 0) return false;
  unsigned char c = 0;
  const ssize_t n = ::read(STDIN_FILENO, &c, 1);
  if (n == 1) {
    pendingKey_ = c;
    return true;
  }
  if (n == 0 || (errno != EINTR && errno != EAGAIN)) inputEnded_ = true;
  return false;
}

uint8_t PosixPlatform::readKey() {
  if (pendingKey_ >= 0) {
    const auto key = static_cast<uint8_t>(pendingKey_);
    pendingKey_ = -1;
    return key;
  }
  std::fflush(stdout);
  if (!inputEnded_) {
    unsigned char c = 0;
    for (;;) {
      const ssize_t n = ::read(STDIN_FILENO, &c, 1);
      if (n == 1) return c;
      if (n < 0 && errno == EINTR) continue;
      inputEnded_ = true;
      break;
    }
  }
  // At the end of the input a waiting read answers like a key that goes on.
  return 13;
}

uint8_t* PosixPlatform::videoMemory() { return video_.data(); }
void PosixPlatform::videoChanged() { videoDrawn_ = true; }
uint8_t PosixPlatform::videoModeByte() { return 3; }
void PosixPlatform::setCursorShape(uint16_t) {}
void PosixPlatform::toneOn(unsigned) {}
void PosixPlatform::toneOff() {}

void PosixPlatform::delayMilliseconds(unsigned milliseconds) {
  timespec wait{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1000000L};
  while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

void PosixPlatform::finishConsole() {
  if (videoDrawn_) {
    std::fputc('\n', stdout);
    for (int row = 0; row < kScreenRows; ++row) {
      std::string line;
      for (int column = 0; column < kScreenColumns; ++column) {
        const uint8_t c = video_[(row * kScreenColumns + column) * 2];
        line += (c >= 32 && c < 127) ? static_cast<char>(c) : ' ';
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      std::fputs(line.c_str(), stdout);
      std::fputc('\n', stdout);
    }
  }
  std::fflush(stdout);
}

void PosixPlatform::exitProgram(int code) {
  finishConsole();
  std::exit(code);
}

}  // namespace trasbas
