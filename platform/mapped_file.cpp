#include "platform/mapped_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/block_store.h"

namespace trasbas {

// A file that grows ahead, with the bytes it holds, for the cut at exit
// should the program end without its MappedFile having finished.
struct GrownFile {
  int fd = -1;
  int64_t used = 0;
  int64_t size = 0;
};

namespace {

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22
#endif

// ---- What the SIGBUS handler and the exit handler need: plain data, in
// globals, as a handler has nothing else to reach.

constexpr int kMaxFiles = 8;
constexpr int kMaxRanges = kMaxFiles * (MappedFile::kWindows + 1);

struct MappedRange {
  uintptr_t base = 0;
  size_t length = 0;
  bool view = false;  // a MappedView's, whose faults viewBusError notes
};
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
MappedRange ranges[kMaxRanges];
// A fault in a writer's window, and one in a view: a reader may take a
// view's bytes long after they were shown, so a fault there must not count
// as the writer's.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
volatile sig_atomic_t busError = 0;
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
volatile sig_atomic_t viewBusError = 0;
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
struct sigaction previousBusAction {};

// Files that grow ahead, whose reserved space the exit handler cuts.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
GrownFile grownFiles[kMaxFiles];

void noteRange(const uint8_t* base, size_t length, bool view = false) {
  for (MappedRange& r : ranges) {
    if (r.base == 0) {
      r.length = length;
      r.view = view;
      r.base = reinterpret_cast<uintptr_t>(base);
      return;
    }
  }
}

void forgetRange(const uint8_t* base) {
  for (MappedRange& r : ranges) {
    if (r.base == reinterpret_cast<uintptr_t>(base)) r.base = 0;
  }
}

void onBusError(int signal, siginfo_t* info, void* context) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
  for (const MappedRange& r : ranges) {
    if (r.base != 0 && at >= r.base && at < r.base + r.length) {
      // A page of the file that cannot be had: memory takes its place, the
      // store completes into it, and the store reports the error.
      const long page = ::sysconf(_SC_PAGESIZE);
      // NOLINTNEXTLINE(performance-no-int-to-ptr): the page's start from the faulting address
      void* first = reinterpret_cast<void*>(at & ~static_cast<uintptr_t>(page - 1));
      // Its result goes unchecked: a signal handler has nothing else to try.
      (void)::mmap(first, static_cast<size_t>(page), PROT_READ | PROT_WRITE,
                   MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (r.view) {
        viewBusError = 1;
      } else {
        busError = 1;
      }
      return;
    }
  }
  // Not a page of ours: as the signal would have been handled without us.
  if ((previousBusAction.sa_flags & SA_SIGINFO) != 0 && previousBusAction.sa_sigaction != nullptr) {
    previousBusAction.sa_sigaction(signal, info, context);
  } else if (previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN &&
             previousBusAction.sa_handler != nullptr) {
    previousBusAction.sa_handler(signal);
  } else {
    ::signal(signal, SIG_DFL);
    ::raise(signal);
  }
}

void installBusHandler() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_sigaction = onBusError;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  ::sigaction(SIGBUS, &action, &previousBusAction);
}

// Cuts the file to the bytes it holds, only where that shortens it: a file
// that another program cut shorter meanwhile is never lengthened again
// with zeros. 0, or the errno of a failed cut.
int cutTo(int fd, int64_t used) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  if (st.st_size <= used) return 0;
  return ::ftruncate(fd, static_cast<off_t>(used)) == 0 ? 0 : errno;
}

// Every way out of a run lets go of its files before the program ends
// (MappedFile::finish, from the destructor too): this is the backstop of an
// end that does not unwind, exit called while a file still grows ahead, as
// a signal's handler may do.
void cutAtExit() {
  for (GrownFile& g : grownFiles) {
    if (g.fd >= 0 && g.size > g.used) cutTo(g.fd, g.used);
    g.fd = -1;
  }
}

GrownFile* enrol(int fd) {
  static bool registered = false;
  if (!registered) {
    registered = true;
    std::atexit(cutAtExit);
  }
  for (GrownFile& g : grownFiles) {
    if (g.fd < 0) {
      g.fd = fd;
      return &g;
    }
  }
  return nullptr;
}

