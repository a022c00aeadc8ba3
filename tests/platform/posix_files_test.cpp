// The block-file services on the real file system.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/posix_errors.h"
#include "platform/posix_platform.h"
#include "tests/support/lock_probe.h"
#include "tests/support/posix_test_platform.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/skip.h"
#include "tests/support/whole_file.h"

namespace trasbas {
namespace {

using support::lockMetOn;
using support::PosixTestPlatform;
using support::ScratchDirectory;

TEST(PosixFilesTest, OperatingSystemErrorsMapToRunTimeErrorNumbers) {
  struct Case {
    int error;
    bool writing;
    int code;
  };
  const Case cases[] = {
      {ENOENT, false, 2},   {ENOTDIR, false, 3}, {EACCES, true, 5},   {EPERM, true, 5},
      {EISDIR, false, 5},   {ETXTBSY, true, 5},  {EMFILE, false, 4},  {ENFILE, false, 4},
      {ENOMEM, false, 203}, {ENOSPC, true, 101}, {EFBIG, true, 101},  {EDQUOT, true, 101},
      {EROFS, true, 150},   {EIO, true, 160},    {EIO, false, 161},   {ENXIO, false, 152},
      {ENODEV, false, 152}, {EINVAL, true, 162}, {ELOOP, false, 162},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorNumberFor(c.error, c.writing), c.code) << c.error << " " << c.writing;
  }
}

TEST(PosixFilesTest, FindsAnExistingFileWhateverTheCaseOfItsName) {
  PosixTestPlatform platform;
  ScratchDirectory dir;
  support::writeFileBytes(dir.path() / "cds.mst", std::vector<uint8_t>(512, 7));
  std::filesystem::create_directory(dir.path() / "sub");
  support::writeFileBytes(dir.path() / "sub" / "Bibl.Xrf", std::vector<uint8_t>(512, 9));
  std::array<uint8_t, 512> block{};

  const FileId a = openFile(dir.prefix() + "CDS.MST", FileAccess::kReadOnly, "openDatabase");
  readFileRecord(a, block.data(), "test");
  EXPECT_EQ(block[0], 7);
  closeFile(a, "test");

  // A backslash separates directories.
  const FileId b = openFile(dir.prefix() + "sub\\BIBL.XRF", FileAccess::kReadWrite, "openDatabase");
  readFileRecord(b, block.data(), "test");
  EXPECT_EQ(block[0], 9);
  closeFile(b, "test");
  EXPECT_TRUE(canOpenReadWrite(dir.prefix() + "sub\\..\\sub\\bibl.xrf"));
  EXPECT_FALSE(canOpenReadWrite(dir.prefix() + "BIBL.XRF"));
  EXPECT_TRUE(platform.errors.empty());
}

TEST(PosixFilesTest, CreatingReusesAFileWhoseNameDiffersInCase) {
  PosixTestPlatform platform;
  ScratchDirectory dir;
  support::writeFileBytes(dir.path() / "out.mst", std::vector<uint8_t>(1024, 1));
  const FileId f = createReplacement(dir.prefix() + "OUT.MST", "createDatabase");
  EXPECT_EQ(fileRecords(f, "test"), 0);
  const std::vector<uint8_t> block(512, 5);
  writeFileRecord(f, block.data(), "test");
  replaceFiles({f}, "test");
  closeFile(f, "test");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "OUT.MST"));
  EXPECT_EQ(support::readFileBytes(dir.path() / "out.mst"), block);

  // Without such a file the name is taken exactly as formed.
  const FileId g = createReplacement(dir.prefix() + "OUT.XRF", "createDatabase");
  replaceFiles({g}, "test");
  closeFile(g, "test");
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "OUT.XRF"));
}

