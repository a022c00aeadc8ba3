// "CRIA" over an old database, on the real file system, as librarians who
// share a directory meet it: the run replaces both old files or neither,
// whatever stops it before both new files are written and their names may
// be taken (a directory with the sticky bit where an old file is another
// user's, too few descriptors), and it leaves nothing of its own behind;
// the new files take the old ones' rights (mode, group, owner where it may,
// ACLs, extended attributes) as "cp --preserve=all" gives them. The tests
// with two users make them (useradd) and run the program as each
// (runuser), so they need root; elsewhere they are skipped.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/database_files.h"
#include "tests/support/output_checks.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/skip.h"
#include "tests/support/traced_run.h"

namespace trasbas {
namespace {

namespace fs = std::filesystem;
using support::Bytes;
using support::ProgramRun;
using support::ScratchDirectory;

constexpr const char* kGroup = "tbstaff";
constexpr const char* kFirstUser = "tbtest1";
constexpr const char* kSecondUser = "tbtest2";

ProgramRun shell(const std::string& script, const std::string& directory) {
  return support::runProgram("/bin/sh", {"-c", script}, directory);
}

// The group and the two users, members of it, made when missing. Tests run
// side by side may make them at the same moment: useradd then finds
// /etc/passwd locked, and is asked again.
bool usersReady() {
  const std::string script = std::string("getent group ") + kGroup + " >/dev/null || groupadd " +
                             kGroup + "; for u in " + kFirstUser + " " + kSecondUser +
                             "; do getent passwd $u >/dev/null || useradd -M -N -g " + kGroup +
                             " -s /usr/sbin/nologin $u; done; getent passwd " + kFirstUser +
                             " >/dev/null && getent passwd " + kSecondUser + " >/dev/null";
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (shell(script, "/").exitCode == 0) return true;
    ::usleep(100000);
  }
  return false;
}

bool asRootWithUserTools() {
  return ::geteuid() == 0 && ::access("/usr/sbin/runuser", X_OK) == 0 &&
         ::access("/usr/sbin/useradd", X_OK) == 0;
}

// A directory the users can enter, with the program and an input of its own
// in it (the build's directory may be closed to them).
class OldFilesTest : public ::testing::Test {
 protected:
  OldFilesTest() : dir(directory.prefix()) {
    fs::permissions(directory.path(), fs::perms::owner_all | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read |
                                          fs::perms::others_exec);
    fs::copy_file(TRASBAS_BINARY, dir + "trasbas");
    support::generateDatabase(directory.path(), "IN", 60, 7);
    support::generateDatabase(directory.path(), "OLD", 30, 8);
    const ProgramRun r = run({"IN", "REF", "CRIA", "VER=0"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    referenceMst = support::readFileBytes(dir + "REF.MST");
    referenceXrf = support::readFileBytes(dir + "REF.XRF");
    oldMst = support::readFileBytes(dir + "OLD.MST");
    oldXrf = support::readFileBytes(dir + "OLD.XRF");
  }

  ProgramRun run(const std::vector<std::string>& words) const {
    return support::runProgram(dir + "trasbas", words, directory.path());
  }

  // The program run by a user (empty: root) under a umask, through the shell.
  ProgramRun runAs(const std::string& user, const std::string& umask,
                   const std::string& arguments) const {
    const std::string command = "umask " + umask + " && exec ./trasbas " + arguments;
    if (user.empty()) return shell(command, directory.path());
    return support::runProgram("/usr/sbin/runuser", {"-u", user, "--", "/bin/sh", "-c", command},
                               directory.path());
  }

  // The old database in the subdirectory, each file with its owner.
  void putOldFiles(const std::string& sub, const std::string& mstOwner,
                   const std::string& xrfOwner) const {
    support::writeFileBytes(dir + sub + "/OUT.MST", oldMst);
    support::writeFileBytes(dir + sub + "/OUT.XRF", oldXrf);
    ASSERT_EQ(shell("chown " + mstOwner + " " + sub + "/OUT.MST && chown " + xrfOwner + " " + sub +
                        "/OUT.XRF && chmod 666 " + sub + "/OUT.MST " + sub + "/OUT.XRF",
                    directory.path())
                  .exitCode,
              0);
  }

  // The names in the subdirectory.
  std::vector<std::string> namesIn(const std::string& sub) const {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir + sub)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  ScratchDirectory directory;
  const std::string dir;
  Bytes referenceMst;
  Bytes referenceXrf;
  Bytes oldMst;
  Bytes oldXrf;
};

// In a directory with the sticky bit (as /tmp, or a shared one of mode
// 1775) only a file's owner, the directory's owner and root may take a
// file's name from it: a run that may not replace one old file replaces
// neither.
TEST_F(OldFilesTest, InAStickyDirectoryBothOldFilesAreReplacedOrNeither) {
  REQUIRE_OR_SKIP(asRootWithUserTools(), "needs root, runuser and useradd");
  ASSERT_TRUE(usersReady());
  struct Case {
    const char* what;
    const char* directoryOwner;
    const char* mstOwner;
    const char* xrfOwner;
    const char* runner;  // "": root
    std::string err;     // "" for a run that copies
  };
  const std::string refused =
      ": in a directory with the sticky bit only the file's owner or the directory's owner may "
      "replace it\n";
  const Case cases[] = {
      {"the cross-reference file another user's", "root", kSecondUser, kFirstUser, kSecondUser,
       std::string("Runtime error 5 at createDatabase st/OUT.XRF.\ntrasbas: st/OUT.XRF") + refused},
      {"the master file another user's", "root", kFirstUser, kSecondUser, kSecondUser,
       std::string("Runtime error 5 at createDatabase st/OUT.MST.\ntrasbas: st/OUT.MST") + refused},
      {"the directory the runner's", kSecondUser, kFirstUser, kFirstUser, kSecondUser, ""},
      {"both the runner's", "root", kSecondUser, kSecondUser, kSecondUser, ""},
      {"root", "root", kFirstUser, kSecondUser, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir + "st");
    fs::create_directory(dir + "st");
    ASSERT_EQ(
        shell(std::string("chown ") + c.directoryOwner + " st && chmod 1777 st", directory.path())
            .exitCode,
        0);
    putOldFiles("st", c.mstOwner, c.xrfOwner);
    const ProgramRun r = runAs(c.runner, "022", "IN st/OUT CRIA VER=0");
    EXPECT_EQ(namesIn("st"), (std::vector<std::string>{"OUT.MST", "OUT.XRF"}));
    if (c.err.empty()) {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      support::expectFiles(dir + "st/OUT", referenceMst, referenceXrf, c.what);
    } else {
      EXPECT_EQ(r.exitCode, 5);
      EXPECT_EQ(r.err, c.err);
      support::expectFiles(dir + "st/OUT", oldMst, oldXrf, c.what);
    }
  }
}

// With few descriptors the run cannot make both new files: each limit that
// refuses the run leaves both old files byte for byte and nothing else.
TEST_F(OldFilesTest, TooFewDescriptorsLeaveTheOldDatabaseAsItWas) {
  fs::create_directory(dir + "db");
  bool copied = false;
  int refused = 0;
  for (int limit = 4; limit <= 64 && !copied; ++limit) {
    const std::string at = std::to_string(limit) + " descriptors";
    support::writeFileBytes(dir + "db/OUT.MST", oldMst);
    support::writeFileBytes(dir + "db/OUT.XRF", oldXrf);
    const ProgramRun r = shell(
        "ulimit -n " + std::to_string(limit) + " && exec ./trasbas IN db/OUT CRIA VER=0", dir);
    // Below some limit the program cannot even be loaded, or a sanitizer
    // built into it cannot work ("runtime error: ...").
    if (r.exitCode == 127 || r.err.find("runtime error: ") != std::string::npos) continue;
    EXPECT_EQ(namesIn("db"), (std::vector<std::string>{"OUT.MST", "OUT.XRF"})) << at;
    if (r.exitCode == 0) {
      copied = true;
      support::expectFiles(dir + "db/OUT", referenceMst, referenceXrf, at);
      continue;
    }
    ++refused;
    EXPECT_EQ(r.exitCode, 4) << at << ": " << r.err;
    // Refused before its first record: the old database is all there is.
    if (r.err.find("stopped after") == std::string::npos) {
      support::expectFiles(dir + "db/OUT", oldMst, oldXrf, at);
    }
  }
  EXPECT_TRUE(copied);
  EXPECT_GT(refused, 1);
}

// The old files change places with the new ones one after the other: a
// failure of the second puts the first back; where the file system cannot
// exchange two names, each new file is renamed over its old one.
TEST_F(OldFilesTest, AFailedExchangePutsTheFirstOldFileBack) {
  REQUIRE_OR_SKIP(::access("/usr/bin/strace", X_OK) == 0, "strace is not installed");
  fs::create_directory(dir + "db");
  struct Case {
    const char* what;
    const char* inject;
    int exitCode;
  };
  const Case cases[] = {
      {"the second exchange fails", "inject=renameat2:error=EIO:when=2", 160},
      {"no exchange on this file system", "inject=renameat2:error=EINVAL", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    support::writeFileBytes(dir + "db/OUT.MST", oldMst);
    support::writeFileBytes(dir + "db/OUT.XRF", oldXrf);
    const ProgramRun r = support::runProgram(
        "/usr/bin/strace",
        {"-f", "-o", "/dev/null", "-E", support::tracedSanitizerOptions(), "-e", "trace=renameat2",
         "-e", c.inject, dir + "trasbas", "IN", "db/OUT", "CRIA", "VER=0"},
        directory.path());
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(namesIn("db"), (std::vector<std::string>{"OUT.MST", "OUT.XRF"}));
    if (c.exitCode == 0) {
      support::expectFiles(dir + "db/OUT", referenceMst, referenceXrf, c.what);
    } else {
      support::expectFiles(dir + "db/OUT", oldMst, oldXrf, c.what);
    }
  }
}

// What "cp --preserve=all" gives a copy of the file, as the same user makes
// it: owner, group, mode, ACL and the attribute user.note.
struct Rights {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  std::string acl;
  std::string note;
  friend bool operator==(const Rights&, const Rights&) = default;
};

Rights rightsOf(const std::string& path) {
  Rights rights;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return rights;
  rights.owner = st.st_uid;
  rights.group = st.st_gid;
  rights.mode = st.st_mode & 07777;
  rights.acl = support::runProgram("/usr/bin/getfacl", {"-p", "--omit-header", path}, "/").out;
  char note[64] = {};
  const ssize_t n = ::getxattr(path.c_str(), "user.note", note, sizeof note);
  if (n > 0) rights.note.assign(note, static_cast<size_t>(n));
  return rights;
}

std::ostream& operator<<(std::ostream& out, const Rights& r) {
  return out << r.owner << ":" << r.group << " " << std::oct << r.mode << std::dec
             << " note=" << r.note << "\n"
             << r.acl;
}

// Old files of the first user's, group-writable in a directory of the group
// (setgid), with an ACL entry and an extended attribute: replaced by the
// second user under umask 077, or by root, the new files have the rights
// that "cp --preserve=all" gives, and the first user appends to them.
TEST_F(OldFilesTest, TheNewFilesTakeTheOldFilesRights) {
  REQUIRE_OR_SKIP(asRootWithUserTools(), "needs root, runuser and useradd");
  REQUIRE_OR_SKIP(
      ::access("/usr/bin/setfacl", X_OK) == 0 && ::access("/usr/bin/getfacl", X_OK) == 0,
      "setfacl and getfacl are not installed");
  ASSERT_TRUE(usersReady());
  struct Case {
    const char* what;
    const char* runner;  // "": root
  };
  const Case cases[] = {{"another member of the group", kSecondUser}, {"root", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir + "sg");
    fs::create_directory(dir + "sg");
    const std::string setUp = std::string("chgrp ") + kGroup + " sg && chmod 2775 sg && chown " +
                              kFirstUser + ":" + kGroup +
                              " sg/OUT.MST sg/OUT.XRF && chmod 664 sg/OUT.MST sg/OUT.XRF && " +
                              "setfacl -m u:nobody:rw sg/OUT.MST sg/OUT.XRF";
    support::writeFileBytes(dir + "sg/OUT.MST", oldMst);
    support::writeFileBytes(dir + "sg/OUT.XRF", oldXrf);
    ASSERT_EQ(shell(setUp, directory.path()).exitCode, 0);
    for (const char* name : {"sg/OUT.MST", "sg/OUT.XRF"}) {
      ASSERT_EQ(::setxattr((dir + name).c_str(), "user.note", "kept", 4, 0), 0);
    }
    // What cp gives, copied by the same user under the same umask.
    const std::string copies =
        "cp --preserve=all sg/OUT.MST sg/CP.MST && cp --preserve=all "
        "sg/OUT.XRF sg/CP.XRF";
    if (std::string(c.runner).empty()) {
      ASSERT_EQ(shell("umask 077 && " + copies, directory.path()).exitCode, 0);
    } else {
      ASSERT_EQ(
          support::runProgram("/usr/sbin/runuser",
                              {"-u", c.runner, "--", "/bin/sh", "-c", "umask 077 && " + copies},
                              directory.path())
              .exitCode,
          0);
    }
    const ProgramRun r = runAs(c.runner, "077", "IN sg/OUT CRIA VER=0");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    support::expectFiles(dir + "sg/OUT", referenceMst, referenceXrf, c.what);
    for (const char* extension : {".MST", ".XRF"}) {
      const Rights made = rightsOf(dir + "sg/OUT" + extension);
      EXPECT_EQ(made, rightsOf(dir + "sg/CP" + extension)) << extension;
      EXPECT_EQ(made.note, "kept") << extension;
      EXPECT_NE(made.acl.find("user:nobody:rw-"), std::string::npos) << extension << made;
    }
    // The first user's next append.
    const ProgramRun append = runAs(kFirstUser, "022", "IN sg/OUT ANX VER=0");
    EXPECT_EQ(append.exitCode, 0) << append.err;
  }
}

// A new database without old files keeps the modes a new file gets.
TEST_F(OldFilesTest, ANewDatabaseWithoutOldFilesHasTheModesOfANewFile) {
  for (const char* umask : {"022", "077", "002"}) {
    fs::remove_all(dir + "new");
    fs::create_directory(dir + "new");
    const ProgramRun r = shell(std::string("umask ") + umask +
                                   " && touch new/PLAIN && exec "
                                   "./trasbas IN new/OUT CRIA VER=0",
                               directory.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const fs::perms plain = fs::status(dir + "new/PLAIN").permissions();
    EXPECT_EQ(fs::status(dir + "new/OUT.MST").permissions(), plain) << umask;
    EXPECT_EQ(fs::status(dir + "new/OUT.XRF").permissions(), plain) << umask;
    EXPECT_EQ(namesIn("new"), (std::vector<std::string>{"OUT.MST", "OUT.XRF", "PLAIN"}));
  }
}

}  // namespace
}  // namespace trasbas