bool cannotReserve(int error) {
  return error == EOPNOTSUPP || error == ENOSYS || error == EINVAL || error == ENODEV;
}

}  // namespace

// ---- The flush in the background (see mapped_file.h).

class BackgroundFlush {
 public:
  // Starts the thread; nullptr when it cannot be had (the file is then
  // flushed by the caller's own thread).
  static std::unique_ptr<BackgroundFlush> start(int fd);
  ~BackgroundFlush();
  BackgroundFlush(const BackgroundFlush&) = delete;
  BackgroundFlush& operator=(const BackgroundFlush&) = delete;

  // Asks for a flush of everything written so far; a flush asked for while
  // one runs follows it. Gives the flush's number.
  uint64_t ask();
  // Whether flush `number` has completed; with `wait`, waits for it. `error`
  // gets the errno of a flush that failed (once failed, every later one
  // counts as failed too), else 0.
  bool completed(uint64_t number, bool wait, int& error);
  // Ends the thread after the flush it may be in; the errno of a flush
  // that failed, else 0. Once stopped, it stays so.
  int stop();

 private:
  explicit BackgroundFlush(int fd) : fd_(fd) {}
  void run();

  const int fd_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  uint64_t asked_ = 0;      // the number of the last flush asked for
  uint64_t completed_ = 0;  // the number of the last flush completed
  bool stopping_ = false;
  int error_ = 0;
  std::thread thread_;
};

std::unique_ptr<BackgroundFlush> BackgroundFlush::start(int fd) {
  std::unique_ptr<BackgroundFlush> flush(new BackgroundFlush(fd));
  // The thread starts with every signal blocked: they all go to the
  // program's own thread, as without this one.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  try {
    flush->thread_ = std::thread(&BackgroundFlush::run, flush.get());
  } catch (const std::system_error&) {
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (!flush->thread_.joinable()) return nullptr;
  return flush;
}

BackgroundFlush::~BackgroundFlush() { stop(); }

uint64_t BackgroundFlush::ask() {
  uint64_t number = 0;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    number = ++asked_;
  }
  wake_.notify_one();
  return number;
}

bool BackgroundFlush::completed(uint64_t number, bool wait, int& error) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (wait) {
    done_.wait(lock, [&] { return completed_ >= number || error_ != 0 || stopping_; });
  }
  error = error_;
  return completed_ >= number || error_ != 0;
}

int BackgroundFlush::stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  done_.notify_all();
  if (thread_.joinable()) thread_.join();
  return error_;
}

void BackgroundFlush::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return asked_ > completed_ || stopping_; });
    if (stopping_) return;
    const uint64_t number = asked_;
    lock.unlock();
    int error = 0;
    while (::fdatasync(fd_) != 0) {
      error = errno;
      if (error != EINTR) break;
      error = 0;
    }
    lock.lock();
    // A file system that cannot flush the file is let be, as at close; any
    // other failure is the file's.
    if (error != 0 && error != EINVAL && error != EROFS) error_ = error;
    completed_ = number;
    done_.notify_all();
    if (error_ != 0) return;
  }
}

MappedFile::MappedFile(int fd, int64_t size)
    : fd_(fd), openedSize_(size), used_(size), size_(size) {}

MappedFile::~MappedFile() { finish(); }

void MappedFile::growAhead() {
  if (growsAhead() || !mapped_) return;
  GrownFile* g = enrol(fd_);
  if (g == nullptr) return;  // more files than the table holds: they grow exactly
  grown_ = g;
  noteGrown();
}

void MappedFile::noteGrown() {
  if (grown_ == nullptr) return;
  // The records gathered are not in the file yet: a cut at exit keeps only
  // what it holds.
  grown_->used = gathering() ? gatherStart_ : used_;
  grown_->size = size_;
}

bool MappedFile::reserve(int64_t end) {
  if (end <= size_) return true;
  // A step ahead, or, when the disk has not that much room, just the record.
  int64_t target = (end + kReserveStep - 1) / kReserveStep * kReserveStep;
  for (;;) {
    if (stepFailed_) target = end;
    if (::fallocate(fd_, 0, size_, target - size_) == 0) break;
    const int error = errno;
    if (error == EINTR) continue;
    if (cannotReserve(error)) {
      fallBack();
      return false;
    }
    if (target == end) {
      error_ = error;
      return false;
    }
    stepFailed_ = true;
  }
  size_ = target;
  noteGrown();
  return true;
}

