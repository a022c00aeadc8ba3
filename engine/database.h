// An open database: its master file (.MST) and cross-reference file (.XRF),
// the two-block window over the master file with the copies of blocks it
// keeps, the cross-reference block it holds and its control record. A
// database is opened read-only (the input of a copy run), created, or opened
// for appending; every engine operation is a member of the database it acts
// on. The record read (read.h) and the record being built (output_record.h)
// are values of their own that the caller holds and passes.
//
// The members are private and grouped by the file they belong to: the
// master file with its window (MasterFile, master_file.h), the
// cross-reference file with its held block (XrfFile, xrf.h) and the control
// record. The operations are implemented by subsystem: opening and closing
// in open.cpp, creating in create.cpp, reading in read.cpp, readying the
// record to build in output_record.cpp, writing and the control record in
// write.cpp and the check before appending in check.cpp.

#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/blocks.h"
#include "engine/commit.h"
#include "engine/format.h"
#include "engine/master_file.h"
#include "engine/output_record.h"
#include "engine/read.h"
#include "engine/xrf.h"
#include "platform/exit_codes.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace trasbas {

class Database {
 public:
  // ---- Opening, creating and closing (open.cpp, create.cpp).

  // Opens the database directory + baseName. The names are formed exactly
  // as passed (case kept; a backslash separates directories). The input of a
  // copy run is opened read-only, an output that is appended to read-write.
  // A missing or unopenable file ends the program with the run-time error
  // report; the master file is opened first. Afterwards master block 1 and
  // cross-reference block 1 are held and the control record copy is filled.
  // A master file of length zero opens with a new file's control record,
  // except that NXTMFN is one past the last MFN to which the
  // cross-reference file points: those records, which the empty file cannot
  // hold, are then read as left out (with a warning) instead of the
  // database reading as empty. Memory that cannot be had ends the program
  // with run-time error 203.
  static std::unique_ptr<Database> openDatabase(const Text& directory, const Text& baseName,
                                                FileAccess access = FileAccess::kReadWrite);

  // Opens the output database of an appending run, read-write, as
  // openDatabase does, except that before any cross-reference block is taken
  // for the run the database is checked (checkAppendable, check.h): one
  // whose control record does not match its files ends the program, nothing
  // written. Afterwards the database holds the cross-reference block that the first
  // appended record needs.
  static std::unique_ptr<Database> openDatabaseForAppending(const Text& directory,
                                                            const Text& baseName);

  // Creates directory + baseName + ".MST" and ".XRF" (names formed exactly
  // as passed), writes their first blocks, closes them and opens the
  // database read-write, exactly as openDatabase leaves an existing empty database.
  // The new master file is the control record CTLMFN 0, NXTMFN 1, NXTMFB 1,
  // NXTMFP 65, MFTYPE 0 followed by zeros; the new cross-reference file is
  // block number -1 and 127 zero pointers. Files of the two names that
  // already exist are emptied and written anew. A file failure ends the
  // program.
  static std::unique_ptr<Database> createDatabase(const Text& directory, const Text& baseName);

  // Lets go of the files that are still open as abandonDatabase does,
  // without a commit: a database that the run does not close keeps what it
  // committed.
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Commits what was written (commit), then closes both files; closing
  // again does nothing. A file that was written is flushed to stable
  // storage as it is closed.
  void closeDatabase();
  // Closes the database on the way out of a run that `end` ends; when the
  // close fails, its run-time error takes the end's place, after the end's
  // lines.
  void closeOnTheWayOut(RunEnd& end);
  // Commits what was written, made durable (commit), on the way out of a
  // run that `end` ends without closing its databases; when the commit
  // fails, its run-time error takes the end's place, after the end's lines.
  void commitOnTheWayOut(RunEnd& end);
  // Lets go of both files without flushing them: their space reserved
  // ahead is cut off, the rest stays as the kernel holds it, valid after
  // the last commit. Never fails; again it does nothing.
  void abandonDatabase() noexcept;

  // ---- Reading (read.cpp).

  // Reads record mfn into `record`. An MFN outside 1 to NXTMFN - 1 gives
  // status 3 and changes only recBlock, recPos and recStatus of the record.
  // The fields are copied into the record's fields unless leaderOnly,
  // which stops after the leader and directory.
  void readRecord(int32_t mfn, Record& record, bool leaderOnly = false);

  // Reads the leader and directory of the record at (recBlock, recPos),
  // which must be record expectedMfn; sets recStatus from the leader's
  // STATUS. A record that fails a check is left out: warning, status 1, a
  // leader without fields.
  void readLeaderAndDirectory(int32_t expectedMfn, Record& record);