// The new master file of a creating run is locked before it is emptied: the
// file under the name is made when there is none and never emptied here, so
// a file that another run made and holds a moment ago keeps its bytes.
TEST(PosixFilesTest, LockingANewFileMakesItButNeverEmptiesIt) {
  PosixTestPlatform platform;
  ScratchDirectory dir;
  const std::vector<uint8_t> theirs(1024, 4);
  support::writeFileBytes(dir.path() / "BUSY.MST", theirs);
  {
    // Held by another open file description, as another run holds it.
    const int other = ::open((dir.path() / "BUSY.MST").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(other, F_OFD_SETLK, &lock), 0);
    EXPECT_FALSE(lockNewFile(dir.prefix() + "BUSY.MST"));
    EXPECT_FALSE(lockNewFile(dir.prefix() + "busy.mst"));
    EXPECT_EQ(lockFile(dir.prefix() + "BUSY.MST", FileLock::kShared), LockOutcome::kInUse);
    EXPECT_EQ(lockFile(dir.prefix() + "GONE.MST", FileLock::kExclusive), LockOutcome::kNoFile);
    ::close(other);
  }
  EXPECT_EQ(support::readFileBytes(dir.path() / "BUSY.MST"), theirs);
  EXPECT_EQ(lockMetOn(dir.path() / "BUSY.MST"), F_UNLCK);

  // Free: locked and left as it is; a replacement takes its place afterwards.
  EXPECT_TRUE(lockNewFile(dir.prefix() + "BUSY.MST"));
  EXPECT_EQ(support::readFileBytes(dir.path() / "BUSY.MST"), theirs);
  EXPECT_EQ(lockMetOn(dir.path() / "BUSY.MST"), F_WRLCK);

  // Missing: made empty and locked.
  EXPECT_TRUE(lockNewFile(dir.prefix() + "NEW.MST"));
  EXPECT_EQ(support::readFileBytes(dir.path() / "NEW.MST"), std::vector<uint8_t>());
  EXPECT_EQ(lockMetOn(dir.path() / "NEW.MST"), F_WRLCK);

  // Found under other letter cases: the existing file is the one locked.
  support::writeFileBytes(dir.path() / "Out.Mst", std::vector<uint8_t>(512, 1));
  EXPECT_TRUE(lockNewFile(dir.prefix() + "OUT.MST"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "Out.Mst"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "OUT.MST"));
  EXPECT_EQ(lockMetOn(dir.path() / "Out.Mst"), F_WRLCK);
}

// A text file is read up to the bound and one byte more, without waiting
// for a FIFO's writer.
TEST(PosixFilesTest, ATextFileIsReadUpToItsBound) {
  PosixTestPlatform platform;
  ScratchDirectory dir;
  std::filesystem::create_symlink("/dev/zero", dir.path() / "zero.cfg");
  ASSERT_EQ(::mkfifo((dir.path() / "fifo.cfg").c_str(), 0644), 0);
  support::writeFileBytes(dir.path() / "short.cfg", {'1', ' ', '2'});
  EXPECT_EQ(readTextFile(dir.prefix() + "zero.cfg", "test"), std::string(kTextFileLimit + 1, '\0'));
  EXPECT_EQ(readTextFile(dir.prefix() + "fifo.cfg", "test"), std::string());
  EXPECT_EQ(readTextFile(dir.prefix() + "short.cfg", "test"), std::string("1 2"));
  EXPECT_EQ(readTextFile(dir.prefix() + "none.cfg", "test"), std::nullopt);
  EXPECT_TRUE(platform.errors.empty());
}