uint8_t* MappedFile::windowFor(int64_t offset, bool forStore) {
  // Store after store goes to the window of the one before.
  Window* found = lastWindow_ != nullptr && lastWindow_->holds(offset) ? lastWindow_ : nullptr;
  for (Window& w : windows_) {
    if (found == nullptr && w.holds(offset)) found = &w;
  }
  if (found != nullptr) {
    if (forStore && !found->reserved) {
      if (!reserveHeld(found->start, kWindowBytes)) return nullptr;
      found->reserved = true;
    }
    return use(*found, offset);
  }
  // A new mapping takes the place of a free window, else of the one used
  // longest ago.
  Window* oldest = &windows_[0];
  for (Window& w : windows_) {
    if (w.base == nullptr || (oldest->base != nullptr && w.lastUse < oldest->lastUse)) oldest = &w;
  }
  const int64_t start = offset / kWindowBytes * kWindowBytes;
  if (forStore && !reserveHeld(start, kWindowBytes)) return nullptr;
  Window& window = *oldest;
  release(window, true);
  void* base = ::mmap(nullptr, static_cast<size_t>(kWindowBytes), PROT_READ | PROT_WRITE,
                      MAP_SHARED, fd_, static_cast<off_t>(start));
  if (base == MAP_FAILED) {
    fallBack();
    return nullptr;
  }
  installBusHandler();
  window.base = static_cast<uint8_t*>(base);
  window.start = start;
  window.lastUse = ++uses_;
  window.reserved = forStore;
  lastWindow_ = &window;
  noteRange(window.base, static_cast<size_t>(kWindowBytes));
  return window.base + (offset - start);
}

bool MappedFile::reserveHeld(int64_t start, int64_t length) {
  // The records the file held when opened may have holes that a store would
  // have to find disk space for: reserve them first.
  if (start >= openedSize_) return true;
  const int64_t held = std::min(length, openedSize_ - start);
  if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, start, held) == 0 || errno == EINTR) return true;
  const int error = errno;
  if (cannotReserve(error)) {
    fallBack();
  } else {
    error_ = error;
  }
  return false;
}

void MappedFile::release(Window& w, bool handToDisk) const {
  if (w.base == nullptr) return;
  forgetRange(w.base);
  ::munmap(w.base, static_cast<size_t>(kWindowBytes));
  if (handToDisk) {
    const int64_t length = std::min(kWindowBytes, std::max<int64_t>(used_ - w.start, 0));
    if (length > 0) {
      ::sync_file_range(fd_, w.start, length, SYNC_FILE_RANGE_WRITE);
    }
  }
  w.base = nullptr;
  w.start = -1;
}

void MappedFile::fallBack() {
  // The records gathered go to the file before anything is written there
  // another way.
  writeGathered();
  for (Window& w : windows_) release(w, false);
  mapped_ = false;
}

uint8_t* MappedFile::use(Window& w, int64_t offset) {
  w.lastUse = ++uses_;
  lastWindow_ = &w;
  return w.base + (offset - w.start);
}

bool MappedFile::gathers(int64_t offset) const {
  return gathering() && offset >= gatherStart_ &&
         offset + kFileRecordSize <= gatherBase() + kGatherBytes;
}

void MappedFile::gather(int64_t offset, const uint8_t* record) {
  if (!gathers(offset)) {
    // Past everything the file holds: the records gathered so far go to
    // the file, and gathering begins again here.
    writeGathered();
    if (!gathered_) gathered_ = std::make_unique<uint8_t[]>(static_cast<size_t>(kGatherBytes));
    gatherStart_ = offset;
    gatherEnd_ = offset;
  }
  uint8_t* buffer = gathered_.get();
  const int64_t base = gatherBase();
  // Bytes skipped over read as the zeros the file holds there.
  if (offset > gatherEnd_) {
    std::memset(buffer + (gatherEnd_ - base), 0, static_cast<size_t>(offset - gatherEnd_));
  }
  // In pieces of 64 bytes, which the compiler copies with vector moves: a
  // memcpy of the whole record becomes a string move, whose start-up costs
  // more than the copy of 512 bytes.
  uint8_t* to = buffer + (offset - base);
  for (int i = 0; i < kFileRecordSize; i += 64) __builtin_memcpy(to + i, record + i, 64);
  gatherEnd_ = std::max(gatherEnd_, offset + kFileRecordSize);
}

