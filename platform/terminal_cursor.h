// Where a terminal's cursor stands as line output moves it: printable
// characters take a cell each (the continuation bytes of UTF-8 none), a line
// end goes to the start of the next row or scrolls at the bottom, and
// carriage return, backspace and tab move within the row. Also the lowest row
// the output wrote into, which moves up as the terminal scrolls, and whether
// the output so far ends a line. Pure: the caller writes the bytes and tells
// this what it wrote.

#pragma once

#include <string_view>

#include "platform/platform.h"

namespace trasbas {

class TerminalCursor {
 public:
  // The terminal's size in rows and columns; 80 x 25 until told otherwise.
  void setSize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
  }
  int rows() const { return rows_; }
  int columns() const { return columns_; }

  // The terminal's answer to the position request, kept inside the terminal.
  // Until it comes the position is unknown.
  void positionReported(int row, int column);
  bool known() const { return known_; }

  // The cursor, 1-based; a column one past the width is the terminal's
  // pending wrap: the next character goes to the start of the next row.
  int row() const { return row_; }
  int column() const { return column_; }

  // Moves the cursor to the position, kept inside the terminal.
  void moveTo(int row, int column);

  // Follows the cursor through the bytes written at it.
  void follow(std::string_view bytes);
  // Notes only whether the bytes end a line, for output whose place on the
  // screen nothing asks (no escape sequences: no cursor to move or report).
  void followLineEnd(std::string_view bytes) {
    if (!bytes.empty()) outputEndsLine_ = bytes.back() == '\n';
  }

  // Something else (a drawing) wrote into the row.
  void markRowWritten(int row);
  // The lowest row that output wrote into, 0 for none.
  int lowestRow() const { return lowestRow_; }

  // Whether the last bytes followed end with a line end (true before any).
  bool outputEndsLine() const { return outputEndsLine_; }

 private:
  void newLine();
  void advance(size_t cells);

  bool known_ = false;
  int row_ = 1;
  int column_ = 1;
  int rows_ = kScreenRows;
  int columns_ = kScreenColumns;
  int lowestRow_ = 0;
  bool outputEndsLine_ = true;
};

}  // namespace trasbas
