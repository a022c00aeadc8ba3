// The block-file services on the real file system.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/posix_errors.h"
#include "platform/posix_platform.h"
#include "tests/support/lock_probe.h"
#include "tests/support/posix_test_platform.h"
#include "tests/support/scratch_directory.h"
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

// A file that another program cuts short while it is open: a read that
// needs a byte past the cut is error 100 with a line that says so, whether
// the file is read through a view (opened only for reading) or by calls
// (opened for writing too), and the bytes before the cut still read.
TEST(PosixFilesTest, AReadPastACutMadeMeanwhileIsRefusedOnEveryPath) {
  ScratchDirectory dir;
  std::vector<uint8_t> bytes(size_t{3} * 512);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(1 + i % 250);
  for (const FileAccess access : {FileAccess::kReadOnly, FileAccess::kReadWrite}) {
    const char* what = access == FileAccess::kReadOnly ? "read only" : "read and write";
    PosixTestPlatform platform;
    const std::string name = dir.prefix() + "cut.mst";
    support::writeFileBytes(name, bytes);
    const FileId f = openFile(name, access, "openDatabase");
    std::array<uint8_t, 512> block{};
    readFileRecord(f, block.data(), "test");
    ASSERT_EQ(::truncate(name.c_str(), 700), 0);
    seekFile(f, 0, "test");
    readFileRecord(f, block.data(), "test");
    EXPECT_EQ(block[511], bytes[511]) << what;
    EXPECT_EQ(exitCodeOf([&] { readFileRecord(f, block.data(), "loadMasterBlocks"); }), 100)
        << what;
    EXPECT_EQ(platform.errors,
              (std::vector<std::string>{
                  "Runtime error 100 at loadMasterBlocks " + name + ".",
                  "trasbas: " + name +
                      ": the file became shorter while it was read: it had 1536 bytes, now 700"}))
        << what;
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

}  // namespace
}  // namespace trasbas
