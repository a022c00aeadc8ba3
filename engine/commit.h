// The commit point of a database being written: its control record.
//
// Records are written in batches. For each batch the files receive the
// records (at and after the free place that the stored control record
// names), their pointers and any new cross-reference blocks (among them the
// block that holds the batch's last NXTMFN); then both files are flushed to
// stable storage, and only when both flushes have completed does block 1
// receive the control record that counts the batch. Cross-reference blocks
// that a later block now follows get their positive numbers after that
// flush, in a flush of their own, before the control record names an MFN
// past them. So whatever order the pages reach the disk in, and wherever a
// run is killed or the power fails, the control record on disk names only
// bytes that are on the disk and never change again; what lies past it (the
// uncommitted tail: records at or after its free place, pointers at or past
// its NXTMFN, cross-reference blocks past NXTMFN's) is free space to the next
// run that appends (checkAppendable).
//
// The flushes run beside the record loop: a batch is sealed when its bytes
// reach the platform's commit step (commitBytes: 8 MiB on Linux), and its control record is stored
// by the first write that finds both flushes completed; a batch sealed while the one before is
// still being flushed waits for it. Every end the program sees commits
// everything written (Database::commit); a kill loses at most the batch
// being written and, at a power cut, the one being flushed.

#pragma once

#include <cstdint>

namespace trasbas {

// A state of the database that a control record can name: NXTMFN, NXTMFB and
// NXTMFP, with the source MFN of its last record and the records the run
// wrote up to it.
struct CommitPoint {
  int32_t nextMfn = 0;
  int32_t nextBlock = 0;
  int16_t nextPosition = 0;
  int32_t sourceMfn = 0;  // what the caller gave writeRecord for the last record; 0: none
  int64_t records = 0;    // records written by this database object up to here
  friend bool operator==(const CommitPoint&, const CommitPoint&) = default;
};

// What a database that is written keeps of its commits.
struct Commits {
  // The master file bytes written after which a batch is sealed: the
  // platform's commitBytes, taken when the database is opened.
  int64_t batchLimit = 0;

  bool writes = false;    // opened for writing: the database commits
  bool newFiles = false;  // created by this run: made durable before the first commit
  // Set while a commit step calls the platform, whose failure ends the
  // program there: a commit that failed is never tried again, since a flush
  // that failed once would not report its loss a second time.
  bool busy = false;
  CommitPoint written;    // after the last record written whole
  CommitPoint committed;  // named by the control record stored last
  CommitPoint pending;    // the batch sealed and being flushed
  bool hasPending = false;
  bool renumbering = false;       // the pending batch's renumbered blocks are being flushed
  bool storedSinceFlush = false;  // a control record stored after the last flush of the master file
  // Cross-reference blocks below this one carry their positive numbers.
  int32_t renumberedBelow = 1;
  int64_t batchBytes = 0;  // master file bytes written since the last seal
  // Bytes 1..16 of master block 1 as this run last stored or read them,
  // and whether the file held them (a master file may open without blocks).
  uint8_t stored[16] = {};
  bool storedInFile = false;
};

}  // namespace trasbas
