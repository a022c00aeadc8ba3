// The states in which a kill can leave the files of a run whose every change
// the fake platform recorded (FakePlatform::stores): before and after each
// store, and, within a store that changes a record the file already held,
// after each piece of it that differs (platform/block_store.h says why a kill
// leaves each piece whole). A record stored past the end of a file that grows
// ahead is first seen as a zero record, as its reserved space would be; past
// the end of any other file it appears whole, as one write makes it, and so
// do the bytes appended to a file of lines.

#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/fake_platform.h"

namespace trasbas::support {

using FileMap = std::map<std::string, std::vector<uint8_t>>;

struct CutMoment {
  size_t store = 0;  // stores made whole before this moment
  int pieces = 0;    // pieces of the next store made already
  std::string text() const;
};

// Calls visit with every state, in the order of the run, starting from
// `files` as they were when the first recorded store was made.
void forEachCutState(FileMap files, const std::vector<FakePlatform::Store>& stores,
                     const std::set<std::string>& grownAhead,
                     const std::function<void(const FileMap&, const CutMoment&)>& visit);

// The states in which a power cut can leave the named files of such a run,
// after each store and each completed flush: for each file its content at
// its last completed flush (or from before the run), and, of every 4 KiB page
// written since, either that content or the page cache's, with the size of
// either (FakePlatform::Store::kFlushBegun says what a flush makes durable).
// A file that the run made or emptied counts as unknown until its first
// flush: no state is visited before every named file is known. Each moment
// gives statesPerMoment states, drawn from `seed`; visit gets the moment
// (the stores made before it).
void forEachPowerCutState(FileMap files, const std::vector<FakePlatform::Store>& stores,
                          const std::set<std::string>& names, int statesPerMoment, uint32_t seed,
                          const std::function<void(const FileMap&, size_t)>& visit);

}  // namespace trasbas::support
