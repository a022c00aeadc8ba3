#include "tools/db_source.h"

#include <array>
#include <charconv>

#include "engine/database.h"
#include "engine/format.h"
#include "engine/output_record.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace trasbas {

namespace {

constexpr std::string_view kDeletedMark = "*deleted";

// Whether a field of `length` bytes still fits after fields that already
// take `outLength` bytes (6 per field plus their data): the rule of addField.
bool fits(int outLength, size_t length) {
  return static_cast<int64_t>(outLength) + static_cast<int64_t>(length) <= kMaxDataBytes;
}

std::optional<SourceError> checkRecord(const SourceRecord& record, int line) {
  if (record.fields.empty()) return SourceError{line, "a record without fields"};
  if (record.fields.size() > static_cast<size_t>(kMaxFields)) {
    return SourceError{line, "a record of more than 200 fields"};
  }
  int outLength = 0;
  for (const SourceField& f : record.fields) {
    if (!fits(outLength, f.text.size())) {
      return SourceError{line, "a record too long for a database record (8000 bytes)"};
    }
    outLength += static_cast<int>(f.text.size()) + kDirectoryEntrySize;
  }
  return std::nullopt;
}

// Appends a field of any length: up to 255 bytes through addField, longer
// ones straight into the output record by the same rules.
void appendField(OutputRecord& out, const SourceField& field) {
  if (field.text.size() <= static_cast<size_t>(Text::kMaxLength)) {
    out.addField(field.tag, Text(field.text));
    return;
  }
  if (out.outFieldCount >= kMaxFields || !fits(out.outLength, field.text.size())) return;
  OutputEntry& e = out.outDirectory[out.outFieldCount];
  e.tag = field.tag;
  e.position = out.outNextPos;
  e.length = static_cast<uint16_t>(field.text.size());
  for (size_t i = 0; i < field.text.size(); ++i) {
    out.outData[out.outNextPos - 1 + i] = static_cast<uint8_t>(field.text[i]);
  }
  ++out.outFieldCount;
  out.outNextPos = static_cast<uint16_t>(out.outNextPos + field.text.size());
  out.outLength = static_cast<int16_t>(out.outLength + field.text.size() + kDirectoryEntrySize);
}

// Words for generated texts: a library's vocabulary.
constexpr std::array<std::string_view, 48> kWords = {
    "library",  "catalogue", "records",       "index",     "subject",   "author",   "title",
    "exchange", "format",    "documentation", "retrieval", "thesaurus", "terms",    "users",
    "study",    "methods",   "collections",   "centres",   "archives",  "serials",  "data",
    "input",    "rules",     "procedures",    "of",        "the",       "and",      "a",
    "in",       "for",       "with",          "between",   "national",  "regional", "university",
    "public",   "science",   "agriculture",   "health",    "education", "history",  "water",
    "planning", "survey",    "report",        "review",    "guide",     "manual"};

// The tags of generated records and the lengths their fields take.
struct TagStyle {
  int16_t tag;
  int weight;  // how often the tag is chosen, out of the sum of weights
  int shortest;
  int longest;
  bool upper;
};
constexpr std::array<TagStyle, 10> kTagStyles = {{
    {10, 24, 10, 40, false},   // author, often repeated
    {24, 10, 20, 200, false},  // title
    {26, 8, 20, 60, false},    // imprint
    {30, 6, 10, 20, false},    // pages
    {40, 4, 10, 80, false},    // series
    {50, 4, 10, 60, false},    // language and notes
    {69, 24, 10, 40, true},    // subject, often repeated
    {70, 8, 100, 600, false},  // abstract
    {76, 4, 10, 80, false},    // classification
    {90, 8, 20, 120, false},   // notes
}};

// The line of the text that starts at `start`, without its line end; `start`
// moves to the next line.
std::string_view nextLine(std::string_view text, size_t& start) {
  size_t end = text.find('\n', start);
  if (end == std::string_view::npos) end = text.size();
  std::string_view line = text.substr(start, end - start);
  start = end + 1;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Adds the field of a field line, "<tag> <text>", to the record; the error
// of the line when it is not one.
std::optional<SourceError> addFieldLine(std::string_view line, int lineNumber,
                                        SourceRecord& record) {
  int tag = 0;
  const auto [rest, status] = std::from_chars(line.data(), line.data() + line.size(), tag);
  const size_t digits = static_cast<size_t>(rest - line.data());
  if (status != std::errc() || line.front() == '-' || line.front() == '+' || tag < 1 ||
      tag > INT16_MAX || digits >= line.size() || line[digits] != ' ') {
    return SourceError{lineNumber, "a field line is a tag (1 to 32767), a blank and the text"};
  }
  if (digits + 1 == line.size()) return SourceError{lineNumber, "a field without text"};
  record.fields.push_back(
      SourceField{static_cast<int16_t>(tag), std::string(line.substr(digits + 1))});
  return std::nullopt;
}

}  // namespace

ParsedSource parseSource(std::string_view text) {
  ParsedSource result;
  SourceRecord record;
  bool inRecord = false;
  int recordLine = 0;
  int lineNumber = 0;
  const auto finish = [&]() -> bool {
    if (!inRecord) return true;
    if (auto error = checkRecord(record, recordLine)) {
      result.error = error;
      return false;
    }
    result.records.push_back(record);
    record = SourceRecord{};
    inRecord = false;
    return true;
  };
  size_t start = 0;
  while (start < text.size()) {
    const std::string_view line = nextLine(text, start);
    ++lineNumber;
    if (line.empty()) {
      if (!finish()) return result;
      continue;
    }
    if (line.front() == '#') continue;
    if (!inRecord) {
      inRecord = true;
      recordLine = lineNumber;
      if (line == kDeletedMark) {
        record.deleted = true;
        continue;
      }
    }
    if (line == kDeletedMark) {
      result.error = SourceError{lineNumber, "\"*deleted\" must be the first line of its record"};
      return result;
    }
    result.error = addFieldLine(line, lineNumber, record);
    if (result.error) return result;
  }
  finish();
  return result;
}

uint64_t RecordGenerator::random() {
  // splitmix64: the same sequence from the same seed on every system.
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

int RecordGenerator::between(int low, int high) {
  return low + static_cast<int>(random() % static_cast<uint64_t>(high - low + 1));
}

std::string RecordGenerator::words(int length, bool upper) {
  std::string text;
  while (static_cast<int>(text.size()) < length) {
    std::string word(kWords[random() % kWords.size()]);
    if (upper) {
      for (char& c : word) c = static_cast<char>(c - 'a' + 'A');
    } else if (text.empty()) {
      word[0] = static_cast<char>(word[0] - 'a' + 'A');
    }
    if (!text.empty()) text += ' ';
    text += word;
  }
  text.resize(static_cast<size_t>(length));
  if (text.back() == ' ') text.back() = '.';
  return text;
}

SourceRecord RecordGenerator::next() {
  SourceRecord record;
  record.deleted = between(1, 50) == 1;
  const bool nearFourThousand = between(1, 30) == 1;
  const int count = nearFourThousand ? between(8, 15) : between(5, 15);
  // A long record: its data are shared out evenly, so that with its leader
  // and directory it ends up just under 4,000 bytes (every field 10 to 600).
  const int longData = 3990 - 18 - 6 * count - between(0, 60);
  int totalWeight = 0;
  for (const TagStyle& s : kTagStyles) totalWeight += s.weight;
  for (int i = 0; i < count; ++i) {
    int pick = between(1, totalWeight);
    const TagStyle* style = kTagStyles.data();
    for (const TagStyle& s : kTagStyles) {
      style = &s;
      pick -= s.weight;
      if (pick <= 0) break;
    }
    int length = between(style->shortest, style->longest);
    if (nearFourThousand) length = longData / count + (i < longData % count ? 1 : 0);
    record.fields.push_back(SourceField{style->tag, words(length, style->upper)});
  }
  return record;
}

NewDatabase::NewDatabase(const std::string& baseName)
    : db_(Database::createDatabase(Text(), Text(baseName))) {}

void NewDatabase::addRecord(const SourceRecord& record) {
  built_.clear();
  db_->startOutputRecord();
  for (const SourceField& field : record.fields) appendField(built_, field);
  db_->writeRecord(built_);
  if (record.deleted) db_->markWrittenRecordDeleted();
}

void NewDatabase::endDatabase() { db_->closeDatabase(); }

}  // namespace trasbas
