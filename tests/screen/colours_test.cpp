/*
 * Checks how the table of 17 colours is read from the colour file, and what comes of a file that
 * is absent, short, malformed or too long. The fixture puts files into a fake platform,
 * loadColourTable() or readColourFile() returns a table, and currentTable() reads it back entry by
 * entry. Numbers lacking in a readable file become 0, while a file that cannot be read gives the
 * defaults.
 */
#include "screen/colours.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/fake_platform.h"

namespace trasbas {
namespace {

using namespace std::string_literals;
using Table = std::array<uint8_t, kColourEntries>;

// A table that starts with the given entries and holds 0 after them.
Table startingWith(std::vector<uint8_t> entries) {
  // The index is not checked, so callers must pass at most 17 entries.
  Table table{};
  for (size_t i = 0; i < entries.size(); ++i) table[i] = entries[i];
  return table;
}

class ColoursTest : public ::testing::Test {
 protected:
  ColoursTest() {
    fake_.install();
    // Something that is neither the defaults nor the file's numbers, so that
    // every case shows that it set the whole table.
    const std::string nines = "9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9";
    fake_.files["OTHER.CFG"] = std::vector<uint8_t>(nines.begin(), nines.end());
  }

  void putFile(const std::string& text) {
    fake_.files[kColourFileName] = std::vector<uint8_t>(text.begin(), text.end());
  }

  // Every entry of the table read last, through the entries' reader.
  Table currentTable() const {
    Table table{};
    // entry() counts from 1 and the array from 0: entry 17 goes to index 16.
    for (int i = 1; i <= kColourEntries; ++i) table[i - 1] = table_.entry(static_cast<uint8_t>(i));
    return table;
  }

