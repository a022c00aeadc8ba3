/*
 * Runs a Perl script on a database through the shell and parses the words it prints into an
 * IsisView. Its error stream goes to a temporary file, so messages cannot mix with the output
 * being parsed. asIsisReaderSees brings expected fields into the form that this view can be
 * compared with.
 */
#include "tests/support/isis_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace trasbas::support {

namespace {

// Inside single quotes only the quote itself is special: it closes the string, adds an escaped
// quote and opens it again, so it's becomes 'it'\''s'.
std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Expects a hex digit; other characters are not detected.
int nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

std::string fromHex(const std::string& hex) {
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(nibble(hex[i]) * 16 + nibble(hex[i + 1]));
  }
  return out;
}

}  // namespace

bool isisReaderAvailable() { return std::system("perl -MBiblio::Isis -e 1 >/dev/null 2>&1") == 0; }

std::optional<IsisView> readWithIsisReader(const std::string& directory,
                                           const std::string& baseName) {
  char errorsPath[] = "/tmp/isis_reader_errors_XXXXXX";
  const int fd = ::mkstemp(errorsPath);
  if (fd < 0) return std::nullopt;
  ::close(fd);
  const std::string command =
      std::string("perl ") +
      shellQuote(std::string(TRASBAS_SOURCE_DIR) + "/tests/support/isis_dump.pl") + " " +
      shellQuote(directory + baseName) + " 2>" + shellQuote(errorsPath);
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string output;
  char buffer[65536];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  // Waits for the command to end, so the error file is complete when it is read below.
  const int status = ::pclose(pipe);

  IsisView view;
  {
    std::ifstream errors(errorsPath);
    std::stringstream text;
    text << errors.rdbuf();
    view.errors = text.str();
  }
  std::remove(errorsPath);
  if (status != 0) return std::nullopt;

  std::istringstream lines(output);
  std::string word;
  int32_t mfn = 0;
  while (lines >> word) {
    if (word == "count") {
      lines >> view.count;
    } else if (word == "mfn") {
      lines >> mfn;
      // Creates the entry even when no field line follows, so a record without fields is present
      // but empty.
      view.records[mfn];
    } else if (word == "field") {
      int tag = 0;
      std::string hex;
      lines >> tag >> hex;
      // An empty value is printed as "-", because reading by words would skip an empty one and
      // take the next word instead.
      view.records[mfn].emplace_back(tag, hex == "-" ? std::string() : fromHex(hex));
    } else {
      return std::nullopt;
    }
  }
  return view;
}

Fields asIsisReaderSees(const Fields& fields) {
  Fields out;
  for (const auto& f : fields) {
    if (!f.data.empty()) out.push_back(f);
  }
  // The sort must be stable, or repeated occurrences of a tag could change their order.
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.tag < b.tag; });
  return out;
}

}  // namespace trasbas::support