TEST(PosixFilesTest, FailuresCarryTheirDosCodes) {
  ScratchDirectory dir;
  support::writeFileBytes(dir.path() / "locked.mst", std::vector<uint8_t>(512, 3));
  std::filesystem::permissions(dir.path() / "locked.mst", std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::group_read);
  struct Case {
    const char* name;
    std::function<void(const std::string&)> action;
    int code;
    std::string report;
    std::string why = {};  // the line that follows, after the file's name; "" for none
  };
  const std::string missing = "No such file or directory";
  const std::string noFolder = missing + "; the folder \"" + dir.prefix() + "nodir\" is missing";
  const Case cases[] = {
      {"no such file",
       [](const std::string& d) {
         openFile(d + "none.mst", FileAccess::kReadOnly, "openDatabase");
       },
       2, "openDatabase none.mst", missing},
      {"no such directory",
       [](const std::string& d) {
         openFile(d + "nodir\\x.mst", FileAccess::kReadOnly, "openDatabase");
       },
       3, "openDatabase nodir\\x.mst", noFolder},
      {"no such directory, deeper",
       [](const std::string& d) {
         openFile(d + "nodir/sub/x.mst", FileAccess::kReadOnly, "openDatabase");
       },
       3, "openDatabase nodir/sub/x.mst", noFolder},
      {"a file where a directory should be",
       [](const std::string& d) {
         openFile(d + "locked.mst/x.mst", FileAccess::kReadOnly, "openDatabase");
       },
       3, "openDatabase locked.mst/x.mst",
       "Not a directory; \"" + dir.prefix() + "locked.mst\" is a file, not a folder"},
      {"creating in a missing directory",
       [](const std::string& d) { createReplacement(d + "nodir/x.mst", "createDatabase"); }, 3,
       "createDatabase nodir/x.mst", noFolder},
      {"a read-only file opened for writing",
       [](const std::string& d) {
         openFile(d + "LOCKED.MST", FileAccess::kReadWrite, "openDatabase");
       },
       5, "openDatabase LOCKED.MST"},
      {"a read-only file created anew",
       [](const std::string& d) { createReplacement(d + "LOCKED.MST", "createDatabase"); }, 5,
       "createDatabase LOCKED.MST"},
  };
  for (const Case& c : cases) {
    PosixTestPlatform platform;
    EXPECT_EQ(exitCodeOf([&] { c.action(dir.prefix()); }), c.code) << c.name;
    const std::string name = dir.prefix() + c.report.substr(c.report.find(' ') + 1);
    ASSERT_EQ(platform.errors.size(), c.why.empty() ? 1u : 2u) << c.name;
    EXPECT_EQ(platform.errors[0], "Runtime error " + std::to_string(c.code) + " at " +
                                      c.report.substr(0, c.report.find(' ')) + " " + name + ".")
        << c.name;
    if (!c.why.empty()) {
      EXPECT_EQ(platform.errors[1], "trasbas: " + name + ": " + c.why) << c.name;
    }
  }
  // The read-only file kept its bytes, and it still opens for reading.
  EXPECT_EQ(support::readFileBytes(dir.path() / "locked.mst"), std::vector<uint8_t>(512, 3));
  PosixTestPlatform platform;
  const FileId f = openFile(dir.prefix() + "LOCKED.MST", FileAccess::kReadOnly, "openDatabase");
  closeFile(f, "test");
}

TEST(PosixFilesTest, AShortLastRecordReadsAsPaddedWithZeros) {
  PosixTestPlatform platform;
  ScratchDirectory dir;
  std::vector<uint8_t> bytes(700);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(1 + i % 200);
  support::writeFileBytes(dir.path() / "short.mst", bytes);
  const FileId f = openFile(dir.prefix() + "short.mst", FileAccess::kReadWrite, "openDatabase");
  EXPECT_EQ(fileRecords(f, "test"), 2);
  EXPECT_EQ(fileBytes(f, "test"), 700);
  std::array<uint8_t, 512> block{};
  seekFile(f, 1, "test");
  readFileRecord(f, block.data(), "test");
  EXPECT_EQ(block[0], bytes[512]);
  EXPECT_EQ(block[187], bytes[699]);
  EXPECT_EQ(block[188], 0);
  EXPECT_EQ(block[511], 0);
  // Writing that record writes all 512 bytes.
  seekFile(f, 1, "test");
  writeFileRecord(f, block.data(), "test");
  EXPECT_EQ(fileBytes(f, "test"), 1024);
  // A record that is not there at all is a short read.
  EXPECT_EQ(exitCodeOf([&] { readFileRecord(f, block.data(), "loadXrfBlock"); }), 100);
  EXPECT_EQ(platform.errors.back(),
            "Runtime error 100 at loadXrfBlock " + dir.prefix() + "short.mst.");
  closeFile(f, "test");
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "short.mst"), 1024u);
}

