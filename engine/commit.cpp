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
  const Block* first = knownBlocks.firstBlock();
  if (first == nullptr) {
    loadMasterBlocks(1);
    first = &mstBuffer1;
  }
  std::memcpy(commits.stored, first->data(), sizeof commits.stored);
  commits.storedInFile = fileRecords(mstFile, "writeRecord") > 0;
}

void Database::refuseChangedControlRecord(std::string_view operation) {
  uint8_t now[kFileRecordSize];
  const uint8_t* at = watchRecord(mstFile, 0);
  if (at == nullptr && fileRecords(mstFile, operation) == 0) {
    // A master file opened without blocks has a control record only in
    // memory until the first commit; one that lost its block 1 was cut.
    if (!commits.storedInFile) return;
  } else {
    if (at == nullptr) {
      positionAtBlock(mstFile, 1, operation);
      readFileRecord(mstFile, now, operation);
      at = now;
    }
    if (std::memcmp(at, commits.stored, sizeof commits.stored) == 0) return;
  }
  // Nothing more goes into the files, at this end or any other.
  commits.busy = true;
  runtimeError(kErrorGeneralFailure, placeOf(operation, mstName),
               mstName +
                   ": another program changed the output while this run wrote it; it is "
                   "left as that program left it");
}

void Database::writeControlBlock(const ControlRecord& values) {
  ControlRecord kept = control;
  control.CTLMFN = values.CTLMFN;
  control.NXTMFN = values.NXTMFN;
  control.NXTMFB = values.NXTMFB;
  control.NXTMFP = values.NXTMFP;
  control.MFTYPE = values.MFTYPE;
  writeControlBlock();
  // The copy keeps its own values: NXTMFN one past the reserved MFN, the
  // free place after the last record placed.
  control = kept;
}

void Database::noteRecordWritten(int32_t sourceMfn, int64_t bytes) {
  commits.written = CommitPoint{control.NXTMFN, control.NXTMFB, control.NXTMFP, sourceMfn,
                                commits.written.records + 1};
  commits.batchBytes += bytes;
  if (commits.batchBytes >= commits.batchLimit) sealBatch("writeRecord");
}

void Database::pollCommit() {
  if (commits.busy) return;
  if (commits.newFiles) {
    // The new files and their names on the disk before any commit.
    BusyCommit busy(commits);
    flushNewFile(mstFile, "writeRecord");
    flushNewFile(xrf.file, "writeRecord");
    commits.newFiles = false;
    busy.done();
  }
  if (commits.hasPending) advanceCommit(false, "writeRecord");
}

void Database::sealBatch(std::string_view operation) {
  if (commits.hasPending) advanceCommit(true, operation);
  BusyCommit busy(commits);
  commits.pending = commits.written;
  commits.hasPending = true;
  commits.renumbering = false;
  commits.batchBytes = 0;
  startFlush(mstFile, operation);
  startFlush(xrf.file, operation);
  commits.storedSinceFlush = false;
  busy.done();
}

void Database::advanceCommit(bool wait, std::string_view operation) {
  while (commits.hasPending) {
    BusyCommit busy(commits);
    if (!commits.renumbering) {
      if (!flushCompleted(mstFile, wait, operation) || !flushCompleted(xrf.file, wait, operation)) {
        busy.done();
        return;
      }
      // The blocks that a later block now follows, with that block on the
      // disk: their positive numbers, on the disk before the control
      // record names an MFN past them.
      if (renumberXrfBlocks(locateXrfEntry(commits.pending.nextMfn).block, operation)) {
        startFlush(xrf.file, operation);
        commits.renumbering = true;
        busy.done();
        continue;
      }
    } else if (!flushCompleted(xrf.file, wait, operation)) {
      busy.done();
      return;
    }
    busy.done();
    storeCommit(operation);
  }
}

bool Database::renumberXrfBlocks(int32_t below, std::string_view operation) {
  bool wrote = false;
  for (int32_t k = commits.renumberedBelow; k < below; ++k) {
    Block block;
    if (xrf.heldBlock == k) {
      block = xrf.buffer;
    } else if (const uint8_t* at = watchRecord(xrf.file, k - 1)) {
      std::memcpy(block.data(), at, block.size());
    } else {
      positionAtBlock(xrf.file, k, operation);
      readFileRecord(xrf.file, block.data(), operation);
    }
    if (xrfBlockNumber(block) == k) continue;
    setXrfBlockNumber(block, k);
    xrf.writeXrfBlockFrom(k, block);
    if (xrf.heldBlock == k) xrf.buffer = block;
    wrote = true;
  }
  if (below > commits.renumberedBelow) commits.renumberedBelow = below;
  return wrote;
}

void Database::storeCommit(std::string_view operation) {
  BusyCommit busy(commits);
  refuseChangedControlRecord(operation);
  ControlRecord values = control;
  values.NXTMFN = commits.pending.nextMfn;
  values.NXTMFB = commits.pending.nextBlock;
  values.NXTMFP = commits.pending.nextPosition;
  writeControlBlock(values);
  noteStoredControlRecord();
  commits.committed = commits.pending;
  commits.hasPending = false;
  commits.renumbering = false;
  commits.storedSinceFlush = true;
  busy.done();
}

void Database::commit(bool durable) {
  if (!commits.writes || commits.busy || mstFile < 0 || xrf.file < 0) return;
  const std::string_view operation = "closeDatabase";
  if (commits.newFiles) {
    BusyCommit busy(commits);
    flushNewFile(mstFile, operation);
    flushNewFile(xrf.file, operation);
    commits.newFiles = false;
    busy.done();
  }
  if (commits.hasPending) advanceCommit(true, operation);
  if (!(commits.written == commits.committed)) {
    sealBatch(operation);
    advanceCommit(true, operation);
  }
  if (durable && commits.storedSinceFlush) {
    BusyCommit busy(commits);
    flushFile(mstFile, operation);
    commits.storedSinceFlush = false;
    busy.done();
  }
}

}  // namespace trasbas
