// The map of a run's records ("--mfn-map=FILE"): for each record written,
// one line of its input MFN, a tab and its output MFN ("4\t3"), in the order
// written, and nothing else. The file is made anew when the run opens its
// databases, so that one that cannot be made ends the run before the
// output changes.
//
// A record's line is written once the record is in the output, that is
// once a commit of the output names it (engine/commit.h); the lines of the
// records a commit names go to the file together, right after it, by one
// write for each kLinesWritten bytes of them: the file
// never names a record that is not in the output, and a run stopped any way
// it can see has a line for every record it wrote. A kill between a commit
// and those writes leaves records of the output's last commit without their
// lines, and all before them with theirs. A kill can also cut a write
// short, but only where it crosses a page boundary of the file: so each
// write crosses one only inside its first line, and is cut, if ever, in
// that line alone (a last line without its line end, which is no line of
// the map). The lines reach the file as
// the kernel holds it at once, like the records, and are flushed to stable
// storage with the output when the run closes its databases.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "platform/run_end.h"

namespace trasbas {

class MfnMap {
 public:
  MfnMap() = default;
  ~MfnMap() { abandon(); }
  MfnMap(const MfnMap&) = delete;
  MfnMap& operator=(const MfnMap&) = delete;

  // Makes the file anew, empty; a file that cannot be made is a run-time
  // error report.
  void create(const std::string& name);
  bool isOpen() const { return file_ >= 0; }
  // The most bytes of lines that one write takes.
  static constexpr size_t kLinesWritten = size_t{64} * 1024;

  // The line of a record written, kept until writeLines; the lines kept
  // are written first when the line would take them past kLinesWritten
  // bytes.
  void addLine(int32_t inputMfn, int32_t outputMfn);
  // Writes the lines added since the last call, by writes that each cross a
  // page boundary of the file only inside their first line.
  void writeLines();
  // Closes the file, flushed; a flush that fails takes the end's place.
  void closeOnTheWayOut(RunEnd& end);
  // Lets go of the file without a flush.
  void abandon() noexcept;

 private:
  FileId file_ = -1;
  std::string name_;
  std::string lines_;   // added, not yet written
  size_t written_ = 0;  // the file's length
  // The page of the file that a kill never cuts a write inside.
  static constexpr size_t kPage = 4096;
};

// The map's name in the command that goes on from input MFN `next`: the
// name with "-<next>" before its extension ("out.map" gives
// "out-1201.map", "map" gives "map-1201"), so that the map of the run that
// stopped is kept.
std::string goOnMapName(const std::string& name, int32_t next);

}  // namespace trasbas
