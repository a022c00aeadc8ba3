// The records written to one file: at the end of a file that grows ahead,
// gathered and written in large writes; elsewhere stored through shared
// mappings of it instead of a write call each.
//
// A store into a shared mapping is in the page cache the moment it is made,
// so stores in the order of the writes keep every guarantee of the writes: a
// program killed at any moment leaves exactly the stores made before it
// (platform/block_store.h for the 16-byte pieces of one record). Those are
// the stores below the file's end: block 1, a cross-reference block, the
// records a file held when it was opened.
//
// Record after record stored at the end of a file that grows ahead, past
// everything it holds, is gathered instead, in a buffer of kGatherBytes
// (aligned in the file), which one pwrite hands to the file when the next
// record falls past it, and before anything that must see the file's bytes
// or may end the file: a flush (startFlush), watch, cutTo, finish, and the
// caller's reads of the file (writeGathered). A killed program leaves the
// records up to its last such write; the rest of the gathered records are
// lost with it. So the writer that counts on a record being in the file
// counts on it after a flush only, as the commit does: the flush's own
// write comes first. A gathered write that fails (or takes nothing) is
// kept: nothing more is written from the buffer, and every flush asked for
// from then on fails with its error (as does finish), so none can say that
// the records are on the disk. A file that another program cut short of the
// records is not lengthened again by them: the write fails as a mapped page
// past the cut would (EIO), and so does the store that meets it. After
// keepSize (another program writes the file too) the records still
// gathered stay out of it.
//
// No store or gathered write can meet a full disk. A file that grows ahead
// has its space reserved (fallocate) in steps of kReserveStep past the
// records written, which extends it with zeros; the zeros are cut off when
// the file is finished (at its close, or when it is let go), and at exit
// should the program end before that (to what the file holds: a record
// still gathered then is lost, as at a kill). A file that grows exactly is
// extended by a write of each record past its end, which reports a full
// disk as a failed write; only the records it already holds are stored
// through the mapping (a mapped page that finds no disk space could only
// raise SIGBUS). A reservation that fails for want of space is retried for
// just the record; when that fails too, the store fails with the error,
// and every earlier store is in place. A file system that cannot reserve or
// map makes the file fall back to writes.
//
// Mappings are windows of kWindowBytes, a few per file, so memory stays
// small and flat whatever the size of the file. A window that is let go is
// handed to the disk at once (sync_file_range), so that writing back
// overlaps the run. A gathered write is not: that measured slower, as the
// program's own thread then starts the writing back that the flush in the
// background makes anyway.
//
// Handing pages to the disk does not make the disk keep them: a flush
// (fdatasync) does. The writer asks for flushes (startFlush) and later asks
// whether they have completed (flushCompleted); a thread of the file's own
// (BackgroundFlush, started at the first flush asked for) makes them while
// the run goes on. The thread blocks every signal, so the program's signal
// handling is as without it, and never touches a mapping or the buffer. An
// error of its flush is kept and reported from then on, as a failed fsync
// would be: an error that one flush has reported the next does not see
// again. It is stopped and joined before the file is cut and closed or let
// go (finish, which the destructor calls).
//
// An input/output error on a mapped page reaches the program as SIGBUS: the
// handler puts a page of memory in its place, so that the store completes
// harmlessly, and the store reports the error.

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace trasbas {

class BackgroundFlush;
struct GrownFile;

class MappedFile {
 public:
  static constexpr int64_t kWindowBytes = int64_t{32} * 1024;
  static constexpr int kWindows = 3;
  static constexpr int64_t kReserveStep = int64_t{4} * 1024 * 1024;
  static constexpr int64_t kGatherBytes = int64_t{256} * 1024;

  // What store did.
  enum class Outcome {
    kStored,    // the record is in the file
    kUseWrite,  // not stored: the caller writes it (past the end of an exactly
                // growing file, or the file has fallen back to writes)
    kFailed,    // not stored: error() says why
  };

  // `size` is the file's size in bytes when it was opened.
  MappedFile(int fd, int64_t size);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // From now on the file grows ahead (see above).
  void growAhead();
  // Stores 512 bytes at the byte offset, a multiple of 512.
  Outcome store(int64_t offset, const uint8_t* record);
  // The file now ends at least at `end`: a write made it so.
  void wroteUpTo(int64_t end);
  // errno of the last kFailed store; EIO for a page that raised SIGBUS.
  int error() const { return error_; }
  // Writes the records gathered out to the file, lets go of the mappings,
  // stops the flush in the background and cuts the file to the records it
  // holds when it grew ahead past them (never lengthening it: a file another
  // program cut shorter stays so); errno when the cut failed, else 0 (a
  // failed write is kept as flushError()).
  int finish();
  // Writes the records gathered out to the file, so that a read of it finds
  // them; false when that write, or one before, failed (the next flush
  // fails with its error).
  bool writeGathered();
  // Begins a flush of everything stored so far, in the background where a
  // thread can be had, else at once; the records gathered are written out
  // first.
  void startFlush();
  // Whether the flush begun last has completed; with `wait`, waits for it.
  // flushError() then says whether it failed.
  bool flushCompleted(bool wait);
  // errno of a flush that failed, else 0: the file is not safely on the
  // disk, as when the fsync at close fails.
  int flushError() const { return flushError_; }
  // The mapped bytes of the 512 bytes at the offset, which the file holds,
  // as they are now; nullptr when the file has fallen back to writes.
  const uint8_t* watch(int64_t offset);
  // Cuts the file to `bytes` when it holds more; errno when the cut failed,
  // else 0.
  int cutTo(int64_t bytes);
  // From now on the file grows no more ahead and keeps its size: nothing
  // is cut off at finish or at exit, and the records still gathered are
  // not written.
  void keepSize();

 private:
  struct Window {
    uint8_t* base = nullptr;
    int64_t start = -1;
    uint64_t lastUse = 0;
    // Whether the space of the records it holds is reserved (reserveHeld):
    // only once a store goes into it, so that a window mapped to watch
    // changes nothing in the file, not even its time of change.
    bool reserved = false;

    bool holds(int64_t offset) const {
      return base != nullptr && offset >= start && offset < start + kWindowBytes;
    }
  };

  bool reserve(int64_t end);
  // The address of the offset in a window, mapped here when none holds
  // it; with `forStore`, the window's space is reserved first.
  uint8_t* windowFor(int64_t offset, bool forStore);
  // The steps of windowFor. Reserves the disk space of the file's records
  // from `start` (`length` bytes at most) that it held when opened; false
  // when it cannot (fallen back to writes, or error() says why).
  bool reserveHeld(int64_t start, int64_t length);
  // The window's address of the offset, which it holds; the window counts
  // as used.
  uint8_t* use(Window& w, int64_t offset);
  bool growsAhead() const { return grown_ != nullptr; }
  void release(Window& w, bool handToDisk) const;
  void fallBack();
  // Brings the table entry for the cut at exit up to date.
  void noteGrown();
  // The buffer of records gathered: whether it holds any, the offset of its
  // first byte in the file, whether the record at `offset` goes into it.
  bool gathering() const { return gatherStart_ >= 0; }
  int64_t gatherBase() const { return gatherStart_ / kGatherBytes * kGatherBytes; }
  bool gathers(int64_t offset) const;
  // Adds the record at the offset, which lies past what the file holds or
  // within the buffer's reach, to the records gathered.
  void gather(int64_t offset, const uint8_t* record);

  int fd_;
  int64_t openedSize_;  // the bytes it held when opened
  int64_t used_;        // the bytes it holds: opened with or written since, gathered ones too
  int64_t size_;        // its size now, with what is reserved ahead
  bool mapped_ = true;  // false once fallen back to writes
  bool stepFailed_ = false;
  int error_ = 0;
  int flushError_ = 0;
  uint64_t uses_ = 0;
  std::unique_ptr<BackgroundFlush> flush_;
  uint64_t flushAsked_ = 0;  // the number of the flush begun last; 0: made at once
  Window windows_[kWindows];
  Window* lastWindow_ = nullptr;  // the window of the last store
  // The records gathered: the buffer (kGatherBytes, from gatherBase() on),
  // the bytes in it from gatherStart_ (-1: none) to gatherEnd_, and the
  // errno of a gathered write that failed.
  std::unique_ptr<uint8_t[]> gathered_;
  int64_t gatherStart_ = -1;
  int64_t gatherEnd_ = 0;
  int writeError_ = 0;
  bool cutShort_ = false;       // another program cut the file short of the records gathered
  GrownFile* grown_ = nullptr;  // its entry for the cut at exit while it grows ahead, else nullptr
};

// A read-only window of a file opened only for reading, in place of reading
// it ahead into memory: the pages are those of the page cache, so nothing is
// copied, and a reader may take the bytes where they lie. An input/output
// error on a page, or a read of a page that a cut took away, raises SIGBUS,
// which the same handler takes: the bytes read as zeros and pageFailed()
// says so, apart from the faults of the writers' windows.
class MappedView {
 public:
  // The size of the views of records that a reader takes in place: each
  // view costs an mmap, a populate and an munmap, whose flush of the other
  // processors' TLBs is the dearest part; larger views cost less still, but
  // their pages count in the resident memory once read.
  static constexpr int64_t kViewBytes = int64_t{2048} * 1024;
  // The size of the views of records read as copies (readFileRecord), a
  // few at a time, as the cross-reference file is: a large view would hold
  // a large part of such a file in memory to no gain.
  static constexpr int64_t kCopiedViewBytes = int64_t{256} * 1024;

  explicit MappedView(int fd) : fd_(fd) {}
  ~MappedView();
  MappedView(const MappedView&) = delete;
  MappedView& operator=(const MappedView&) = delete;

  // The bytes of the file from `start` on (up to `size`, its size when it
  // was opened, and at most about viewBytes); `bytes` gets how many. nullptr
  // when the file cannot be mapped: it is to be read instead, from now on.
  const uint8_t* show(int64_t start, int64_t size, int64_t viewBytes, size_t& bytes);
  // Whether a page of a view failed since the last call.
  static bool pageFailed();
  // Whether the file may now end before `end`, for bytes up to `end` just
  // taken from a view. A view shows zeros, without a fault, past the end of
  // a file cut short in the page the cut falls in; the pages after it fault.
  // So the page that held the file's end when it was opened is watched: a
  // read of it faults once the file is cut short of it (and the answer is
  // true from then on), and bytes taken from that page itself always
  // count as maybe past the end. Otherwise the file still holds them: they
  // were taken before any cut, or the cut lies past them.
  bool mayEndBefore(int64_t end);
  // Where the page watched for a cut (mayEndBefore) begins in the file; 0
  // before a view was shown. Bytes before it that a cut takes away fault,
  // and so read as zeros only with pageFailed().
  int64_t watchedFrom() const { return lastPage_ == nullptr ? 0 : lastPageStart_; }

 private:
  void release();
  // Maps the page that holds the last byte of a file of `size` bytes; false
  // when it cannot be mapped.
  bool watchLastPage(int64_t size);

  int fd_;
  uint8_t* base_ = nullptr;
  size_t length_ = 0;
  bool unusable_ = false;
  // The page watched, where it begins in the file, and whether a read of it
  // has faulted.
  uint8_t* lastPage_ = nullptr;
  size_t lastPageLength_ = 0;
  int64_t lastPageStart_ = 0;
  bool cut_ = false;
};

}  // namespace trasbas