  // Copies the record's fields from the file, one after another in directory
  // order, into its `fields`, whose outLength becomes the record's length without the
  // leader: 6 * NVF + data bytes, raised to an even number, so that
  // Record::recordLength is MFRL for a well-formed record, whatever sign
  // MFRL carries; 0 for a record without fields, of status 2 or 3, or one
  // that was left out.
  void copyRecordToOutput(Record& record);

  int32_t nextMfn() const { return control_.NXTMFN; }
  // The names of the two files as formed (directory + base name + ".MST",
  // ".XRF"), for reports.
  const std::string& masterName() const { return master_.name; }
  const std::string& crossReferenceName() const { return xrf_.name; }
  // Whether the database's files are open.
  bool isOpen() const { return master_.file >= 0; }

  // The MFNs from `from` to `to` that lie at or past NXTMFN and whose
  // pointers locate an active record (a positive pointer: 0 is never used,
  // a negative one a deleted record), in order; MFNs past the
  // cross-reference file's last block have none. Only the blocks that hold
  // the MFNs asked for are read (check.cpp).
  std::vector<int32_t> mfnsPastNextMfn(int64_t from, int64_t to);
  // The first MFN from `from` to `to` (within the cross-reference file's
  // blocks) whose pointer is positive, the pointer of a record that a copy
  // of the range would copy as it stands; 0 when there is none. Logically
  // deleted (negative), physically deleted and unused (0) pointers do not
  // count. Only the blocks that hold the MFNs asked for are read, up to the
  // first one found (check.cpp).
  int32_t firstMfnWithPositivePointer(int64_t from, int64_t to);

  // ---- Writing (output_record.cpp, write.cpp).

  // Reserves the next MFN (NXTMFN, which then grows by 1 in memory) for the
  // record to be built and readies the cross-reference block that will take
  // its pointer (XrfFile::readyBlockForMfn). The writer has normally
  // written that block already. NXTMFN 2147483647 (the largest) reserves
  // nothing and stays: the record gets MFN 2147483647, which writeRecord
  // refuses.
  void startOutputRecord();

  // Gives the record being built MFN mfn in place of the MFN that
  // startOutputRecord reserved, which must not be above it: the MFNs from
  // the reserved one to mfn - 1 stay inexistent (pointer 0), and NXTMFN
  // becomes mfn + 1 in memory. Each cross-reference block that the file
  // lacks up to the one of mfn is added at once, empty, with its negative
  // number, as writeRecord adds the block of the next MFN; the commit that
  // names an MFN past them gives the blocks before the last their positive
  // numbers. A run cut off in a long gap leaves the database of its last
  // commit, the gap's blocks in its uncommitted tail. An mfn below the
  // reserved MFN ends the program with run-time error 101 before anything is
  // written: a record there would replace or hide one that is already
  // written.
  void reserveMfn(int32_t mfn);

  // Writes the record, which startOutputRecord began (its directory is
  // sorted first, sortDirectory), as a new record under the reserved MFN.
  // A record whose block a pointer could not address (a master file of more
  // than 512 MiB), or whose MFN NXTMFN could not count past (MFN
  // 2147483647), ends the program with run-time error 101 before anything
  // is written. See write.h for the order of the writes. `sourceMfn` is the
  // caller's name for the record (the copy run's input MFN), given back by
  // committedPoint once the record is committed.
  void writeRecord(OutputRecord& record, int32_t sourceMfn = 0);

  // Whether a record read with its leader and directory alone can be
  // written by writeRecordFrom: it has fields, and its directory is in tag
  // order.
  static bool copiesStraight(const Record& record);
  // Writes the record that `input` read (leader and directory only, and
  // copiesStraight) as writeRecord writes a whole copy of it: the same bytes,
  // the data moved from the input's window into the output's block as they
  // lie, without a copy between. Gives the record's outLength.
  int writeRecordFrom(Database& input, const Record& record, int32_t sourceMfn);

  // Marks the record written last logically deleted: STATUS 1 in its
  // leader, one byte at a time, each block written at once, then its
  // cross-reference pointer negated and written. REQUIRES: writeRecord has
  // just written it.
  void markWrittenRecordDeleted();

  // ---- The commit point (commit.cpp, commit.h).

  // Commits every record written: the batch under way is sealed, the files
  // flushed and the control record that counts every written record stored
  // in block 1; with `durable`, block 1 is flushed too (closing flushes it
  // otherwise). Does nothing for a database opened read-only, nor once a
  // commit has failed.
  void commit(bool durable);
  // The state named by the control record stored last.
  const CommitPoint& committedPoint() const { return commits_.committed; }
  // Whether every record written is committed.
  bool everythingCommitted() const { return commits_.written == commits_.committed; }

