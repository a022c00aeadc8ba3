#include "platform/terminal_cursor.h"

#include <algorithm>
#include <cstdint>

namespace trasbas {

void TerminalCursor::positionReported(int row, int column) {
  known_ = true;
  row_ = std::clamp(row, 1, rows_);
  column_ = std::clamp(column, 1, columns_);
}

void TerminalCursor::moveTo(int row, int column) {
  row_ = std::min(row, rows_);
  column_ = std::min(column, columns_);
}

void TerminalCursor::markRowWritten(int row) { lowestRow_ = std::max(lowestRow_, row); }

void TerminalCursor::newLine() {
  column_ = 1;
  if (row_ < rows_) {
    ++row_;
  } else if (lowestRow_ > 0) {
    --lowestRow_;  // the terminal scrolled: what was written moved up a row
  }
}

namespace {

bool printableAscii(char ch) {
  const auto c = static_cast<uint8_t>(ch);
  return c >= 0x20 && c < 0x80;
}

}  // namespace

// Characters that take a cell each, a row's worth at a time.
void TerminalCursor::advance(size_t cells) {
  while (cells > 0) {
    if (column_ > columns_) newLine();
    lowestRow_ = std::max(lowestRow_, row_);
    const size_t room = static_cast<size_t>(std::max(1, columns_ - column_ + 1));
    const size_t take = std::min(cells, room);
    column_ += static_cast<int>(take);
    cells -= take;
  }
}

void TerminalCursor::follow(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<uint8_t>(bytes[i]);
    if (printableAscii(bytes[i])) {
      size_t end = i + 1;
      while (end < bytes.size() && printableAscii(bytes[end])) ++end;
      advance(end - i);
      i = end - 1;
    } else if (c == '\n') {
      newLine();
    } else if (c == '\r') {
      column_ = 1;
    } else if (c == '\b') {
      column_ = std::max(1, std::min(column_, columns_) - 1);
    } else if (c == '\t') {
      column_ = std::min(columns_, ((column_ - 1) / 8 + 1) * 8 + 1);
    } else if (c < 0x20 || (c & 0xC0) == 0x80) {
      // Other control bytes and the continuation bytes of UTF-8 take no cell.
    } else {
      advance(1);
    }
  }
  followLineEnd(bytes);
}

}  // namespace trasbas
