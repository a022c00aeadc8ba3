// The block files on Linux. A backslash in a name is a directory separator;
// an existing file is found by its exact name or else by the unique
// case-insensitive match of its last component, since database names are
// case-blind. Records are read with pread at the file's current record
// number, which is kept here, so moving it costs no system call; a file
// opened only for reading is read ahead, many records per call, through a
// read-only view where it can be mapped, and showFileRecords gives a reader
// the records where they lie there, checkShownRecords whether a cut or a
// failed page took them away since. Records written go through the file's
// MappedFile (platform/mapped_file.h): at the end of a file that grows
// ahead gathered into large writes, elsewhere into shared mappings of the
// file; where those cannot serve they are written with pwrite. A read of
// a written file writes the records gathered first. Failures end in the
// run-time error report (runtimeError).

#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mapped_file.h"
#include "platform/platform.h"

namespace trasbas {

// The file half of the Linux platform; each member does what the Platform
// member of the same name promises.
class PosixFiles {
 public:
  PosixFiles();
  ~PosixFiles();
  PosixFiles(const PosixFiles&) = delete;
  PosixFiles& operator=(const PosixFiles&) = delete;

  FileId openFile(const std::string& name, FileAccess access, std::string_view operation);
  FileId createReplacement(const std::string& name, std::string_view operation);
  void replaceFiles(const std::vector<FileId>& files, std::string_view operation);
  static bool canOpenReadWrite(const std::string& name);
  void closeFile(FileId file, std::string_view operation);
  void abandonFile(FileId file) noexcept;
  int32_t fileRecords(FileId file, std::string_view operation);
  int64_t fileBytes(FileId file, std::string_view operation);
  int32_t filePosition(FileId file);
  void seekFile(FileId file, int32_t record, std::string_view operation);
  void readFileRecord(FileId file, uint8_t* record, std::string_view operation);
  std::span<const uint8_t> showFileRecords(FileId file, std::string_view operation);
  void checkShownRecords(FileId file, int32_t records, std::string_view operation);
  void writeFileRecord(FileId file, const uint8_t* record, std::string_view operation);
  void growAhead(FileId file, std::string_view operation);
  void startFlush(FileId file, std::string_view operation);
  bool flushCompleted(FileId file, bool wait, std::string_view operation);
  void flushNewFile(FileId file, std::string_view operation);
  void cutFile(FileId file, int32_t records, std::string_view operation);
  void keepFileSize(FileId file);
  const uint8_t* watchRecord(FileId file, int32_t record);
  static std::optional<FileIdentity> fileIdentity(const std::string& name);
  LockOutcome lockFile(const std::string& name, FileLock lock);
  bool lockNewFile(const std::string& name);
  void releaseLocks();
  static void refuseSpecialFile(const std::string& name, std::string_view operation);
  static bool checkReplaceable(const std::string& name, std::string_view operation);
  static std::optional<std::string> readTextFile(const std::string& name,
                                                 std::string_view operation);
  FileId createLineFile(const std::string& name, std::string_view operation);
  void appendToFile(FileId file, std::string_view bytes, std::string_view operation);
  static std::string foundFileName(const std::string& name);

  // The name as the operating system takes it: backslashes become slashes.
  static std::string hostName(const std::string& name);
  // The existing file that the name denotes: the exact name, else the unique
  // case-insensitive match of its last component in its directory; empty
  // when there is none.
  static std::string resolveExisting(const std::string& name);

 private:
  struct OpenFile {
    int fd = -1;
    std::string name;        // as the program formed it, for error reports
    std::string tracedPath;  // where it is, for the block trace
    int64_t size = 0;        // bytes it holds (not counting space reserved ahead)
    int32_t position = 0;    // current record number
    bool written = false;
    // A file opened only for reading is read ahead, many records at a time,
    // through a view of it or, where it cannot be mapped, read into `ahead`;
    // aheadData points at the bytes, aheadStart is their place in the file.
    bool readAhead = false;
    std::unique_ptr<MappedView> view;
    const uint8_t* aheadData = nullptr;
    std::vector<uint8_t> ahead;
    int64_t aheadStart = 0;
    size_t aheadBytes = 0;
    bool aheadReachedEnd = false;
    // A record that showFileRecords gives as a copy: one from the page that
    // held the file's end when it was opened, which a cut turns to zeros
    // without a fault, or one of a file not read ahead.
    std::vector<uint8_t> shown;
    // A file opened for writing stores or gathers its records through this.
    std::unique_ptr<MappedFile> mapping;
    // A replacement (createReplacement): where it is until replaceFiles,
    // the path it replaces, and whether a file is there.
    std::string temporaryPath;
    std::string replacedPath;
    bool replacesFile = false;
    FileIdentity replaced;  // the file (or link) found there
  };

