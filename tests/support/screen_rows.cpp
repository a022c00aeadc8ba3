/*
 * Turns screen images into strings that a test can compare. A cell takes two bytes, the character
 * at the offset from at() and the attribute right after it. Rows and columns count from 1 and an
 * area includes both its ends, so rows 2 to 4 give three strings.
 */
#include "tests/support/screen_rows.h"

#include "platform/cp437.h"
#include "platform/platform.h"
#include "platform/screen_cells.h"

namespace trasbas::support {

namespace {

int at(int row, int column) { return ScreenCells::offset(row, column); }

}  // namespace

std::vector<std::string> textRows(const uint8_t* image, int top, int left, int bottom, int right) {
  std::vector<std::string> rows;
  for (int r = top; r <= bottom; ++r) {
    std::string line;
    // A character outside ASCII takes several bytes in UTF-8, so the length of a line can exceed
    // its number of columns.
    for (int c = left; c <= right; ++c) appendUtf8(line, cp437ToUnicode(image[at(r, c)]));
    rows.push_back(line);
  }
  return rows;
}

std::vector<std::string> attributeRows(const uint8_t* image, int top, int left, int bottom,
                                       int right, const std::map<uint8_t, char>& legend) {
  std::vector<std::string> rows;
  for (int r = top; r <= bottom; ++r) {
    std::string line;
    for (int c = left; c <= right; ++c) {
      const auto found = legend.find(image[at(r, c) + 1]);
      line += found == legend.end() ? '?' : found->second;
    }
    rows.push_back(line);
  }
  return rows;
}

std::vector<std::string> changedCells(const uint8_t* before, const uint8_t* after) {
  std::vector<std::string> cells;
  for (int r = 1; r <= kScreenRows; ++r) {
    for (int c = 1; c <= kScreenColumns; ++c) {
      const int i = at(r, c);
      // Either byte is enough to list the cell; the entry then shows the state in `after`.
      if (before[i] == after[i] && before[i + 1] == after[i + 1]) continue;
      std::string cell = std::to_string(r);
      cell += ',';
      cell += std::to_string(c);
      cell += ' ';
      appendUtf8(cell, cp437ToUnicode(after[i]));
      cell += '/';
      cell += std::to_string(after[i + 1]);
      cells.push_back(cell);
    }
  }
  return cells;
}

}  // namespace trasbas::support
