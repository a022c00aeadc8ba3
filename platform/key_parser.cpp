#include "platform/key_parser.h"

#include <vector>

namespace trasbas {

namespace {

constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kTerminalBackspace = 0x7F;
constexpr uint8_t kBackspace = 0x08;

// A sequence longer than this is no key of ours; it is dropped.
constexpr size_t kLongestSequence = 16;

// The key of the final byte of ESC [ ... or ESC O ...: the cursor keys, Home
// and End, and F1 to F4 (ESC O P to S); 0 for none.
uint8_t finalByteKey(uint8_t final) {
  switch (final) {
    case 'A':
      return kScanUp;
    case 'B':
      return kScanDown;
    case 'C':
      return kScanRight;
    case 'D':
      return kScanLeft;
    case 'H':
      return kScanHome;
    case 'F':
      return kScanEnd;
    case 'P':
      return kScanF1;
    case 'Q':
      return kScanF1 + 1;
    case 'R':
      return kScanF1 + 2;
    case 'S':
      return kScanF1 + 3;
    default:
      return 0;
  }
}

// The key of ESC [ n ~ (VT220 numbering); 0 for none.
uint8_t tildeKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return kScanHome;
    case 2:
      return kScanInsert;
    case 3:
      return kScanDelete;
    case 4:
    case 8:
      return kScanEnd;
    case 5:
      return kScanPageUp;
    case 6:
      return kScanPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<uint8_t>(kScanF1 + n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<uint8_t>(kScanF1 + 5 + n - 17);
    default:
      return 0;
  }
}

// The numbers of the parameter bytes "n;m" (an empty one is 0); nothing for
// parameters with other bytes in them.
std::optional<std::vector<int>> parameters(const std::string& bytes) {
  std::vector<int> numbers{0};
  for (char c : bytes) {
    if (c == ';') {
      numbers.push_back(0);
    } else if (c >= '0' && c <= '9') {
      if (numbers.back() > 9999) return std::nullopt;
      numbers.back() = numbers.back() * 10 + (c - '0');
    } else {
      return std::nullopt;
    }
  }
  return numbers;
}

}  // namespace

uint8_t KeyParser::takeKey() {
  const uint8_t key = keys_.front();
  keys_.pop_front();
  return key;
}

void KeyParser::extended(uint8_t scanCode) {
  keys_.push_back(0);
  keys_.push_back(scanCode);
}

void KeyParser::flush() {
  for (char c : sequence_) keys_.push_back(static_cast<uint8_t>(c));
  sequence_.clear();
}

void KeyParser::startSequence(uint8_t byte) {
  if (sequence_.empty()) {
    if (byte == kEscape) {
      sequence_.push_back(static_cast<char>(byte));
    } else {
      keys_.push_back(byte == kTerminalBackspace ? kBackspace : byte);
    }
    return;
  }
  if (byte == '[' || byte == 'O') {
    sequence_.push_back(static_cast<char>(byte));
    return;
  }
  // ESC and then some other byte: the Escape key, then that byte afresh.
  flush();
  feed(byte);
}

void KeyParser::feed(uint8_t byte) {
  if (sequence_.size() < 2) {
    startSequence(byte);
    return;
  }
  if (sequence_[1] == 'O') {
    // ESC O x, the keys of a terminal in application mode.
    sequence_.clear();
    if (const uint8_t scan = finalByteKey(byte); scan != 0) extended(scan);
    return;
  }
  if (sequence_ == "\x1b[[") {
    // ESC [ [ A to E, F1 to F5 of the Linux console.
    sequence_.clear();
    if (byte >= 'A' && byte <= 'E') extended(static_cast<uint8_t>(kScanF1 + byte - 'A'));
    return;
  }
  if (sequence_ == "\x1b[" && byte == '[') {
    sequence_.push_back(static_cast<char>(byte));
    return;
  }
  if (byte >= 0x20 && byte <= 0x3F) {
    // Parameter and intermediate bytes.
    sequence_.push_back(static_cast<char>(byte));
    if (sequence_.size() > kLongestSequence) sequence_.clear();
    return;
  }
  if (byte >= 0x40 && byte <= 0x7E) {
    finishControlSequence(byte);
    return;
  }
  // A control byte inside a sequence: the sequence is broken and dropped, the
  // byte is a key of its own.
  sequence_.clear();
  feed(byte);
}

void KeyParser::finishControlSequence(uint8_t final) {
  const std::optional<std::vector<int>> numbers = parameters(sequence_.substr(2));
  sequence_.clear();
  if (!numbers) return;  // private or unknown parameters: not a key
  if (final == 'R' && numbers->size() == 2) {
    report_ = CursorPosition{(*numbers)[0], (*numbers)[1]};
    return;
  }
  const uint8_t scan = final == '~' ? tildeKey(numbers->front()) : finalByteKey(final);
  if (scan != 0) extended(scan);
}

}  // namespace trasbas
