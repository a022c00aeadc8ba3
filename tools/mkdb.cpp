// trasbas-mkdb: makes a database of the project's own.
//
//   trasbas-mkdb SOURCE OUT              the records of a text source
//   trasbas-mkdb --generate N [--seed S] OUT
//                                        N generated records (seed 1 unless given)
//
// OUT is the database's path without extension; OUT.MST and OUT.XRF are made
// anew (missing directories included). Exit codes: 0 done, 1 a bad call or a
// bad source (the reason on standard error), otherwise the run-time error of
// a failed file operation.

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/posix_platform.h"
#include "tools/db_source.h"

namespace {

constexpr const char* kUsage =
    "usage: trasbas-mkdb SOURCE OUT\n"
    "       trasbas-mkdb --generate N [--seed S] OUT";

// The message's lines, each a line of the error stream.
[[noreturn]] void fail(const std::string& message) {
  std::string_view rest = message;
  std::string_view prefix = "trasbas-mkdb: ";
  for (size_t end = rest.find('\n');; end = rest.find('\n')) {
    trasbas::errorLine(std::string(prefix) + std::string(rest.substr(0, end)));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
    prefix = "";
  }
  trasbas::endRun(trasbas::RunEnd::finished(trasbas::kExitUsage));
}

template <typename Number>
Number numberArgument(std::string_view word, std::string_view what) {
  Number value{};
  const auto [end, status] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (status != std::errc() || end != word.data() + word.size()) {
    fail(std::string(what) + " must be a whole number, not \"" + std::string(word) + "\"");
  }
  return value;
}

void prepareDirectory(const std::string& out) {
  const std::filesystem::path parent = std::filesystem::path(out).parent_path();
  std::error_code ignored;
  if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
}

// The whole source file, however long; one that cannot be opened or read to
// its end ends the tool.
std::string readSource(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  if (!file) fail("cannot read " + name);
  std::string text;
  std::vector<char> buffer(size_t{1} << 16);
  const auto size = static_cast<std::streamsize>(buffer.size());
  while (file.read(buffer.data(), size) || file.gcount() > 0) {
    text.append(buffer.data(), static_cast<size_t>(file.gcount()));
  }
  if (file.bad()) fail("cannot read " + name);
  return text;
}

void fromSource(const std::string& sourceName, const std::string& out) {
  const trasbas::ParsedSource source = trasbas::parseSource(readSource(sourceName));
  if (source.error) {
    fail(sourceName + ":" + std::to_string(source.error->line) + ": " + source.error->message);
  }
  prepareDirectory(out);
  trasbas::NewDatabase database(out);
  int deleted = 0;
  for (const trasbas::SourceRecord& record : source.records) {
    database.addRecord(record);
    if (record.deleted) ++deleted;
  }
  database.endDatabase();
  trasbas::consoleWriteLine(out + ": " + std::to_string(source.records.size()) + " records, " +
                            std::to_string(deleted) + " of them deleted");
}

void generated(int32_t count, uint64_t seed, const std::string& out) {
  prepareDirectory(out);
  trasbas::RecordGenerator generator(seed);
  trasbas::NewDatabase database(out);
  int32_t deleted = 0;
  for (int32_t i = 0; i < count; ++i) {
    const trasbas::SourceRecord record = generator.next();
    database.addRecord(record);
    if (record.deleted) ++deleted;
  }
  database.endDatabase();
  trasbas::consoleWriteLine(out + ": " + std::to_string(count) + " generated records, " +
                            std::to_string(deleted) + " of them deleted");
}

// Makes the database that the words ask for.
void makeDatabase(const std::vector<std::string>& words) {
  if (words.size() == 2 && words[0].rfind("--", 0) != 0) {
    fromSource(words[0], words[1]);
  } else if ((words.size() == 3 || words.size() == 5) && words[0] == "--generate") {
    const auto count = numberArgument<int32_t>(words[1], "N");
    if (count < 0) fail("N must not be negative");
    uint64_t seed = 1;
    if (words.size() == 5) {
      if (words[2] != "--seed") fail(kUsage);
      seed = numberArgument<uint64_t>(words[3], "S");
    }
    generated(count, seed, words.back());
  } else {
    fail(kUsage);
  }
}

}  // namespace

int main(int argc, char** argv) {
  trasbas::PosixPlatform platform;
  trasbas::installPlatform(&platform);
  try {
    makeDatabase(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const trasbas::RunEnd& end) {
    trasbas::endProgram(end);
  }
  trasbas::exitProgram(trasbas::kExitSuccess);
}
