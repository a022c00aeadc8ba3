#include "app/mfn_map.h"

#include <charconv>
#include <string_view>
#include <utility>

namespace trasbas {

void MfnMap::create(const std::string& name) {
  name_ = name;
  written_ = 0;
  file_ = createLineFile(name, "createMfnMap");
}

void MfnMap::addLine(int32_t inputMfn, int32_t outputMfn) {
  char line[32];
  char* end = std::to_chars(line, line + 11, inputMfn).ptr;
  *end++ = '\t';
  end = std::to_chars(end, end + 11, outputMfn).ptr;
  *end++ = '\n';
  const auto length = static_cast<size_t>(end - line);
  if (lines_.size() + length > kLinesWritten) writeLines();
  lines_.append(line, length);
}

void MfnMap::writeLines() {
  size_t from = 0;
  while (from < lines_.size()) {
    // Up to the last line end before the next page boundary of the file;
    // when the first line crosses it, up to the last one before the
    // boundary after.
    size_t room = kPage - written_ % kPage;
    size_t end = lines_.size();
    if (end - from > room) {
      size_t lineEnd = lines_.rfind('\n', from + room - 1);
      if (lineEnd == std::string::npos || lineEnd < from) {
        room += kPage;
        lineEnd = end - from > room ? lines_.rfind('\n', from + room - 1) : end - 1;
      }
      end = lineEnd + 1;
    }
    appendToFile(file_, std::string_view(lines_).substr(from, end - from), "writeMfnMap");
    written_ += end - from;
    from = end;
  }
  lines_.clear();
}

void MfnMap::closeOnTheWayOut(RunEnd& end) {
  if (file_ < 0) return;
  const FileId file = file_;
  file_ = -1;
  try {
    closeFile(file, "closeMfnMap");
  } catch (RunEnd& failure) {
    end.giveWayTo(std::move(failure));
  }
}

void MfnMap::abandon() noexcept {
  if (file_ < 0) return;
  abandonFile(file_);
  file_ = -1;
}

std::string goOnMapName(const std::string& name, int32_t next) {
  const size_t lastStart = name.size() - lastComponent(name).size();
  size_t dot = name.rfind('.');
  // A dot that begins the name (".map") or lies in a folder is no extension.
  if (dot == std::string::npos || dot <= lastStart) dot = name.size();
  return name.substr(0, dot) + "-" + std::to_string(next) + name.substr(dot);
}

}  // namespace trasbas