// Makes every call of the system call `number` whose argument `argument`
// (0-based) is descriptor `fd` fail with `error` from now on, and leaves
// every other call alone. False when this process may not have such a
// filter.
bool refuseCallsOn(int fd, long number, int argument, int error) {
  // seccomp_data: nr (4 bytes), arch (4), instruction pointer (8), then the
  // six arguments of 8 bytes each, little-endian.
  const uint32_t descriptorLow = 16 + 8 * static_cast<uint32_t>(argument);
#if defined(__aarch64__)
  constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
  constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#endif
  std::array<sock_filter, 10> program{{
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 0, 6),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(number), 0, 4),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, descriptorLow),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(fd), 0, 2),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, descriptorLow + 4),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K,
               SECCOMP_RET_ERRNO | (static_cast<uint32_t>(error) & SECCOMP_RET_DATA)),
  }};
  const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// Makes every mapping of descriptor `fd` fail with ENODEV from now on, as on
// a file system that cannot map files (mmap's descriptor is its fifth
// argument).
bool refuseMappingsOf(int fd) { return refuseCallsOn(fd, SYS_mmap, 4, ENODEV); }

// The descriptor this process has open on `path`, else -1.
int descriptorOf(const std::string& path) {
  struct stat file {};
  if (::stat(path.c_str(), &file) != 0) return -1;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    struct stat open {};
    if (::fstat(fd, &open) == 0 && open.st_dev == file.st_dev && open.st_ino == file.st_ino) {
      return fd;
    }
  }
  return -1;
}

