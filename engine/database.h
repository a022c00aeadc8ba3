// An open database: its master file (.MST) and cross-reference file (.XRF),
// the two-block window over the master file with the copies of blocks it
// keeps, the cross-reference block it holds and its control record. A
// database is opened read-only (the input of a copy run), created, or opened
// for appending; every engine operation is a member of the database it acts
// on. The record read (read.h) and the record being built (output_record.h)
// are values of their own that the caller holds and passes.
//
// The members are grouped by the file they belong to; the operations are
// implemented by subsystem: opening and closing in open.cpp, creating in
// create.cpp, the window in blocks.cpp, reading in read.cpp, readying the
// record to build in output_record.cpp, writing in write.cpp and the check
// before appending in check.cpp.

#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/blocks.h"
#include "engine/format.h"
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

  // Lets go of the files that are still open as abandonDatabase does: a
  // database that the run does not close is left as a run-time error
  // leaves it.
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Closes both files; closing again does nothing. Nothing is written:
  // every block reached the file when its record was written. A file that
  // was written is flushed to stable storage as it is closed.
  void closeDatabase();
  // Closes the database on the way out of a run that `end` ends; when the
  // close fails, its run-time error takes the end's place, after the end's
  // lines.
  void closeOnTheWayOut(RunEnd& end);
  // Lets go of both files without flushing them: their space reserved
  // ahead is cut off, the rest stays as the kernel holds it, valid after
  // the last record written. Never fails; again it does nothing.
  void abandonDatabase() noexcept;

  // ---- Reading (read.cpp).

  // Reads record mfn into `record`. An MFN outside 1 to NXTMFN - 1 gives
  // status 3 and changes only recBlock, recPos and recStatus of the record.
  // The fields are copied into the record's outputRecord unless leaderOnly,
  // which stops after the leader and directory.
  void readRecord(int32_t mfn, Record& record, bool leaderOnly = false);

  // Reads the leader and directory of the record at (recBlock, recPos),
  // which must be record expectedMfn; sets recStatus from the leader's
  // STATUS. A record that fails a check is left out: warning, status 1, a
  // leader without fields.
  void readLeaderAndDirectory(int32_t expectedMfn, Record& record);

  // Copies the record's fields, one after another in directory order, into
  // its outputRecord. Its outLength becomes the record's length without the
  // leader: 6 * NVF + data bytes, raised to an even number, so that
  // Record::recordLength is MFRL for a well-formed record, whatever sign
  // MFRL carries; 0 for a record without fields, of status 2 or 3, or one
  // that was left out.
  void copyRecordToOutput(Record& record);

  int32_t nextMfn() const { return control.NXTMFN; }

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
  // lacks up to the one of mfn is added at once, empty, as writeRecord adds
  // the block of the next MFN: first the control record with NXTMFN moved to
  // the last MFN of the block before it, then the new block with its
  // negative number, then the block before it with its positive number. So
  // after every write the file holds no block past the one that the MFN
  // after NXTMFN opens, and a run cut off in a long gap leaves NXTMFN inside
  // it. An mfn below the reserved MFN ends the program with run-time error
  // 101 before anything is written: a record there would replace or hide
  // one that is already written.
  void reserveMfn(int32_t mfn);

  // Writes the record, which startOutputRecord began (its directory is
  // sorted first, sortDirectory), as a new record under the reserved MFN.
  // A record whose block a pointer could not address (a master file of more
  // than 512 MiB), or whose MFN NXTMFN could not count past (MFN
  // 2147483647), ends the program with run-time error 101 before anything
  // is written. See write.h for the order of the writes.
  void writeRecord(OutputRecord& record);

  // Marks the record written last logically deleted: STATUS 1 in its
  // leader, one byte at a time, each block written at once, then its
  // cross-reference pointer negated and written. REQUIRES: writeRecord has
  // just written it.
  void markWrittenRecordDeleted();

  // ---- The master file's blocks and window (blocks.cpp).

  // Makes block n the window's first block. Nothing happens when n is
  // already held. A block past the end of the file comes as zeros
  // (freshMasterBlocks). mstBuffer2 is not touched here; see
  // loadWindowSecondBlock.
  void loadMasterBlocks(int32_t n);
  // Brings block currentBlock + 1 into mstBuffer2 if it is not there yet.
  // Returns false, leaving mstBuffer2 as it was, when the file has no such
  // block.
  bool loadWindowSecondBlock();
  // Writes mstBuffer1 as block n (block number and window unchanged).
  // Writing the block right after the last one extends the file by one
  // block.
  void writeMasterBlock(int32_t n);
  // Zeros both master buffers. For a database being created or opened (not
  // yet isOpen) it also sets currentBlock to 1 and the control record copy
  // to a new file's values, packed into mstBuffer1.
  void freshMasterBlocks();
  // Stores CTLMFN, NXTMFN, NXTMFB, NXTMFP and MFTYPE of the control record
  // copy into bytes 1..16 of mstBuffer1 and sets RECCNT and MFCXX1..3 of the
  // copy to 0. Bytes 17..512 of the buffer keep their contents.
  void packControlRecord();
  // Fills the control record copy from bytes 1..16 of mstBuffer1; RECCNT and
  // MFCXX1..3 become 0. currentBlock becomes 1.
  void unpackControlRecord();
  // Writes master block 1 with bytes 1..16 packed from the control record
  // copy (the rest of the block keeps its bytes), leaving the window as it
  // is: mstBuffer1 keeps the block it holds, and takes the new bytes too
  // when that is block 1.
  void writeControlBlock();
  // The window's bytes from position k (1..1024) to the end of the buffer
  // that holds it: positions 1..512 are mstBuffer1, 513..1024 mstBuffer2,
  // whose block is fetched here the first time it is needed.
  std::span<const uint8_t> windowFrom(int k);

  // ---- The master file.
  FileId mstFile = -1;
  std::string mstName;       // as formed (directory + base name + ".MST"), for error reports
  int32_t mstHeldBlock = 0;  // master block held in mstBuffer1; 0 = none
  Block mstBuffer1{};        // master block n (= currentBlock)
  Block mstBuffer2{};        // master block n + 1, once a reader has needed it
  // The master block in mstBuffer2, 0 when it holds none; the window's
  // second half is valid when this is currentBlock + 1.
  int32_t mstBuffer2Block = 0;
  int32_t currentBlock = 0;
  // Copies of blocks, for a database that may write: a block it wrote or
  // read is not read from the file again. A database opened only for
  // reading keeps none: its reader reads each block once, in order, and
  // takes the block the window moves on to from the window's second half.
  bool keepsBlocks = true;
  KnownBlocks knownBlocks;

  // ---- The cross-reference file and its held block.
  XrfFile xrf;

  // ---- The control record, and the record the writer placed last.
  ControlRecord control;
  int32_t outputMfn = 0;  // the MFN that startOutputRecord reserved
  int32_t recBlock = 0;   // where writeRecord placed the record: block and position
  int16_t recPos = 0;
  bool isOpen = false;  // set once opening has completed; false while creating or checking

 private:
  Database();
  // A new database object, its files not yet open; memory that cannot be
  // had ends the program with run-time error 203, naming the operation.
  static std::unique_ptr<Database> make(std::string_view operation);
  // Both files opened (the master file first), the names formed.
  void openFiles(const Text& directory, const Text& baseName, FileAccess access);
  // Takes NXTMFN from the pointers of a master file without blocks.
  void takeNextMfnFromPointers();
};

// ---- BlockReader and BlockWriter on the database's window.

inline BlockWriter::BlockWriter(Database& db, int position)
    : db_(db), first_(db.mstBuffer1), w_(position) {}

}  // namespace trasbas