  FakePlatform fake_;
  ColourTable table_;
};

TEST_F(ColoursTest, DefaultsWithoutAColourFile) {
  table_ = readColourFile("OTHER.CFG");  // something else in the table first
  table_ = loadColourTable();
  EXPECT_EQ(currentTable(),
            (Table{23, 98, 59, 47, 121, 6, 23, 6, 7, 15, 113, 71, 0, 139, 157, 110, 111}));
}

TEST_F(ColoursTest, ReadOnlyColourFileCountsAsAbsent) {
  // The numbers are valid, so the defaults can only come from the read-only mark; had the file
  // been read, the table would start with 1, 2, 3.
  putFile("1 2 3");
  fake_.readOnlyFiles.insert(kColourFileName);
  table_ = loadColourTable();
  EXPECT_EQ(currentTable(), kDefaultColours);
}

TEST_F(ColoursTest, ReadsTheNumbersOfTheFile) {
  const std::string seventeen = "10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26";
  std::string oneALine = seventeen;
  for (char& c : oneALine) {
    if (c == ' ') c = '\n';
  }
  const Table tenOn = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26};
  struct Case {
    std::string file;
    Table table;
  };
  // Control bytes such as 0, 1 and 31 part the numbers as blanks do. An entry keeps the low byte
  // of its number: 300 gives 300 - 256 = 44, -1 gives 255 and $100 gives 0.
  const std::vector<Case> cases = {
      {seventeen, tenOn},
      {oneALine, tenOn},
      {"10\r\n11\t12\x01\x00"
       "13 \x1f 14 15 16 17 18 19 20 21 22 23 24 25 26"s,
       tenOn},
      {seventeen + " 27 28 and then words, 1,2", tenOn},  // nothing after the 17th is read
      {"31", startingWith({31})},
      {"", Table{}},
      {"  \n\n  ", Table{}},
      {"$1F -1 256 300 +7 $ff -$1 $FFFFFFFF 2147483647 -2147483648 $100 0000000000042",
       startingWith({31, 255, 0, 44, 7, 255, 255, 255, 255, 0, 0, 42})},
      {"5 6\x1a 7 8", startingWith({5, 6})},  // code 26 ends the text
      {"5 6\x1a"
       "abc",
       startingWith({5, 6})},
      {"5 6\x1a", startingWith({5, 6})},
  };
  for (const Case& c : cases) {
    table_ = readColourFile("OTHER.CFG");
    putFile(c.file);
    table_ = loadColourTable();
    EXPECT_EQ(currentTable(), c.table) << "file: " << c.file;
  }
}

TEST_F(ColoursTest, ATokenThatIsNoNumberEndsTheProgramWith106) {
  // The last file has 16 good numbers before "1e2", which is therefore the 17th and still read;
  // behind the 17th it would not matter.
  const std::vector<std::string> files = {
      "23,98",       "1 2 x",      "+",   "-",    "$",
      "$G",          "1x",         "--1", "+-1",  "2147483648",
      "-2147483649", "$100000000", "1.5", "\xFF", "3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 1e2",
  };
  for (const std::string& file : files) {
    putFile(file);
    // The fake gathers messages over the rounds, so without this the comparison with a single
    // message would fail from the second file on.
    fake_.errors.clear();
    // A result of -1 means that the call returned without ending the program.
    const int code = exitCodeOf([&] { table_ = loadColourTable(); });
    if (code == -1) {
      ADD_FAILURE() << "no error for: " << file;
    } else {
      EXPECT_EQ(code, 106) << file;
    }
    EXPECT_EQ(fake_.errors,
              std::vector<std::string>{"Runtime error 106 at readColourFile ATT.CFG."})
        << file;
    EXPECT_TRUE(fake_.console.empty());
  }
}

// A colour file without end (a link to /dev/zero, a FIFO that is always
// written) is read up to 64 KiB: its numbers must lie within them.
TEST_F(ColoursTest, OnlyTheFirst64KiBOfTheFileAreRead) {
  const size_t limit = size_t{64} * 1024;
  const std::string seventeen = "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17";
  const Table counted = startingWith({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17});
  struct Case {
    std::string text;
    bool refused;
    Table table;
    const char* what;
  };
  // The bound counts only while numbers are still wanted: 17 numbers or an end-of-file mark before
  // it stop the reading. Exactly 65536 blanks pass as a file without numbers, one more is refused.
  // Of "12345" only "12" lies within the bound, and it must not be taken as a number.
  const Case cases[] = {
      {seventeen + " " + std::string(size_t{100} * 1024, 'x'), false, counted,
       "17 numbers, then junk"},
      {std::string(limit, ' '), false, Table{}, "64 KiB of blanks and the end"},
      {std::string(limit + 1, ' '), true, Table{}, "blanks past 64 KiB"},
      {std::string(limit + 1, '\0'), true, Table{}, "zero bytes past 64 KiB"},
      {std::string(limit - 2, ' ') + "12345", true, Table{}, "a number across the bound"},
      {"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16" + std::string(limit, ' '), true, Table{},
       "16 numbers, then blanks past the bound"},
      {"7 \x1A" + std::string(limit, ' '), false, startingWith({7}),
       "an end-of-file mark before the bound"},
  };
  for (const Case& c : cases) {
    putFile(c.text);
    fake_.errors.clear();
    const int code = exitCodeOf([&] { table_ = loadColourTable(); });
    if (c.refused) {
      EXPECT_EQ(code, 106) << c.what;
      // A malformed number ends with the same code 106; the second message is what tells the two
      // apart.
      EXPECT_EQ(fake_.errors,
                (std::vector<std::string>{"Runtime error 106 at readColourFile ATT.CFG.",
                                          "trasbas: ATT.CFG: no 17 numbers in its first 64 KiB"}))
          << c.what;
    } else {
      // The table is compared in this branch only, so the one given in a refused case is a filler.
      EXPECT_EQ(code, -1) << c.what;
      EXPECT_EQ(currentTable(), c.table) << c.what;
    }
  }
}

TEST_F(ColoursTest, AFileThatCannotBeReadGivesTheDefaults) {
  table_ = readColourFile("OTHER.CFG");
  // The missing name goes straight to readColourFile(), so the defaults must come from the reader
  // itself and replace the nines loaded before.
  table_ = readColourFile("MISSING.CFG");
  EXPECT_EQ(currentTable(), kDefaultColours);
}

}  // namespace
}  // namespace trasbas