bool MappedFile::writeGathered() {
  if (!gathering()) return writeError_ == 0;
  const int64_t start = gatherStart_;
  const int64_t end = gatherEnd_;
  const uint8_t* from = gathered_.get() + (start - gatherBase());
  gatherStart_ = -1;
  // After a write that failed nothing more is written: the file is not
  // what was written to it, and no flush may say otherwise.
  if (writeError_ != 0 || cutShort_) return false;
  // A file that another program cut short of the records is never
  // lengthened again by them: as a page of a mapping past the cut would, the
  // write fails with an input/output error, and the store that meets it
  // with it. (What the cut took is lost whatever this program does.)
  struct stat st {};
  if (::fstat(fd_, &st) == 0 && st.st_size < end) {
    cutShort_ = true;
    error_ = EIO;
    noteGrown();
    return false;
  }
  int64_t done = 0;
  while (start + done < end) {
    const ssize_t n = ::pwrite(fd_, from + done, static_cast<size_t>(end - start - done),
                               static_cast<off_t>(start + done));
    if (n > 0) {
      done += n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing is as good as failed.
    writeError_ = n < 0 ? errno : EIO;
    noteGrown();
    return false;
  }
  noteGrown();
  return true;
}

MappedFile::Outcome MappedFile::store(int64_t offset, const uint8_t* record) {
  if (!mapped_) return Outcome::kUseWrite;
  const int64_t end = offset + kFileRecordSize;
  if (end > size_) {
    if (!growsAhead()) return Outcome::kUseWrite;
    if (!reserve(end)) return mapped_ ? Outcome::kFailed : Outcome::kUseWrite;
  }
  // The records at the end of a file that grows ahead are gathered, the
  // rest stored into windows.
  if (growsAhead() && (offset >= used_ || gathers(offset))) {
    gather(offset, record);
    if (cutShort_) {
      fallBack();
      return Outcome::kFailed;
    }
    wroteUpTo(end);
    return Outcome::kStored;
  }
  uint8_t* at = windowFor(offset, true);
  if (at == nullptr) return mapped_ ? Outcome::kFailed : Outcome::kUseWrite;
  storeRecord(at, record);
  if (busError != 0) {
    busError = 0;
    error_ = EIO;
    fallBack();
    return Outcome::kFailed;
  }
  wroteUpTo(end);
  return Outcome::kStored;
}

void MappedFile::wroteUpTo(int64_t end) {
  if (end > used_) used_ = end;
  if (end > size_) size_ = end;
  noteGrown();
}

void MappedFile::startFlush() {
  // The records gathered first, so that the flush takes them too. After a
  // write that failed, this flush and every later one fails: the file does
  // not hold what was written to it. (A flush asked for before the failure
  // completes as it would: the records it was asked for were written.)
  if (!writeGathered()) {
    if (flushError_ == 0) flushError_ = writeError_ != 0 ? writeError_ : EIO;
    return;
  }
  if (!flush_) flush_ = BackgroundFlush::start(fd_);
  if (flush_) {
    flushAsked_ = flush_->ask();
    return;
  }
  // No thread: the flush is made at once, by the caller.
  flushAsked_ = 0;
  while (::fdatasync(fd_) != 0) {
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EINVAL && error != EROFS) flushError_ = error;
    break;
  }
}

bool MappedFile::flushCompleted(bool wait) {
  if (!flush_ || flushAsked_ == 0) return true;
  int error = 0;
  const bool done = flush_->completed(flushAsked_, wait, error);
  if (error != 0) flushError_ = error;
  return done;
}