// The exit status of a child process that runs `body` and ends with 0 when
// no check in it failed, else 1; the failures show in the child's output.
int statusOfChild(const std::function<void()>& body) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const ::testing::TestResult& result =
        *::testing::UnitTest::GetInstance()->current_test_info()->result();
    const int before = result.total_part_count();
    body();
    bool failed = false;
    for (int i = before; i < result.total_part_count(); ++i) {
      failed = failed || result.GetTestPartResult(i).failed();
    }
    std::fflush(nullptr);
    ::_exit(failed ? 1 : 0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that another program cuts short while it is open: a read that
// needs a byte past the cut is error 100 with a line that says so, whether
// the file is read through a view (opened only for reading), by calls
// (opened for writing too), or by calls because it cannot be mapped, and
// the bytes before the cut still read.
TEST(PosixFilesTest, AReadPastACutMadeMeanwhileIsRefusedOnEveryPath) {
  struct Case {
    const char* what;
    FileAccess access;
    bool unmappable;
    int32_t records;  // the file's size
    int64_t cut;      // the size it is cut to
    int32_t pastCut;  // a record that needs bytes past the cut
  };
  // Reads by calls keep what they read ahead, the first 256 records: the
  // cut lies past them, so the read past it reads the file again.
  const Case cases[] = {
      {"read only", FileAccess::kReadOnly, false, 3, 700, 1},
      {"read and write", FileAccess::kReadWrite, false, 3, 700, 1},
      {"read only, not mappable", FileAccess::kReadOnly, true, 259, 256 * 512 + 188, 256},
  };
  constexpr int kNoFilter = 77;
  ScratchDirectory dir;
  for (const Case& c : cases) {
    PosixTestPlatform platform;
    std::vector<uint8_t> bytes(static_cast<size_t>(c.records) * 512);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(1 + i % 250);
    const std::string name = dir.prefix() + "cut.mst";
    support::writeFileBytes(name, bytes);
    const auto cutAndRead = [&] {
      const FileId f = openFile(name, c.access, "openDatabase");
      if (c.unmappable) {
        const int fd = descriptorOf(name);
        ASSERT_GE(fd, 0);
        if (!refuseMappingsOf(fd)) {
          std::fflush(nullptr);
          ::_exit(kNoFilter);
        }
        const long page = ::sysconf(_SC_PAGESIZE);
        const void* mapped =
            ::mmap(nullptr, static_cast<size_t>(page), PROT_READ, MAP_SHARED, fd, 0);
        const int error = errno;
        EXPECT_EQ(mapped, MAP_FAILED);
        EXPECT_EQ(error, ENODEV);
      }
      std::array<uint8_t, 512> block{};
      readFileRecord(f, block.data(), "test");
      ASSERT_EQ(::truncate(name.c_str(), c.cut), 0);
      seekFile(f, 0, "test");
      readFileRecord(f, block.data(), "test");
      EXPECT_EQ(block[511], bytes[511]) << c.what;
      seekFile(f, c.pastCut, "test");
      EXPECT_EQ(exitCodeOf([&] { readFileRecord(f, block.data(), "loadMasterBlocks"); }), 100)
          << c.what;
      EXPECT_EQ(platform.errors,
                (std::vector<std::string>{
                    "Runtime error 100 at loadMasterBlocks " + name + ".",
                    "trasbas: " + name + ": the file became shorter while it was read: it had " +
                        std::to_string(bytes.size()) + " bytes, now " + std::to_string(c.cut)}))
          << c.what;
    };
    if (!c.unmappable) {
      cutAndRead();
      continue;
    }
    // The filter stays with the process it is set in: a child of its own.
    const int status = statusOfChild(cutAndRead);
    REQUIRE_OR_SKIP(status != kNoFilter, "a seccomp filter is not allowed here");
    EXPECT_EQ(status, 0) << c.what;
  }
}

// A file opened only for reading is read many records at a time; every
// record, read in any order, still holds exactly the file's bytes, the short
// last one padded with zeros, and a record past the end is a short read.
TEST(PosixFilesTest, ReadingAheadGivesEveryRecordItsOwnBytes) {
  PosixTestPlatform platform;
  ScratchDirectory dir;
  const size_t size = 70 * 512 + 100;  // more than two read-ahead spans
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + i / 512) % 251);
  support::writeFileBytes(dir.path() / "in.mst", bytes);
  const FileId f = openFile(dir.prefix() + "in.mst", FileAccess::kReadOnly, "openDatabase");
  ASSERT_EQ(fileRecords(f, "test"), 71);
  const int32_t order[] = {0, 1, 2, 31, 32, 33, 70, 69, 5, 40, 63, 64, 65, 0, 70};
  for (const int32_t record : order) {
    std::array<uint8_t, 512> block{};
    seekFile(f, record, "test");
    readFileRecord(f, block.data(), "test");
    for (size_t k = 0; k < block.size(); ++k) {
      const size_t at = static_cast<size_t>(record) * 512 + k;
      ASSERT_EQ(block[k], at < size ? bytes[at] : 0) << "record " << record << " byte " << k;
    }
    EXPECT_EQ(filePosition(f), record + 1);
  }
  std::array<uint8_t, 512> block{};
  seekFile(f, 71, "test");
  EXPECT_EQ(exitCodeOf([&] { readFileRecord(f, block.data(), "loadMasterBlocks"); }), 100);
  closeFile(f, "test");
}

// Records written to a master file that grows ahead, as a copy run writes
// them: each new one past the last, the one before it written again with
// its last bytes (a record's last block is shared with the next), and three
// records skipped, which read as zeros. Every record written is in the file
// for whatever must see its bytes: a read, a watch, a flush, a cut and the
// close. After keepFileSize (another program wrote to the file) what this
// program wrote last stays out of the other program's bytes, and the file
// keeps its size.
class GrowingFileTest : public ::testing::Test {
 protected:
  static constexpr int32_t kRecords = 1300;  // 650 KiB: several large writes' worth
  static constexpr int32_t kSkipped = 700;   // 700..702 are never written

  GrowingFileTest() : name(dir.prefix() + "grow.mst") {
    // Block 1, there before the run.
    model.assign(512, 0xC1);
    support::writeFileBytes(name, model);
  }

  static std::array<uint8_t, 512> pattern(int32_t record, uint8_t round) {
    std::array<uint8_t, 512> block{};
    for (size_t k = 0; k < block.size(); ++k) {
      block[k] = static_cast<uint8_t>(
          (static_cast<size_t>(record) * 13 + k + size_t{round} * 101) % 251 + 1);
    }
    return block;
  }

