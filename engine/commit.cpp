// The commit point (commit.h): batches, their flushes and the control record
// that counts them.

#include <cstring>
#include <string>

#include "engine/commit.h"
#include "engine/database.h"
#include "engine/format.h"
#include "engine/xrf.h"
#include "platform/platform.h"

namespace trasbas {

namespace {

// Marks the commit busy while it calls the platform: a failure there ends
// the program with the mark left set (commit.h).
class BusyCommit {
 public:
  explicit BusyCommit(Commits& commits) : commits_(commits) { commits_.busy = true; }
  ~BusyCommit() = default;
  BusyCommit(const BusyCommit&) = delete;
  BusyCommit& operator=(const BusyCommit&) = delete;
  void done() { commits_.busy = false; }

 private:
  Commits& commits_;
};

}  // namespace

void Database::noteStoredControlRecord() {
  const Block* first = master_.keptFirstBlock();
  if (first == nullptr) {
    master_.loadBlock(1);
    first = &master_.heldBytes();
  }
  std::memcpy(commits_.stored, first->data(), sizeof commits_.stored);
  commits_.storedInFile = fileRecords(master_.file, "writeRecord") > 0;
}

void Database::refuseChangedControlRecord(std::string_view operation) {
  uint8_t now[kFileRecordSize];
  const uint8_t* at = watchRecord(master_.file, 0);
  if (at == nullptr && fileRecords(master_.file, operation) == 0) {
    // A master file opened without blocks has a control record only in
    // memory until the first commit; one that lost its block 1 was cut.
    if (!commits_.storedInFile) return;
  } else {
    if (at == nullptr) {
      positionAtBlock(master_.file, 1, operation);
      readFileRecord(master_.file, now, operation);
      at = now;
    }
    if (std::memcmp(at, commits_.stored, sizeof commits_.stored) == 0) return;
  }
  // Nothing more goes into the files, at this end or any other, and the
  // file keeps what the other program wrote past this run's records.
  commits_.busy = true;
  keepFileSize(master_.file);
  runtimeError(kErrorGeneralFailure, errorPlace(operation, master_.name),
               fileDetail(master_.name,
                          "another program changed the output while this run wrote it; it is "
                          "left as that program left it"));
}

void Database::writeControlBlock(const ControlRecord& values) {
  const ControlRecord kept = control_;
  control_ = values;
  writeControlBlock();
  // The copy keeps its own values: NXTMFN one past the reserved MFN, the
  // free place after the last record placed.
  control_ = kept;
}

void Database::noteRecordWritten(int32_t sourceMfn, int64_t bytes) {
  commits_.written = CommitPoint{control_.NXTMFN, control_.NXTMFB, control_.NXTMFP, sourceMfn,
                                 commits_.written.records + 1};
  commits_.batchBytes += bytes;
  if (commits_.batchBytes >= commits_.batchLimit) sealBatch("writeRecord");
}

void Database::pollCommit() {
  if (commits_.busy) return;
  if (commits_.newFiles) {
    // The new files and their names on the disk before any commit.
    BusyCommit busy(commits_);
    flushNewFile(master_.file, "writeRecord");
    flushNewFile(xrf_.file, "writeRecord");
    commits_.newFiles = false;
    busy.done();
  }
  if (commits_.hasPending) advanceCommit(false, "writeRecord");
}

void Database::sealBatch(std::string_view operation) {
  if (commits_.hasPending) advanceCommit(true, operation);
  BusyCommit busy(commits_);
  commits_.pending = commits_.written;
  commits_.hasPending = true;
  commits_.renumbering = false;
  commits_.batchBytes = 0;
  startFlush(master_.file, operation);
  startFlush(xrf_.file, operation);
  commits_.storedSinceFlush = false;
  busy.done();
}

void Database::advanceCommit(bool wait, std::string_view operation) {
  while (commits_.hasPending) {
    BusyCommit busy(commits_);
    if (!commits_.renumbering) {
      if (!flushCompleted(master_.file, wait, operation) ||
          !flushCompleted(xrf_.file, wait, operation)) {
        busy.done();
        return;
      }
      // The blocks that a later block now follows, with that block on the
      // disk: their positive numbers, on the disk before the control
      // record names an MFN past them.
      if (renumberXrfBlocks(locateXrfEntry(commits_.pending.nextMfn).block, operation)) {
        startFlush(xrf_.file, operation);
        commits_.renumbering = true;
        busy.done();
        continue;
      }
    } else if (!flushCompleted(xrf_.file, wait, operation)) {
      busy.done();
      return;
    }
    busy.done();
    storeCommit(operation);
  }
}

bool Database::renumberXrfBlocks(int32_t below, std::string_view operation) {
  bool wrote = false;
  for (int32_t k = commits_.renumberedBelow; k < below; ++k) {
    Block block;
    if (xrf_.heldBlock == k) {
      block = xrf_.buffer;
    } else if (const uint8_t* at = watchRecord(xrf_.file, k - 1)) {
      std::memcpy(block.data(), at, block.size());
    } else {
      positionAtBlock(xrf_.file, k, operation);
      readFileRecord(xrf_.file, block.data(), operation);
    }
    if (xrfBlockNumber(block) == k) continue;
    setXrfBlockNumber(block, k);
    xrf_.writeXrfBlockFrom(k, block);
    if (xrf_.heldBlock == k) xrf_.buffer = block;
    wrote = true;
  }
  if (below > commits_.renumberedBelow) commits_.renumberedBelow = below;
  return wrote;
}

void Database::storeCommit(std::string_view operation) {
  BusyCommit busy(commits_);
  refuseChangedControlRecord(operation);
  ControlRecord values = control_;
  values.NXTMFN = commits_.pending.nextMfn;
  values.NXTMFB = commits_.pending.nextBlock;
  values.NXTMFP = commits_.pending.nextPosition;
  writeControlBlock(values);
  noteStoredControlRecord();
  commits_.committed = commits_.pending;
  commits_.hasPending = false;
  commits_.renumbering = false;
  commits_.storedSinceFlush = true;
  busy.done();
}

void Database::commit(bool durable) {
  if (!commits_.writes || commits_.busy || master_.file < 0 || xrf_.file < 0) return;
  const std::string_view operation = "closeDatabase";
  // Nothing more may be written, nor the reserved space cut off, over what
  // another program wrote.
  refuseChangedControlRecord(operation);
  if (commits_.newFiles) {
    BusyCommit busy(commits_);
    flushNewFile(master_.file, operation);
    flushNewFile(xrf_.file, operation);
    commits_.newFiles = false;
    busy.done();
  }
  if (commits_.hasPending) advanceCommit(true, operation);
  if (!(commits_.written == commits_.committed)) {
    sealBatch(operation);
    advanceCommit(true, operation);
  }
  if (durable && commits_.storedSinceFlush) {
    BusyCommit busy(commits_);
    flushFile(master_.file, operation);
    commits_.storedSinceFlush = false;
    busy.done();
  }
}

}  // namespace trasbas