const uint8_t* MappedFile::watch(int64_t offset) {
  if (!mapped_ || offset + kFileRecordSize > used_) return nullptr;
  if (gathering() && offset + kFileRecordSize > gatherStart_) writeGathered();
  return windowFor(offset, false);
}

int MappedFile::cutTo(int64_t bytes) {
  if (bytes >= used_) return 0;
  writeGathered();
  for (Window& w : windows_) release(w, false);
  lastWindow_ = nullptr;
  if (::ftruncate(fd_, static_cast<off_t>(bytes)) != 0) return errno;
  used_ = bytes;
  size_ = bytes;
  openedSize_ = std::min(openedSize_, bytes);
  noteGrown();
  return 0;
}

void MappedFile::keepSize() {
  if (!growsAhead()) return;
  // What another program wrote may lie where the records gathered would
  // go: they stay out of the file, as every later store does.
  if (gathering()) {
    used_ = gatherStart_;
    gatherStart_ = -1;
  }
  grown_->fd = -1;
  grown_ = nullptr;
}

int MappedFile::finish() {
  if (!writeGathered() && writeError_ != 0 && flushError_ == 0) flushError_ = writeError_;
  for (Window& w : windows_) release(w, false);
  if (flush_) {
    const int error = flush_->stop();
    if (error != 0) flushError_ = error;
    flush_.reset();
  }
  int result = 0;
  if (growsAhead()) {
    if (size_ > used_) result = trasbas::cutTo(fd_, used_);
    if (result == 0) size_ = used_;
    grown_->fd = -1;
    grown_ = nullptr;
  }
  return result;
}

MappedView::~MappedView() {
  release();
  if (lastPage_ != nullptr) {
    forgetRange(lastPage_);
    ::munmap(lastPage_, lastPageLength_);
  }
}

bool MappedView::watchLastPage(int64_t size) {
  if (lastPage_ != nullptr) return true;
  const int64_t page = ::sysconf(_SC_PAGESIZE);
  const int64_t start = (size - 1) / page * page;
  void* at = ::mmap(nullptr, static_cast<size_t>(page), PROT_READ, MAP_SHARED, fd_,
                    static_cast<off_t>(start));
  if (at == MAP_FAILED) return false;
  lastPage_ = static_cast<uint8_t*>(at);
  lastPageLength_ = static_cast<size_t>(page);
  lastPageStart_ = start;
  noteRange(lastPage_, lastPageLength_, true);
  return true;
}

bool MappedView::mayEndBefore(int64_t end) {
  if (cut_ || lastPage_ == nullptr || end > lastPageStart_) return true;
  // A fault of this read alone is looked at; one noted before stays noted.
  const sig_atomic_t noted = viewBusError;
  viewBusError = 0;
  static_cast<void>(*static_cast<const volatile uint8_t*>(lastPage_));
  cut_ = viewBusError != 0;
  viewBusError = noted;
  return cut_;
}

void MappedView::release() {
  if (base_ == nullptr) return;
  forgetRange(base_);
  ::munmap(base_, length_);
  base_ = nullptr;
}

const uint8_t* MappedView::show(int64_t start, int64_t size, int64_t viewBytes, size_t& bytes) {
  static const uint8_t nothing = 0;
  bytes = 0;
  if (unusable_) return nullptr;
  if (start >= size) return &nothing;
  release();
  const int64_t page = ::sysconf(_SC_PAGESIZE);
  const int64_t first = start / page * page;
  const int64_t end = std::min(size, first + viewBytes);
  const size_t length = static_cast<size_t>(end - first);
  installBusHandler();
  void* base = MAP_FAILED;
  if (watchLastPage(size)) {
    base = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd_, static_cast<off_t>(first));
  }
  if (base == MAP_FAILED) {
    unusable_ = true;
    return nullptr;
  }
  base_ = static_cast<uint8_t*>(base);
  length_ = length;
  noteRange(base_, length_, true);
  // All the window's pages at once, rather than a fault each.
  ::madvise(base_, length_, MADV_POPULATE_READ);
  bytes = static_cast<size_t>(end - start);
  return base_ + (start - first);
}

bool MappedView::pageFailed() {
  if (viewBusError == 0) return false;
  viewBusError = 0;
  return true;
}

}  // namespace trasbas