  void put(FileId f, int32_t record, uint8_t round) {
    const std::array<uint8_t, 512> block = pattern(record, round);
    seekFile(f, record, "test");
    writeFileRecord(f, block.data(), "writeMasterBlock");
    const size_t at = static_cast<size_t>(record) * 512;
    if (model.size() < at + 512) model.resize(at + 512, 0);
    std::copy(block.begin(), block.end(), model.begin() + static_cast<std::ptrdiff_t>(at));
  }

  // Opens the file for the run and writes the records.
  FileId writeRecords() {
    const FileId f = openFile(name, FileAccess::kReadWrite, "openDatabase");
    growAhead(f, "openDatabase");
    for (int32_t r = 1; r < kRecords; ++r) {
      if (r >= kSkipped && r < kSkipped + 3) continue;
      put(f, r, 0);
      if (r > 1 && r != kSkipped + 3) put(f, r - 1, 1);
    }
    return f;
  }

  // The bytes of record r in the model.
  std::vector<uint8_t> modelRecord(int32_t r) const {
    const auto at = model.begin() + std::ptrdiff_t{r} * 512;
    return {at, at + 512};
  }

  PosixTestPlatform platform;
  ScratchDirectory dir;
  const std::string name;
  std::vector<uint8_t> model;  // what the file is to hold
};

TEST_F(GrowingFileTest, EveryRecordWrittenIsInTheFileForWhatMustSeeIt) {
  enum Look { kRead, kWatch, kFlush, kCut, kClose };
  struct Case {
    const char* what;
    Look look;
  } cases[] = {
      {"a read", kRead}, {"a watch", kWatch},   {"a flush", kFlush},
      {"a cut", kCut},   {"the close", kClose},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    support::writeFileBytes(name, std::vector<uint8_t>(512, 0xC1));
    model.assign(512, 0xC1);
    const FileId f = writeRecords();
    const int32_t last = kRecords - 1;
    std::array<uint8_t, 512> block{};
    switch (c.look) {
      case kRead:
        // The last record, one written twice, and one skipped.
        for (const int32_t r : {last, last - 5, kSkipped + 1}) {
          seekFile(f, r, "test");
          readFileRecord(f, block.data(), "test");
          EXPECT_TRUE(std::equal(block.begin(), block.end(), modelRecord(r).begin())) << r;
        }
        break;
      case kWatch:
        for (const int32_t r : {last, last - 5}) {
          const uint8_t* at = watchRecord(f, r);
          ASSERT_NE(at, nullptr) << r;
          EXPECT_TRUE(std::equal(at, at + 512, modelRecord(r).begin())) << r;
        }
        break;
      case kFlush:
        flushFile(f, "test");
        break;
      case kCut:
        cutFile(f, last - 10, "test");
        model.resize(static_cast<size_t>(last - 10) * 512);
        break;
      case kClose:
        closeFile(f, "test");
        break;
    }
    // Meanwhile the file holds every record, and a size reserved ahead.
    std::vector<uint8_t> bytes = support::readFileBytes(name);
    ASSERT_GE(bytes.size(), model.size());
    EXPECT_EQ(std::count(bytes.begin() + static_cast<std::ptrdiff_t>(model.size()), bytes.end(), 0),
              static_cast<std::ptrdiff_t>(bytes.size() - model.size()));
    bytes.resize(model.size());
    EXPECT_TRUE(bytes == model);
    if (c.look != kClose) closeFile(f, "test");
    EXPECT_TRUE(support::readFileBytes(name) == model);
  }
}

TEST_F(GrowingFileTest, AfterKeepFileSizeTheOtherProgramsBytesStay) {
  const FileId f = writeRecords();
  // Another program writes over the last records, then this run sees its
  // change and keeps the file's size.
  const auto size = static_cast<int64_t>(std::filesystem::file_size(name));
  std::vector<uint8_t> other(size_t{8} * 512, 0xEE);
  const off_t at = off_t{kRecords - 8} * 512;
  {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, other.data(), other.size(), at), static_cast<ssize_t>(other.size()));
    ::close(fd);
  }
  keepFileSize(f);
  closeFile(f, "test");
  const std::vector<uint8_t> bytes = support::readFileBytes(name);
  ASSERT_EQ(static_cast<int64_t>(bytes.size()), size);
  EXPECT_TRUE(std::equal(other.begin(), other.end(), bytes.begin() + at));
  EXPECT_TRUE(std::equal(model.begin(), model.begin() + 512, bytes.begin()));
}