  OpenFile& handle(FileId file);
  // A replacement given its name (replaceFiles): whether by an exchange
  // with the old file, which can be undone.
  struct Replaced {
    FileId id;
    bool exchanged;
  };
  // Refuses the run (kExitInUse) when a name that a replacement is for
  // holds another file than when the replacement was made, or one where
  // there was none.
  void refuseChangedNames(const std::vector<FileId>& files);
  // Puts the old files back under their names, last replaced first.
  void putBack(const std::vector<Replaced>& done);
  static void traceRead(const OpenFile& f, int64_t start, long long asked, long long got);
  // Writes the record at byte `start` with pwrite, whole.
  static void writeRecordAt(OpenFile& f, const uint8_t* record, int64_t start,
                            std::string_view operation);
  // Where a file made under the name goes: the existing file the name
  // resolves to, else the name itself.
  static std::string creationPath(const std::string& name);
  // Takes the lock on a descriptor opened from `path` and keeps the
  // descriptor while the program runs; false, with the descriptor closed,
  // when another run holds a lock that conflicts or `path` no longer names
  // the locked file.
  bool holdLockOn(int fd, FileLock lock, const std::string& path);
  // Reads ahead from `start`: a view of about viewBytes, or where the file
  // cannot be mapped, kReadAheadRecords records read into `ahead`.
  static void fillReadAhead(OpenFile& f, int64_t start, int64_t viewBytes,
                            std::string_view operation);
  // Brings the record at `start` of a file read ahead into the bytes read
  // ahead, by a view of about viewBytes when it takes a new one; its offset
  // in them.
  static size_t aheadOffsetOf(OpenFile& f, int64_t start, int64_t viewBytes,
                              std::string_view operation);
  // After bytes of a view up to `end` were taken: ends the run when a page
  // of a view failed, or when the file now ends before `end`.
  static void checkTakenFromView(const OpenFile& f, int64_t end, std::string_view operation);
  // After a read that found fewer bytes than the file holds (`size`) or a
  // page of it that failed: when the file is shorter now, another program
  // cut it while it was read, and the program ends with error 100 and a
  // line that says so and gives both sizes. Otherwise does nothing. With
  // `below`, only a file that now ends before that byte offset is refused.
  static void refuseShortened(const OpenFile& f, std::string_view operation,
                              int64_t below = INT64_MAX);
  FileId adopt(int fd, const std::string& name, std::string_view operation);
  // Gives the file open as `to` (at `toPath`) the rights of the file at
  // `from`: as the owner and group as the process may give, its mode, ACLs
  // and extended attributes. A mode or ACL that cannot be given ends the
  // program with the run-time error that meets.
  static void copyRights(const std::string& from, int to, const std::string& toPath,
                         std::string_view operation, const std::string& name);
  [[noreturn]] static void fail(ExitCode code, std::string_view operation, const std::string& name);
  // The report, then a line "trasbas: <name>: <why>".
  [[noreturn]] static void failBecause(ExitCode code, std::string_view operation,
                                       const std::string& name, const std::string& why);
  // Ends the program with error 5 when the file is not a regular file,
  // closing the descriptor first unless it is -1.
  static void refuseSpecial(const struct stat& st, int fd, std::string_view operation,
                            const std::string& name);
  // A failed system call: its error number's code and the system's words.
  [[noreturn]] static void failSystem(int error, bool writing, std::string_view operation,
                                      const std::string& name);
  // Path not found: the system's words and the folder that is missing.
  [[noreturn]] static void failPathNotFound(std::string_view operation, const std::string& name);
  // No file of the name: path not found, or file not found, with the files
  // that match when case is ignored when there are several.
  [[noreturn]] static void failMissing(std::string_view operation, const std::string& name);

  std::vector<OpenFile> files_;
  // Descriptors of their own that hold the locks: open file description
  // locks belong to the descriptor's open file, not to the process, so a
  // run's own opens and closes of the database files never drop them.
  std::vector<int> locks_;
};

}  // namespace trasbas