 private:
  Database();
  // A new database object, its files not yet open; memory that cannot be
  // had ends the program with run-time error 203, naming the operation.
  static std::unique_ptr<Database> make(std::string_view operation);
  // Both files opened (the master file first), the names formed.
  void openFiles(const Text& directory, const Text& baseName, FileAccess access);
  // Holds master block 1 and fills the control record copy from it; a
  // master file without any block is held as a new one's
  // (beginEmptyMasterFile). Whether the file was empty.
  bool loadControlRecord();
  // Takes NXTMFN from the pointers of a master file without blocks.
  void takeNextMfnFromPointers();

  // ---- The control record in master block 1 (write.cpp).

  // Fills the control record copy from bytes 1..16 of the held block, which
  // is block 1; RECCNT and MFCXX1..3 become 0.
  void unpackControlRecord();
  // Stores CTLMFN, NXTMFN, NXTMFB, NXTMFP and MFTYPE of the control record
  // copy into bytes 1..16 of the block and sets RECCNT and MFCXX1..3 of the
  // copy to 0. Bytes 17..512 of the block keep their contents.
  void packControlRecordInto(Block& block);
  // Writes master block 1 with bytes 1..16 packed from the control record
  // copy (the rest of the block keeps its bytes), leaving the window as it
  // is: the held block stays held, and takes the new bytes too when that is
  // block 1.
  void writeControlBlock();
  // Holds block 1 of a master file without blocks: a new file's control
  // record (CTLMFN 0, NXTMFN 1, NXTMFB 1, NXTMFP 65, MFTYPE 0) followed by
  // zeros.
  void beginEmptyMasterFile();

  // ---- The writer's steps (write.cpp).

  // Stores one byte at a record position counted from (block, position) on,
  // over any number of block boundaries, and writes its block at once.
  void storeMasterByte(int32_t block, int position, uint8_t value);
  // Places a record of outLength bytes after its leader at the next free
  // place (placedBlock_, placedPosition_) and moves the free place past it. A
  // place that no pointer could address ends the program before anything
  // is written.
  void placeRecord(int outLength);
  // Writes a record of outLength bytes after its leader, its leader,
  // directory and data laid by layRecord(BlockWriter&), in writeRecord's
  // order (write.h).
  template <typename LayRecord>
  void writeRecordWith(int outLength, int32_t sourceMfn, LayRecord layRecord);
  // Lays the fields' bytes of `out` in directory order.
  static void layFields(const OutputRecord& out, BlockWriter& writer);
  // Stores the byte after the record's last byte and writes the last block
  // the record touches.
  void finishRecordBytes(BlockWriter& writer);

  // ---- The commit's steps (commit.cpp).
  // Begins the commits of a database opened for writing.
  void startCommits();
  // Ends the program with a run-time error when block 1's control record is
  // no longer the one this run stored or read there: another program wrote
  // the database meanwhile, and nothing more is written into it.
  void refuseChangedControlRecord(std::string_view operation);
  // A write goes on with a commit that has completed its flushes
  // (pollCommit); noteRecordWritten counts a record written whole and seals
  // the batch when it is full; sealBatch begins the flushes of everything
  // written; advanceCommit takes the batch sealed one step on, waiting for
  // its flushes with `wait`; storeCommit stores its control record.
  // renumberXrfBlocks gives the blocks before `below` their positive
  // numbers, true when one was written.
  void pollCommit();
  void noteRecordWritten(int32_t sourceMfn, int64_t bytes);
  void sealBatch(std::string_view operation);
  void advanceCommit(bool wait, std::string_view operation);
  void storeCommit(std::string_view operation);
  bool renumberXrfBlocks(int32_t below, std::string_view operation);
  // Writes block 1 with `values` in bytes 1..16 (the rest as it is).
  void writeControlBlock(const ControlRecord& values);
  // Records the control record bytes now in block 1 as this run's.
  void noteStoredControlRecord();

  // ---- The master file and its window.
  MasterFile master_;

  // ---- The cross-reference file and its held block.
  XrfFile xrf_;

  // ---- The control record, and the record the writer placed last.
  ControlRecord control_;
  int32_t outputMfn_ = 0;  // the MFN that startOutputRecord reserved
  // Where writeRecord placed the record: block and position.
  int32_t placedBlock_ = 0;
  int16_t placedPosition_ = 0;

  // ---- What the commits keep (commit.h).
  Commits commits_;
};

}  // namespace trasbas