// A write of the records at the end that fails: the store that found it
// returns, but every flush asked for after it fails with the error, so no
// commit can count on those records; so does the close. A flush asked for
// before, whose records were written, completes. The write fails at the
// flush's own write (a few records), or earlier, when the records filled
// the buffer (many).
TEST_F(GrowingFileTest, AFailedWriteFailsEveryFlushAfterIt) {
  struct Case {
    int error;
    int code;
    int32_t records;
  } cases[] = {
      {EIO, 160, 10},
      {EIO, 160, kRecords},
      {ENOSPC, 101, kRecords},
  };
  constexpr int kNoFilter = 77;
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.records) + " records, " + std::strerror(c.error);
    SCOPED_TRACE(what);
    support::writeFileBytes(name, std::vector<uint8_t>(512, 0xC1));
    const int status = statusOfChild([&] {
      const FileId f = openFile(name, FileAccess::kReadWrite, "openDatabase");
      growAhead(f, "openDatabase");
      put(f, 1, 0);
      startFlush(f, "writeRecord");
      if (!refuseCallsOn(descriptorOf(name), SYS_pwrite64, 0, c.error)) {
        std::fflush(nullptr);
        ::_exit(kNoFilter);
      }
      for (int32_t r = 2; r < c.records; ++r) {
        EXPECT_EQ(exitCodeOf([&] { put(f, r, 0); }), -1) << r;
      }
      EXPECT_EQ(exitCodeOf([&] { flushCompleted(f, true, "writeRecord"); }), -1);
      EXPECT_EQ(platform.errors, std::vector<std::string>{});
      const std::vector<std::string> report = {
          "Runtime error " + std::to_string(c.code) + " at writeRecord " + name + ".",
          "trasbas: " + name + ": " + std::strerror(c.error)};
      for (int flush = 0; flush < 2; ++flush) {
        platform.errors.clear();
        EXPECT_EQ(exitCodeOf([&] { startFlush(f, "writeRecord"); }), c.code) << flush;
        EXPECT_EQ(platform.errors, report) << flush;
        platform.errors.clear();
        EXPECT_EQ(exitCodeOf([&] { flushCompleted(f, true, "writeRecord"); }), c.code) << flush;
        EXPECT_EQ(platform.errors, report) << flush;
      }
      EXPECT_EQ(exitCodeOf([&] { closeFile(f, "closeDatabase"); }), c.code);
    });
    REQUIRE_OR_SKIP(status != kNoFilter, "a seccomp filter is not allowed here");
    EXPECT_EQ(status, 0);
  }
}

