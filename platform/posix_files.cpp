#include <acl/libacl.h>
#include <attr/libattr.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>

#include "platform/posix_errors.h"
#include "platform/posix_files.h"

namespace trasbas {

namespace {

// Records read by one call from a file opened only for reading (128 KiB).
constexpr int kReadAheadRecords = 256;

struct SplitName {
  std::string directory;  // "" for the current directory, else ends with '/'
  std::string last;
};

SplitName splitHostName(const std::string& host) {
  const auto slash = host.rfind('/');
  if (slash == std::string::npos) return {"", host};
  return {host.substr(0, slash + 1), host.substr(slash + 1)};
}

bool directoryExists(const std::string& directory) {
  if (directory.empty()) return true;
  struct stat st {};
  return ::stat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A file without any write permission bit is what DOS calls read-only: it
// cannot be opened for writing, not even by the superuser.
bool readOnlyMode(const struct stat& st) { return S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0; }

bool markedReadOnly(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && readOnlyMode(st);
}

// The error for a name that resolves to no file: path not found when its
// directory is missing too, else file not found.
ExitCode missingFileError(const std::string& host) {
  return directoryExists(splitHostName(host).directory) ? kErrorFileNotFound : kErrorPathNotFound;
}

// Why a file in a folder that cannot be reached was not found: the
// system's words, then the first folder of the name that is missing, is no
// folder or cannot be searched, as the name writes it ("data\old").
std::string unreachableFolderReason(const std::string& name, const std::string& host) {
  struct stat st {};
  const int whole = ::stat(host.c_str(), &st) == 0 ? ENOENT : errno;
  std::string reason = std::strerror(whole);
  for (size_t slash = host.find('/', 1); slash != std::string::npos;
       slash = host.find('/', slash + 1)) {
    if (host[slash - 1] == '/') continue;
    std::string_view lead = "; the folder \"";
    std::string_view fault;
    if (::stat(host.substr(0, slash).c_str(), &st) != 0) {
      fault = errno == ENOENT ? "\" is missing" : "\" cannot be reached";
    } else if (!S_ISDIR(st.st_mode)) {
      lead = "; \"";
      fault = "\" is a file, not a folder";
    } else {
      continue;
    }
    reason += lead;
    reason += name.substr(0, slash);
    reason += fault;
    return reason;
  }
  return reason;
}

// Reads `size` bytes from `offset` on, in as many calls as it takes; fewer
// only where the file ends. The count read, or -1 with errno set.
ssize_t readFully(int fd, uint8_t* into, size_t size, int64_t offset) {
  size_t have = 0;
  while (have < size) {
    const ssize_t n = ::pread(fd, into + have, size - have,
                              static_cast<off_t>(offset + static_cast<int64_t>(have)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(have);
}

// What a file that is not a regular file is, for the line that refuses it;
// empty for a regular file.
std::string specialKind(mode_t mode) {
  if (S_ISREG(mode)) return "";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// The names in the directory that match the last component when case is
// ignored, sorted. `error` gets the errno of a directory that could not be
// listed, else 0.
std::vector<std::string> caseInsensitiveMatches(const SplitName& parts, int& error) {
  std::vector<std::string> matches;
  error = 0;
  DIR* dir = ::opendir(parts.directory.empty() ? "." : parts.directory.c_str());
  if (dir == nullptr) {
    error = errno;
    return matches;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (::strcasecmp(entry->d_name, parts.last.c_str()) == 0) matches.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  std::sort(matches.begin(), matches.end());
  return matches;
}

// The block trace of the benchmark (bench/io_check.pl): when the variable
// TRASBAS_BLOCK_TRACE names a file, a line for every read call and every
// record written is appended to it: "read PATH OFFSET BYTES GOT",
// "store PATH OFFSET" (into a mapping or the records gathered, platform/
// mapped_file.h) or "write PATH OFFSET" (a pwrite of the one record).
FILE* blockTrace() {
  // Opened on the first traced call, written by every one after it.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
  static FILE* const trace = [] {
    const char* name = std::getenv("TRASBAS_BLOCK_TRACE");
    return name != nullptr && *name != '\0' ? std::fopen(name, "ae") : nullptr;
  }();
  return trace;
}

std::string tracedPath(int fd) {
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string("?");
}

// Files the run made that must not outlive a run that ends before it gave
// them their names: the replacements (createReplacement) and the empty
// master file made under a new name to be locked (lockNewFile). Each with
// its identity, so that a file another run put under the name since stays.
struct MadeFile {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
};

std::vector<MadeFile>& madeFiles() {
  static std::vector<MadeFile> files;
  return files;
}

void removeMadeFiles() {
  for (const MadeFile& made : madeFiles()) {
    struct stat st {};
    if (::lstat(made.path.c_str(), &st) == 0 && st.st_dev == made.device &&
        st.st_ino == made.inode) {
      ::unlink(made.path.c_str());
    }
  }
  madeFiles().clear();
}

void noteMadeFile(const std::string& path, int fd) {
  // The list is made before the handler is registered, so that it is
  // destroyed after the handler ran.
  static const bool removedAtExit = !madeFiles().empty() || std::atexit(removeMadeFiles) == 0;
  static_cast<void>(removedAtExit);
  struct stat st {};
  if (::fstat(fd, &st) == 0) madeFiles().push_back(MadeFile{path, st.st_dev, st.st_ino});
}

// Removes the file that the run made at the path, unless another has its
// place now.
void removeMadeFile(const std::string& path) {
  for (const MadeFile& made : madeFiles()) {
    struct stat st {};
    if (made.path == path && ::lstat(path.c_str(), &st) == 0 && st.st_dev == made.device &&
        st.st_ino == made.inode) {
      ::unlink(path.c_str());
    }
  }
  std::erase_if(madeFiles(), [&](const MadeFile& made) { return made.path == path; });
}

void forgetMadeFile(const std::string& path) {
  std::erase_if(madeFiles(), [&](const MadeFile& made) { return made.path == path; });
}

// A name of its own in the directory of `path` for the file that is to
// replace it: "." and the last component (its first 200 bytes) and six
// random letters and digits.
std::string temporaryPathFor(const std::string& path) {
  static std::mt19937_64 random{std::random_device{}()};
  constexpr std::string_view kLetters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const SplitName parts = splitHostName(path);
  std::string name = parts.directory + "." + parts.last.substr(0, 200) + ".";
  for (int i = 0; i < 6; ++i) name += kLetters[random() % kLetters.size()];
  return name;
}

// Whether the process may do what CAP_FOWNER allows: remove another
// owner's file from a directory with the sticky bit.
bool mayOverrideOwner() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  return (data[CAP_TO_INDEX(CAP_FOWNER)].effective & CAP_TO_MASK(CAP_FOWNER)) != 0;
}

// Flushes a directory's entries to stable storage, as far as it can.
void syncDirectory(const std::string& directory) {
  const int fd =
      ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

PosixFiles::PosixFiles() {
  // A file-size limit must make the write fail, not kill the program.
  ::signal(SIGXFSZ, SIG_IGN);
}

PosixFiles::~PosixFiles() {
  for (size_t id = 0; id < files_.size(); ++id) abandonFile(static_cast<FileId>(id));
  removeMadeFiles();
  releaseLocks();
}

void PosixFiles::releaseLocks() {
  for (int fd : locks_) ::close(fd);
  locks_.clear();
}

std::string PosixFiles::hostName(const std::string& name) {
  std::string host = name;
  for (char& c : host) {
    if (c == kBackslash) c = '/';
  }
  return host;
}

std::string PosixFiles::resolveExisting(const std::string& name) {
  std::string host = hostName(name);  // not const: returned, it moves
  if (host.empty()) return "";
  struct stat st {};
  if (::stat(host.c_str(), &st) == 0) return host;
  const SplitName parts = splitHostName(host);
  if (parts.last.empty()) return "";
  int error = 0;
  const std::vector<std::string> matches = caseInsensitiveMatches(parts, error);
  if (matches.size() != 1) return "";
  return parts.directory + matches.front();
}

void PosixFiles::fail(ExitCode code, std::string_view operation, const std::string& name) {
  runtimeError(code, errorPlace(operation, name));
}

void PosixFiles::failBecause(ExitCode code, std::string_view operation, const std::string& name,
                             const std::string& why) {
  runtimeError(code, errorPlace(operation, name), fileDetail(name, why));
}

void PosixFiles::refuseSpecial(const struct stat& st, int fd, std::string_view operation,
                               const std::string& name) {
  const std::string kind = specialKind(st.st_mode);
  if (kind.empty()) return;
  if (fd >= 0) ::close(fd);
  failBecause(kErrorAccessDenied, operation, name, kind + ", not a regular file");
}

void PosixFiles::failSystem(int error, bool writing, std::string_view operation,
                            const std::string& name) {
  failBecause(errorNumberFor(error, writing), operation, name, std::strerror(error));
}

void PosixFiles::failPathNotFound(std::string_view operation, const std::string& name) {
  failBecause(kErrorPathNotFound, operation, name, unreachableFolderReason(name, hostName(name)));
}

std::string PosixFiles::foundFileName(const std::string& name) {
  const std::string path = resolveExisting(name);
  if (path.empty()) return name;
  const size_t typedLast = splitHostName(hostName(name)).last.size();
  return name.substr(0, name.size() - typedLast) + splitHostName(path).last;
}

void PosixFiles::failMissing(std::string_view operation, const std::string& name) {
  const std::string host = hostName(name);
  if (missingFileError(host) == kErrorPathNotFound) failPathNotFound(operation, name);
  const SplitName parts = splitHostName(host);
  // Case-blind names find a file only when one alone matches.
  int error = 0;
  const std::vector<std::string> matches = caseInsensitiveMatches(parts, error);
  // A directory that could not be listed for want of descriptors or memory
  // says nothing about the file: the system's reason is the report.
  if (error != 0 && error != ENOENT && error != ENOTDIR && error != EACCES) {
    failSystem(error, false, operation, name);
  }
  if (matches.size() < 2) failBecause(kErrorFileNotFound, operation, name, std::strerror(ENOENT));
  std::string list;
  for (const std::string& m : matches) list += (list.empty() ? "" : ", ") + parts.directory + m;
  failBecause(kErrorFileNotFound, operation, name,
              "not found; files that match it when case is ignored: " + list);
}

void PosixFiles::refuseSpecialFile(const std::string& name, std::string_view operation) {
  const std::string path = resolveExisting(name);
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return;
  refuseSpecial(st, -1, operation, name);
}

bool PosixFiles::checkReplaceable(const std::string& name, std::string_view operation) {
  const std::string path = resolveExisting(name);
  struct stat entry {};
  if (path.empty() || ::lstat(path.c_str(), &entry) != 0) return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return true;  // a link that leads nowhere
  refuseSpecial(st, -1, operation, name);
  if (readOnlyMode(st)) fail(kErrorAccessDenied, operation, name);
  // In a directory with the sticky bit only the file's owner, the
  // directory's owner and a privileged process may take the name from it.
  struct stat directory {};
  const std::string folder = splitHostName(path).directory;
  if (::stat(folder.empty() ? "." : folder.c_str(), &directory) == 0 &&
      (directory.st_mode & S_ISVTX) != 0 && entry.st_uid != ::geteuid() &&
      directory.st_uid != ::geteuid() && !mayOverrideOwner()) {
    failBecause(kErrorAccessDenied, operation, name,
                "in a directory with the sticky bit only the file's owner or the directory's "
                "owner may replace it");
  }
  // An immutable or append-only file, or one on a file system mounted
  // read-only, refuses to be opened for writing, and the first two refuse
  // to be removed as well.
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) failSystem(errno, true, operation, name);
  ::close(fd);
  return true;
}

PosixFiles::OpenFile& PosixFiles::handle(FileId file) { return files_.at(file); }

FileId PosixFiles::adopt(int fd, const std::string& name, std::string_view operation) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    failSystem(error, false, operation, name);
  }
  // A FIFO would hang the program or read as empty, a device never ends: a
  // database file is a regular file. The open did not wait (O_NONBLOCK),
  // which a regular file's reads and writes do not heed.
  refuseSpecial(st, fd, operation, name);
  OpenFile f;
  f.fd = fd;
  f.name = name;
  f.size = st.st_size;
  if (blockTrace() != nullptr) f.tracedPath = tracedPath(fd);
  for (size_t i = 0; i < files_.size(); ++i) {
    if (files_[i].fd < 0) {
      files_[i] = std::move(f);
      return static_cast<FileId>(i);
    }
  }
  files_.push_back(std::move(f));
  return static_cast<FileId>(files_.size() - 1);
}

FileId PosixFiles::openFile(const std::string& name, FileAccess access,
                            std::string_view operation) {
  const std::string path = resolveExisting(name);
  if (path.empty()) failMissing(operation, name);
  const bool writing = access == FileAccess::kReadWrite;
  const int fd = ::open(path.c_str(), (writing ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) failSystem(errno, writing, operation, name);
  if (writing && markedReadOnly(fd)) {
    ::close(fd);
    fail(kErrorAccessDenied, operation, name);
  }
  const FileId id = adopt(fd, name, operation);
  files_[id].readAhead = !writing;
  if (!writing) files_[id].view = std::make_unique<MappedView>(fd);
  if (writing) files_[id].mapping = std::make_unique<MappedFile>(fd, files_[id].size);
  return id;
}

std::string PosixFiles::creationPath(const std::string& name) {
  const std::string path = resolveExisting(name);
  return path.empty() ? hostName(name) : path;
}

void PosixFiles::copyRights(const std::string& from, int to, const std::string& toPath,
                            std::string_view operation, const std::string& name) {
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0) failSystem(errno, true, operation, name);
  // The owner only a privileged process may give; the group also a member
  // of it. What may not be given stays the process's own.
  if (::fchown(to, st.st_uid, st.st_gid) != 0) {
    static_cast<void>(::fchown(to, static_cast<uid_t>(-1), st.st_gid));
  }
  const int source = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (source < 0) {
    // Unreadable: its ACLs and attributes cannot be read either.
    if (::fchmod(to, st.st_mode & 07777) != 0) failSystem(errno, true, operation, name);
    return;
  }
  // The mode and the ACLs (the mode alone where the file system keeps no
  // ACLs), then the extended attributes but those the ACLs are kept in, as
  // libattr's table (/etc/xattr.conf) gives them; an attribute that may not
  // be set (a trusted one, without the privilege) is left out.
  if (::perm_copy_fd(from.c_str(), source, toPath.c_str(), to, nullptr) != 0) {
    const int error = errno;
    ::close(source);
    failSystem(error, true, operation, name);
  }
  static_cast<void>(::attr_copy_fd(from.c_str(), source, toPath.c_str(), to, nullptr, nullptr));
  ::close(source);
}

FileId PosixFiles::createReplacement(const std::string& name, std::string_view operation) {
  const std::string old = resolveExisting(name);
  const std::string path = old.empty() ? hostName(name) : old;
  if (old.empty() && missingFileError(path) == kErrorPathNotFound) {
    failPathNotFound(operation, name);
  }
  struct stat entry {};
  const bool replaces = !old.empty() && ::lstat(old.c_str(), &entry) == 0;
  struct stat st {};
  const bool target = replaces && ::stat(old.c_str(), &st) == 0;
  if (target) {
    refuseSpecial(st, -1, operation, name);
    if (readOnlyMode(st)) fail(kErrorAccessDenied, operation, name);
  }
  // Made for the owner alone until it has the old file's rights.
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = temporaryPathFor(path);
    fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC,
                target ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) failSystem(errno, true, operation, name);
  noteMadeFile(temporary, fd);
  if (target) copyRights(old, fd, temporary, operation, name);
  const int lock = ::open(temporary.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (lock < 0) {
    const int error = errno;
    ::close(fd);
    failSystem(error, true, operation, name);
  }
  holdLockOn(lock, FileLock::kExclusive, temporary);
  const FileId id = adopt(fd, name, operation);
  OpenFile& f = files_[id];
  f.written = true;
  f.mapping = std::make_unique<MappedFile>(fd, f.size);
  f.temporaryPath = temporary;
  f.replacedPath = path;
  f.replacesFile = replaces;
  // The block trace names the file by the name it is to take.
  if (!f.tracedPath.empty()) {
    f.tracedPath.resize(f.tracedPath.rfind('/') + 1);
    f.tracedPath += splitHostName(path).last;
  }
  f.replaced =
      FileIdentity{static_cast<uint64_t>(entry.st_dev), static_cast<uint64_t>(entry.st_ino)};
  return id;
}

void PosixFiles::refuseChangedNames(const std::vector<FileId>& files) {
  // Another program may have put a file under a name since: it stays.
  for (const FileId id : files) {
    const OpenFile& f = handle(id);
    struct stat now {};
    const bool there = ::lstat(f.replacedPath.c_str(), &now) == 0;
    const FileIdentity found{static_cast<uint64_t>(now.st_dev), static_cast<uint64_t>(now.st_ino)};
    if (there != f.replacesFile || (there && found != f.replaced)) {
      refuseRun(kExitInUse, f.name + kInUseReason);
    }
  }
}

void PosixFiles::putBack(const std::vector<Replaced>& done) {
  for (auto it = done.rbegin(); it != done.rend(); ++it) {
    const OpenFile& f = handle(it->id);
    if (it->exchanged) {
      ::renameat2(AT_FDCWD, f.temporaryPath.c_str(), AT_FDCWD, f.replacedPath.c_str(),
                  RENAME_EXCHANGE);
    } else if (!f.replacesFile) {
      ::rename(f.replacedPath.c_str(), f.temporaryPath.c_str());
    }
  }
}

void PosixFiles::replaceFiles(const std::vector<FileId>& files, std::string_view operation) {
  for (const FileId id : files) {
    const OpenFile& f = handle(id);
    if (::fsync(f.fd) != 0 && errno != EINVAL && errno != EROFS) {
      failSystem(errno, true, operation, f.name);
    }
  }
  refuseChangedNames(files);
  // Each old file changes places with its replacement, so that a failure
  // can put it back; where the file system cannot exchange two names, the
  // replacement is renamed over it.
  std::vector<Replaced> done;
  for (const FileId id : files) {
    const OpenFile& f = handle(id);
    bool exchanged = false;
    int result = -1;
    if (f.replacesFile) {
      result = ::renameat2(AT_FDCWD, f.temporaryPath.c_str(), AT_FDCWD, f.replacedPath.c_str(),
                           RENAME_EXCHANGE);
      exchanged = result == 0;
    }
    if (!exchanged && (!f.replacesFile || errno == EINVAL || errno == ENOSYS)) {
      result = ::rename(f.temporaryPath.c_str(), f.replacedPath.c_str());
    }
    if (result != 0) {
      const int error = errno;
      putBack(done);
      failSystem(error, true, operation, f.name);
    }
    done.push_back(Replaced{id, exchanged});
  }
  // The old files, under the temporary names now, go; what the run made
  // has its names, and their directories reach stable storage.
  std::vector<std::string> directories;
  for (const Replaced& r : done) {
    OpenFile& f = handle(r.id);
    forgetMadeFile(f.temporaryPath);
    forgetMadeFile(f.replacedPath);
    if (r.exchanged) ::unlink(f.temporaryPath.c_str());
    f.temporaryPath.clear();
    directories.push_back(splitHostName(f.replacedPath).directory);
  }
  std::sort(directories.begin(), directories.end());
  directories.erase(std::unique(directories.begin(), directories.end()), directories.end());
  for (const std::string& directory : directories) syncDirectory(directory);
}

FileId PosixFiles::createLineFile(const std::string& name, std::string_view operation) {
  const std::string path = hostName(name);
  if (path.empty() || missingFileError(path) == kErrorPathNotFound) {
    failPathNotFound(operation, name);
  }
  // A read-only file is refused before it is opened: opening it with O_TRUNC
  // would empty it first when the superuser runs the program.
  // Anything but a regular file is refused before it is opened as well.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    refuseSpecial(st, -1, operation, name);
    if (readOnlyMode(st)) fail(kErrorAccessDenied, operation, name);
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) failSystem(errno, true, operation, name);
  const FileId id = adopt(fd, name, operation);
  files_[id].written = true;
  return id;
}

void PosixFiles::appendToFile(FileId file, std::string_view bytes, std::string_view operation) {
  OpenFile& f = handle(file);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(f.fd, bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(f.size + static_cast<int64_t>(done)));
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    const int error = n < 0 ? errno : 0;
    // Part of the bytes would read as a line of their own.
    if (done > 0 && ::ftruncate(f.fd, static_cast<off_t>(f.size)) != 0) {
      failSystem(errno, true, operation, f.name);
    }
    if (error == 0) fail(kErrorShortWrite, operation, f.name);
    failSystem(error, true, operation, f.name);
  }
  f.size += static_cast<int64_t>(bytes.size());
}

bool PosixFiles::canOpenReadWrite(const std::string& name) {
  const std::string path = resolveExisting(name);
  if (path.empty()) return false;
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool readOnly = markedReadOnly(fd);
  ::close(fd);
  return !readOnly;
}

void PosixFiles::closeFile(FileId file, std::string_view operation) {
  OpenFile& f = handle(file);
  if (f.fd < 0) return;
  // A cut that no read met: the size at the end tells that the input was
  // cut meanwhile.
  if (!f.written && !f.mapping) refuseShortened(f, operation);
  const std::string name = f.name;
  const int fd = f.fd;
  const bool flush = f.written;
  // The records gathered are written, the mappings go and space reserved
  // ahead is cut off before the flush.
  const int cut = f.mapping ? f.mapping->finish() : 0;
  // A flush in the background or a write of the records that failed is a
  // failed flush of the file: the fsync would not see its error again.
  int flushError = f.mapping ? f.mapping->flushError() : 0;
  f = OpenFile{};
  if (cut != 0) {
    ::close(fd);
    failSystem(cut, true, operation, name);
  }
  if (flushError == 0 && flush && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
    flushError = errno;
  }
  if (flushError != 0) {
    ::close(fd);
    failSystem(flushError, true, operation, name);
  }
  if (::close(fd) != 0 && errno != EINTR) failSystem(errno, true, operation, name);
}

void PosixFiles::abandonFile(FileId file) noexcept {
  if (file < 0 || static_cast<size_t>(file) >= files_.size() || files_[file].fd < 0) return;
  const int fd = files_[file].fd;
  const std::string temporary = std::move(files_[file].temporaryPath);
  // The mapping goes first: the records gathered are written, its flush in
  // the background is stopped and its space reserved ahead cut off; nothing
  // is handed to the disk.
  files_[file] = OpenFile{};
  ::close(fd);
  // A replacement not given its name goes.
  if (!temporary.empty()) removeMadeFile(temporary);
}

int32_t PosixFiles::fileRecords(FileId file, std::string_view /*operation*/) {
  const OpenFile& f = handle(file);
  return static_cast<int32_t>((f.size + kFileRecordSize - 1) / kFileRecordSize);
}

int64_t PosixFiles::fileBytes(FileId file, std::string_view /*operation*/) {
  return handle(file).size;
}

int32_t PosixFiles::filePosition(FileId file) { return handle(file).position; }

void PosixFiles::seekFile(FileId file, int32_t record, std::string_view operation) {
  OpenFile& f = handle(file);
  if (record < 0) fail(kErrorShortRead, operation, f.name);
  f.position = record;
}

// The block trace's line for a read of `asked` bytes at `start` that gave
// `got` (-1 for an error).
void PosixFiles::traceRead(const OpenFile& f, int64_t start, long long asked, long long got) {
  if (FILE* trace = blockTrace()) {
    std::fprintf(trace, "read %s %lld %lld %lld\n", f.tracedPath.c_str(),
                 static_cast<long long>(start), asked, got);
  }
}

void PosixFiles::refuseShortened(const OpenFile& f, std::string_view operation, int64_t below) {
  struct stat st {};
  if (::fstat(f.fd, &st) != 0 || st.st_size >= std::min(below, f.size)) return;
  failBecause(kErrorShortRead, operation, f.name,
              "the file became shorter while it was read: it had " + std::to_string(f.size) +
                  " bytes, now " + std::to_string(st.st_size));
}

void PosixFiles::fillReadAhead(OpenFile& f, int64_t start, int64_t viewBytes,
                               std::string_view operation) {
  f.aheadStart = start;
  f.aheadBytes = 0;
  f.aheadReachedEnd = false;
  if (f.view) {
    // The bytes the file had when it was opened: the records a reader asks
    // for lie within them.
    size_t bytes = 0;
    if (const uint8_t* at = f.view->show(start, f.size, viewBytes, bytes)) {
      traceRead(f, start, static_cast<long long>(bytes), static_cast<long long>(bytes));
      f.aheadData = at;
      f.aheadBytes = bytes;
      f.aheadReachedEnd = start + static_cast<int64_t>(bytes) >= f.size;
      return;
    }
    f.view.reset();
  }
  f.ahead.resize(static_cast<size_t>(kReadAheadRecords) * kFileRecordSize);
  f.aheadData = f.ahead.data();
  const ssize_t n = readFully(f.fd, f.ahead.data(), f.ahead.size(), start);
  traceRead(f, start, static_cast<long long>(f.ahead.size()), n);
  if (n < 0) failSystem(errno, false, operation, f.name);
  if (n < std::min<int64_t>(static_cast<int64_t>(f.ahead.size()), f.size - start)) {
    refuseShortened(f, operation);
  }
  f.aheadBytes = static_cast<size_t>(n);
  f.aheadReachedEnd = f.aheadBytes < f.ahead.size();
}

size_t PosixFiles::aheadOffsetOf(OpenFile& f, int64_t start, int64_t viewBytes,
                                 std::string_view operation) {
  // Served from the bytes read ahead when they hold the whole record, or
  // its part before the end of the file.
  const int64_t aheadEnd = f.aheadStart + static_cast<int64_t>(f.aheadBytes);
  const bool held = start >= f.aheadStart && start < aheadEnd &&
                    (start + kFileRecordSize <= aheadEnd || f.aheadReachedEnd);
  if (!held) fillReadAhead(f, start, viewBytes, operation);
  return static_cast<size_t>(start - f.aheadStart);
}

void PosixFiles::checkTakenFromView(const OpenFile& f, int64_t end, std::string_view operation) {
  if (MappedView::pageFailed()) {
    refuseShortened(f, operation);
    failSystem(EIO, false, operation, f.name);
  }
  // Zeros that a view shows past a cut are no record.
  if (f.view && f.view->mayEndBefore(end)) refuseShortened(f, operation, end);
}

void PosixFiles::readFileRecord(FileId file, uint8_t* record, std::string_view operation) {
  OpenFile& f = handle(file);
  const int64_t start = static_cast<int64_t>(f.position) * kFileRecordSize;
  size_t have = 0;
  if (f.readAhead) {
    const size_t offset = aheadOffsetOf(f, start, MappedView::kCopiedViewBytes, operation);
    if (offset < f.aheadBytes) {
      have = std::min<size_t>(kFileRecordSize, f.aheadBytes - offset);
      std::memcpy(record, f.aheadData + offset, have);
      if (f.view) checkTakenFromView(f, start + static_cast<int64_t>(have), operation);
    }
  } else {
    // The records gathered at a written file's end are read from the file.
    if (f.mapping) f.mapping->writeGathered();
    const ssize_t n = readFully(f.fd, record, kFileRecordSize, start);
    traceRead(f, start, kFileRecordSize, n);
    if (n < 0) failSystem(errno, false, operation, f.name);
    if (n < std::min<int64_t>(kFileRecordSize, f.size - start)) refuseShortened(f, operation);
    have = static_cast<size_t>(n);
  }
  // A last record shorter than a whole one reads as if padded with zeros;
  // a record that is not there at all is a short read.
  if (have == 0) fail(kErrorShortRead, operation, f.name);
  if (have < static_cast<size_t>(kFileRecordSize)) {
    std::memset(record + have, 0, kFileRecordSize - have);
  }
  ++f.position;
}

std::span<const uint8_t> PosixFiles::showFileRecords(FileId file, std::string_view operation) {
  OpenFile& f = handle(file);
  const int64_t start = static_cast<int64_t>(f.position) * kFileRecordSize;
  size_t offset = 0;
  size_t whole = 0;  // bytes of whole records shown where they lie
  if (f.readAhead) {
    offset = aheadOffsetOf(f, start, MappedView::kViewBytes, operation);
    if (offset < f.aheadBytes) whole = (f.aheadBytes - offset) / kFileRecordSize * kFileRecordSize;
    // The records of the page that held the file's end when it was opened
    // are copied and checked as readFileRecord checks them: a cut shows
    // zeros there without a fault.
    if (f.view) {
      whole = std::min<size_t>(
          whole, static_cast<size_t>(std::max<int64_t>(0, f.view->watchedFrom() - start)));
    }
  }
  if (whole == 0) {
    f.shown.resize(kFileRecordSize);
    readFileRecord(file, f.shown.data(), operation);
    return f.shown;
  }
  f.position += static_cast<int32_t>(whole / kFileRecordSize);
  return {f.aheadData + offset, whole};
}

void PosixFiles::checkShownRecords(FileId file, int32_t records, std::string_view operation) {
  const OpenFile& f = handle(file);
  if (!f.readAhead) return;
  int64_t end = std::min(static_cast<int64_t>(records) * kFileRecordSize, f.size);
  // Those of the watched page were checked when they were copied.
  if (f.view) end = std::min(end, f.view->watchedFrom());
  checkTakenFromView(f, end, operation);
}

void PosixFiles::writeFileRecord(FileId file, const uint8_t* record, std::string_view operation) {
  OpenFile& f = handle(file);
  const int64_t start = static_cast<int64_t>(f.position) * kFileRecordSize;
  const int64_t end = start + kFileRecordSize;
  f.written = true;
  bool stored = false;
  if (f.mapping) {
    switch (f.mapping->store(start, record)) {
      case MappedFile::Outcome::kStored:
        stored = true;
        break;
      case MappedFile::Outcome::kFailed:
        failSystem(f.mapping->error(), true, operation, f.name);
      case MappedFile::Outcome::kUseWrite:
        break;
    }
  }
  if (!stored) writeRecordAt(f, record, start, operation);
  if (FILE* trace = blockTrace()) {
    std::fprintf(trace, "%s %s %lld\n", stored ? "store" : "write", f.tracedPath.c_str(),
                 static_cast<long long>(start));
  }
  if (end > f.size) f.size = end;
  if (!stored && f.mapping) f.mapping->wroteUpTo(end);
  ++f.position;
}

void PosixFiles::writeRecordAt(OpenFile& f, const uint8_t* record, int64_t start,
                               std::string_view operation) {
  size_t done = 0;
  while (done < static_cast<size_t>(kFileRecordSize)) {
    const ssize_t n = ::pwrite(f.fd, record + done, kFileRecordSize - done,
                               static_cast<off_t>(start + static_cast<int64_t>(done)));
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      if (error == EBADF) fail(kErrorAccessDenied, operation, f.name);  // opened for reading only
      failSystem(error, true, operation, f.name);
    }
    if (n == 0) fail(kErrorShortWrite, operation, f.name);
    done += static_cast<size_t>(n);
  }
}

void PosixFiles::growAhead(FileId file, std::string_view /*operation*/) {
  OpenFile& f = handle(file);
  if (f.mapping) f.mapping->growAhead();
}

void PosixFiles::startFlush(FileId file, std::string_view operation) {
  OpenFile& f = handle(file);
  if (!f.mapping) return;
  f.mapping->startFlush();
  if (f.mapping->flushError() != 0) failSystem(f.mapping->flushError(), true, operation, f.name);
}

bool PosixFiles::flushCompleted(FileId file, bool wait, std::string_view operation) {
  OpenFile& f = handle(file);
  if (!f.mapping) return true;
  const bool done = f.mapping->flushCompleted(wait);
  if (f.mapping->flushError() != 0) failSystem(f.mapping->flushError(), true, operation, f.name);
  return done;
}

void PosixFiles::flushNewFile(FileId file, std::string_view operation) {
  OpenFile& f = handle(file);
  const auto failed = [](int result) { return result != 0 && errno != EINVAL && errno != EROFS; };
  if (failed(::fsync(f.fd))) failSystem(errno, true, operation, f.name);
  // The folder that holds the file now, whatever name it was made under.
  std::string path = tracedPath(f.fd);
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return;
  path.resize(slash == 0 ? 1 : slash);
  const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  const bool bad = failed(::fsync(folder));
  const int error = errno;
  ::close(folder);
  if (bad) failSystem(error, true, operation, f.name);
}

void PosixFiles::cutFile(FileId file, int32_t records, std::string_view operation) {
  OpenFile& f = handle(file);
  const int64_t bytes = int64_t{std::max(records, 0)} * kFileRecordSize;
  if (f.size <= bytes) return;
  int error = 0;
  if (f.mapping) {
    error = f.mapping->cutTo(bytes);
  } else if (::ftruncate(f.fd, static_cast<off_t>(bytes)) != 0) {
    error = errno;
  }
  if (error != 0) failSystem(error, true, operation, f.name);
  f.size = bytes;
}

void PosixFiles::keepFileSize(FileId file) {
  OpenFile& f = handle(file);
  if (f.mapping) f.mapping->keepSize();
}

const uint8_t* PosixFiles::watchRecord(FileId file, int32_t record) {
  OpenFile& f = handle(file);
  if (!f.mapping || record < 0) return nullptr;
  return f.mapping->watch(int64_t{record} * kFileRecordSize);
}

std::optional<FileIdentity> PosixFiles::fileIdentity(const std::string& name) {
  const std::string path = resolveExisting(name);
  if (path.empty()) return std::nullopt;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

bool PosixFiles::holdLockOn(int fd, FileLock lock, const std::string& path) {
  struct flock range {};
  range.l_type = lock == FileLock::kExclusive ? F_WRLCK : F_RDLCK;
  range.l_whence = SEEK_SET;  // from byte 0, length 0: the whole file, however it grows
  if (::fcntl(fd, F_OFD_SETLK, &range) != 0) {
    const int error = errno;
    ::close(fd);
    return error != EAGAIN && error != EACCES;
  }
  // Between the open and the lock another run may have deleted the file
  // and made a new one under the name; the lock on the old one guards
  // nothing.
  struct stat locked {};
  struct stat named {};
  if (::fstat(fd, &locked) != 0 || ::stat(path.c_str(), &named) != 0 ||
      locked.st_dev != named.st_dev || locked.st_ino != named.st_ino) {
    ::close(fd);
    return false;
  }
  locks_.push_back(fd);
  return true;
}

LockOutcome PosixFiles::lockFile(const std::string& name, FileLock lock) {
  const std::string path = resolveExisting(name);
  if (path.empty()) return LockOutcome::kNoFile;
  const bool exclusive = lock == FileLock::kExclusive;
  // A write lock needs a descriptor open for writing.
  const int fd = ::open(path.c_str(), (exclusive ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? LockOutcome::kNoFile : LockOutcome::kTaken;
  return holdLockOn(fd, lock, path) ? LockOutcome::kTaken : LockOutcome::kInUse;
}

bool PosixFiles::lockNewFile(const std::string& name) {
  // Without O_TRUNC: a file that another run made under the name a moment
  // ago keeps its bytes when that run holds it.
  const std::string path = creationPath(name);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0666);
  // A file made here goes again when the program ends before it is
  // replaced (replaceFiles).
  if (fd >= 0) noteMadeFile(path, fd);
  // Never through a symbolic link: one that leads nowhere would make its
  // target, a file outside the database that nothing removes.
  if (fd < 0 && errno == EEXIST) {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  }
  if (fd < 0) return true;  // createReplacement reports why
  return holdLockOn(fd, FileLock::kExclusive, path);
}

std::optional<std::string> PosixFiles::readTextFile(const std::string& name,
                                                    std::string_view operation) {
  const std::string path = resolveExisting(name);
  if (path.empty()) return std::nullopt;
  // Without waiting for a FIFO's writer; a device or FIFO that never ends
  // is read only up to the bound.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string content;
  char buffer[4096];
  while (content.size() <= kTextFileLimit) {
    const size_t want = std::min(sizeof buffer, kTextFileLimit + 1 - content.size());
    const ssize_t n = ::read(fd, buffer, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;  // a FIFO whose writer has nothing more now
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      failSystem(error, false, operation, name);
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return content;
}

}  // namespace trasbas
