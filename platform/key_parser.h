// Turns the bytes that a terminal sends for keys into the keys of the PC
// keyboard: a plain byte is its own key, and the escape sequences of the
// cursor, editing and function keys become code 0 followed by the key's scan
// code, as the PC keyboard delivers an extended key. Also picks the answer to
// a cursor position request out of the byte stream. Pure: the caller reads
// the bytes and decides when a pause ends an unfinished sequence.

#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace trasbas {

// Scan codes of the extended keys.
inline constexpr uint8_t kScanF1 = 59;  // F1 to F10 are 59 to 68
inline constexpr uint8_t kScanHome = 71;
inline constexpr uint8_t kScanUp = 72;
inline constexpr uint8_t kScanPageUp = 73;
inline constexpr uint8_t kScanLeft = 75;
inline constexpr uint8_t kScanRight = 77;
inline constexpr uint8_t kScanEnd = 79;
inline constexpr uint8_t kScanDown = 80;
inline constexpr uint8_t kScanPageDown = 81;
inline constexpr uint8_t kScanInsert = 82;
inline constexpr uint8_t kScanDelete = 83;

struct CursorPosition {
  int row = 0;
  int column = 0;
  friend bool operator==(const CursorPosition&, const CursorPosition&) = default;
};

class KeyParser {
 public:
  // Takes the next byte from the terminal.
  void feed(uint8_t byte);

  // Ends an unfinished escape sequence because no more bytes came in time:
  // its bytes become keys one by one, so a lone ESC is the Escape key.
  void flush();

  // Whether an escape sequence has begun and is not finished.
  bool pending() const { return !sequence_.empty(); }

  bool hasKey() const { return !keys_.empty(); }
  // REQUIRES: hasKey().
  uint8_t takeKey();

  // The terminal's latest answer to a cursor position request,
  // ESC [ row ; column R, which is never a key.
  std::optional<CursorPosition> positionReport() const { return report_; }

 private:
  // A byte outside a sequence, or the one after its ESC.
  void startSequence(uint8_t byte);
  void finishControlSequence(uint8_t final);
  void extended(uint8_t scanCode);

  std::string sequence_;  // the escape sequence so far, ESC included
  std::deque<uint8_t> keys_;
  std::optional<CursorPosition> report_;
};

}  // namespace trasbas
