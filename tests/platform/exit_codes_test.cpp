// The exit-code tables of README.md and of the manual page list the codes of
// kExitCodes, no more and no fewer.

#include "platform/exit_codes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/whole_file.h"

namespace trasbas {
namespace {

// The codes a table names: single codes, and the first and last of a range
// ("150–162" in README, "150\(en162" in the manual page).
struct Documented {
  std::set<int> codes;
  std::vector<std::pair<int, int>> ranges;

  void add(const std::string& cell) {
    for (const std::string dash : {"\u2013", "\\(en"}) {
      const size_t at = cell.find(dash);
      if (at != std::string::npos) {
        const int first = std::stoi(cell.substr(0, at));
        const int last = std::stoi(cell.substr(at + dash.size()));
        ranges.emplace_back(first, last);
        codes.insert(first);
        codes.insert(last);
        return;
      }
    }
    std::istringstream list(cell);
    std::string code;
    while (std::getline(list, code, ',')) codes.insert(std::stoi(code));
  }
  bool covers(int code) const {
    return codes.contains(code) || std::ranges::any_of(ranges, [code](const auto& range) {
             return code >= range.first && code <= range.second;
           });
  }
};

// README.md: the rows of the table under "### Exit codes", code cell first.
Documented readmeTable() {
  Documented table;
  std::istringstream lines(support::readFileText(std::string(TRASBAS_SOURCE_DIR) + "/README.md"));
  std::string line;
  bool inSection = false;
  while (std::getline(lines, line)) {
    if (line.rfind("### ", 0) == 0 || line.rfind("## ", 0) == 0) {
      inSection = line == "### Exit codes";
      continue;
    }
    if (!inSection || line.rfind("| ", 0) != 0 || line.rfind("| code", 0) == 0) continue;
    table.add(line.substr(2, line.find(" |", 2) - 2));
  }
  return table;
}

// doc/trasbas.1: the ".B <codes>" line after each ".TP" of EXIT STATUS.
Documented manualTable() {
  Documented table;
  std::istringstream lines(
      support::readFileText(std::string(TRASBAS_SOURCE_DIR) + "/doc/trasbas.1"));
  std::string line;
  bool inSection = false;
  bool tagNext = false;
  while (std::getline(lines, line)) {
    if (line.rfind(".SH", 0) == 0) {
      inSection = line == ".SH EXIT STATUS";
      continue;
    }
    if (!inSection) continue;
    if (tagNext && line.rfind(".B ", 0) == 0) table.add(line.substr(3));
    tagNext = line == ".TP";
  }
  return table;
}

TEST(ExitCodesTest, TheDocumentedTablesListEveryCodeAndNoOther) {
  const std::set<int> listed(std::begin(kExitCodes), std::end(kExitCodes));
  ASSERT_EQ(listed.size(), std::size(kExitCodes)) << "a code listed twice";
  const struct {
    const char* name;
    Documented table;
  } documents[] = {{"README.md", readmeTable()}, {"doc/trasbas.1", manualTable()}};
  for (const auto& d : documents) {
    ASSERT_FALSE(d.table.codes.empty()) << d.name << ": no exit-code table found";
    for (const int code : listed) EXPECT_TRUE(d.table.covers(code)) << d.name << " lacks " << code;
    for (const int code : d.table.codes) {
      EXPECT_EQ(listed.count(code), 1u) << d.name << " names " << code << ", which is not listed";
    }
  }
}

}  // namespace
}  // namespace trasbas