// showFileRecords gives whole records where the platform holds them, from
// a view or, where the file cannot be mapped, from what it read ahead: read
// from any place, each run has the file's bytes (the short last record
// padded with zeros) and moves the position past it, and read in order the
// runs give every record once.
TEST(PosixFilesTest, ShownRecordsHoldTheFilesBytesOnEveryPath) {
  constexpr int kNoFilter = 77;
  ScratchDirectory dir;
  // More than one view and many read-ahead spans; the last record short.
  const auto viewRecords = static_cast<int32_t>(MappedView::kViewBytes / 512);
  const int32_t records = viewRecords + 53;
  const size_t size = static_cast<size_t>(records - 1) * 512 + 100;
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + i / 512) % 251);
  const std::string name = dir.prefix() + "shown.mst";
  support::writeFileBytes(name, bytes);
  for (const bool unmappable : {false, true}) {
    const auto showAll = [&] {
      PosixTestPlatform platform;
      const FileId f = openFile(name, FileAccess::kReadOnly, "openDatabase");
      if (unmappable && !refuseMappingsOf(descriptorOf(name))) {
        std::fflush(nullptr);
        ::_exit(kNoFilter);
      }
      const auto expectFileBytes = [&](int32_t record, std::span<const uint8_t> run) {
        ASSERT_GE(run.size(), 512u) << record;
        ASSERT_EQ(run.size() % 512, 0u) << record;
        for (size_t k = 0; k < run.size(); ++k) {
          const size_t at = static_cast<size_t>(record) * 512 + k;
          ASSERT_EQ(run[k], at < size ? bytes[at] : 0) << "record " << record << " byte " << k;
        }
        EXPECT_EQ(filePosition(f), record + static_cast<int32_t>(run.size() / 512)) << record;
      };
      for (const int32_t record :
           {records - 1, 7, viewRecords - 1, viewRecords, 0, records - 6, 300, records - 2}) {
        seekFile(f, record, "test");
        expectFileBytes(record, showFileRecords(f, "test"));
        checkShownRecords(f, filePosition(f), "test");
      }
      seekFile(f, 0, "test");
      std::vector<int> times(static_cast<size_t>(records), 0);
      while (filePosition(f) < records) {
        const int32_t first = filePosition(f);
        const std::span<const uint8_t> run = showFileRecords(f, "test");
        expectFileBytes(first, run);
        for (int32_t r = first; r < filePosition(f); ++r) ++times[static_cast<size_t>(r)];
      }
      EXPECT_EQ(std::count(times.begin(), times.end(), 1), records);
      EXPECT_EQ(exitCodeOf([&] { showFileRecords(f, "loadMasterBlocks"); }), 100);
      closeFile(f, "test");
    };
    if (!unmappable) {
      showAll();
      continue;
    }
    const int status = statusOfChild(showAll);
    REQUIRE_OR_SKIP(status != kNoFilter, "a seccomp filter is not allowed here");
    EXPECT_EQ(status, 0);
  }
}

// Bytes shown in place are read after the call: a cut made meanwhile is
// found when the reader checks what it took, error 100 with the line that
// says so, whether the bytes it took lie past the cut (a page that faults
// and reads as zeros) or not; records the file still holds pass.
TEST(PosixFilesTest, ACutAfterRecordsWereShownIsFoundWhenTheyAreChecked) {
  struct Case {
    const char* what;
    bool touchPastCut;  // the reader reads a byte the cut took away
    int32_t checked;    // the records checked
    int code;
  };
  const Case cases[] = {
      {"records before the cut", false, 1, -1},
      {"records past the cut, not read", false, 2, 100},
      {"a byte past the cut read", true, 1, 100},
  };
  ScratchDirectory dir;
  for (const Case& c : cases) {
    PosixTestPlatform platform;
    std::vector<uint8_t> bytes(size_t{40} * 512, 0x5A);
    const std::string name = dir.prefix() + "cut.mst";
    support::writeFileBytes(name, bytes);
    const FileId f = openFile(name, FileAccess::kReadOnly, "openDatabase");
    const std::span<const uint8_t> run = showFileRecords(f, "test");
    ASSERT_GE(run.size(), 11u * 512) << c.what;
    ASSERT_EQ(::truncate(name.c_str(), 700), 0);
    // Record 10 lies in a page after the one the cut falls in.
    if (c.touchPastCut) {
      EXPECT_EQ(*static_cast<const volatile uint8_t*>(&run[size_t{10} * 512]), 0);
    }
    EXPECT_EQ(exitCodeOf([&] { checkShownRecords(f, c.checked, "loadMasterBlocks"); }), c.code)
        << c.what;
    if (c.code == 100) {
      EXPECT_EQ(platform.errors,
                (std::vector<std::string>{
                    "Runtime error 100 at loadMasterBlocks " + name + ".",
                    "trasbas: " + name + ": the file became shorter while it was read: it had " +
                        std::to_string(bytes.size()) + " bytes, now 700"}))
          << c.what;
    } else {
      EXPECT_TRUE(platform.errors.empty()) << c.what;
    }
    abandonFile(f);  // closing it would report the cut
  }
}

}  // namespace
}  // namespace trasbas
