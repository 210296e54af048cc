// Files and directories that decide trust: the rules on what a name is (file, link, pipe,
// directory), its owner and its mode, and the open that never follows a link nor waits on a pipe.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/file_system.h"
#include "support/fault_file_system.h"
#include "support/process_runner.h"

namespace {

using platform::FileInfo;
using platform::TrustKind;
using platform::TrustRule;

// User id passed to the checks as the driver's own; owners other than 0 (root) and this id are
// foreign.
const std::uint32_t kDriverUser = 1000;

// Sets only type, mode and owner; every other FileInfo field keeps its default.
FileInfo infoOf(FileInfo::Type type, unsigned mode, std::uint32_t owner) {
  FileInfo info;
  info.type = type;
  info.mode = mode;
  info.owner = owner;
  return info;
}

// Type comes first (a 0777 link is refused as a link, a directory as not regular), then a foreign
// owner before any mode bit (0666 by 12345). A write bit for group or others refuses any kind; a
// secret may be read by its group (0640) but not by others (0644), while a public file may be
// (0604).
TEST(TrustRulesTest, FilesTrustedOnlyWhenOnlyRootOrTheDriverCanChangeThem) {
  const struct {
    const char* name;
    FileInfo info;
    TrustKind kind;
    TrustRule rule;
    const char* text;
  } cases[] = {
      {"CertificateOfRoot", infoOf(FileInfo::kRegular, 0644, 0), TrustKind::kPublic, TrustRule::kTrusted, "is trusted"},
      {"CertificateOfTheDriver", infoOf(FileInfo::kRegular, 0444, kDriverUser), TrustKind::kPublic, TrustRule::kTrusted,
       "is trusted"},
      {"KeyOwnerOnly", infoOf(FileInfo::kRegular, 0600, 0), TrustKind::kSecret, TrustRule::kTrusted, "is trusted"},
      {"KeyReadByTheGroup", infoOf(FileInfo::kRegular, 0640, kDriverUser), TrustKind::kSecret, TrustRule::kTrusted,
       "is trusted"},
      {"KeyReadByOthers", infoOf(FileInfo::kRegular, 0644, 0), TrustKind::kSecret, TrustRule::kOthersReadable,
       "is readable by others"},
      {"CertificateReadByOthers", infoOf(FileInfo::kRegular, 0604, 0), TrustKind::kPublic, TrustRule::kTrusted,
       "is trusted"},
      {"GroupWritable", infoOf(FileInfo::kRegular, 0664, 0), TrustKind::kPublic, TrustRule::kGroupWritable,
       "is writable by its group"},
      {"GroupWritableKey", infoOf(FileInfo::kRegular, 0620, 0), TrustKind::kSecret, TrustRule::kGroupWritable,
       "is writable by its group"},
      {"OthersWritable", infoOf(FileInfo::kRegular, 0646, 0), TrustKind::kPublic, TrustRule::kOthersWritable,
       "is writable by others"},
      {"OthersWritableKey", infoOf(FileInfo::kRegular, 0602, kDriverUser), TrustKind::kSecret,
       TrustRule::kOthersWritable, "is writable by others"},
      {"ForeignOwner", infoOf(FileInfo::kRegular, 0600, 12345), TrustKind::kSecret, TrustRule::kForeignOwner,
       "is owned by user 12345, not by root or the driver's user"},
      {"ForeignOwnerComesFirst", infoOf(FileInfo::kRegular, 0666, 12345), TrustKind::kPublic, TrustRule::kForeignOwner,
       "is owned by user 12345, not by root or the driver's user"},
      {"SymbolicLink", infoOf(FileInfo::kSymlink, 0777, 0), TrustKind::kPublic, TrustRule::kSymbolicLink,
       "is a symbolic link"},
      {"PipeOrDevice", infoOf(FileInfo::kOther, 0600, 0), TrustKind::kSecret, TrustRule::kNotRegular,
       "is not a regular file"},
      {"Directory", infoOf(FileInfo::kDirectory, 0700, 0), TrustKind::kPublic, TrustRule::kNotRegular,
       "is not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets the refusal's rule and the reason text(), which names the owner id when it is
    // foreign.
    const platform::TrustRefusal refusal = platform::trustOfFile(c.info, c.kind, kDriverUser);
    EXPECT_EQ(c.rule, refusal.rule);
    EXPECT_EQ(c.text, refusal.text());
  }
}

// Directories follow the same order with kNotDirectory for a regular file; 01777 is refused as
// group-writable, the sticky bit notwithstanding, and 0755 passes.
TEST(TrustRulesTest, StoreDirectoriesTrustedOnlyWhenOnlyRootOrTheDriverCanChangeThem) {
  const struct {
    const char* name;
    FileInfo info;
    TrustRule rule;
  } cases[] = {
      {"OwnerOnly", infoOf(FileInfo::kDirectory, 0700, kDriverUser), TrustRule::kTrusted},
      {"ReadableByAll", infoOf(FileInfo::kDirectory, 0755, 0), TrustRule::kTrusted},
      {"GroupWritable", infoOf(FileInfo::kDirectory, 0770, 0), TrustRule::kGroupWritable},
      {"OthersWritable", infoOf(FileInfo::kDirectory, 0757, 0), TrustRule::kOthersWritable},
      {"StickyButWritableByAll", infoOf(FileInfo::kDirectory, 01777, 0), TrustRule::kGroupWritable},
      {"ForeignOwner", infoOf(FileInfo::kDirectory, 0700, 12345), TrustRule::kForeignOwner},
      {"SymbolicLink", infoOf(FileInfo::kSymlink, 0777, 0), TrustRule::kSymbolicLink},
      {"RegularFile", infoOf(FileInfo::kRegular, 0755, 0), TrustRule::kNotDirectory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.rule, platform::trustOfDirectory(c.info, kDriverUser).rule);
  }
}

// Real names of every kind, opened as trusted files by this process (which owns what it makes).
TEST(TrustedOpenTest, OpensOnlyTrustedRegularFilesAndNeverWaits) {
  testsupport::TempDir dir;
  const std::string content = "-----BEGIN CERTIFICATE-----\n";
  // chmod after writing sets the exact mode, so the process umask cannot change the bits a case
  // expects.
  auto regular = [&](const std::string& name, unsigned mode) {
    testsupport::writeFile(dir.file(name), content);
    ::chmod(dir.file(name).c_str(), mode);
  };
  const struct {
    const char* name;
    std::function<void(const std::string&)> make;
    TrustKind kind;
    int error;
    TrustRule rule;
  } cases[] = {
      {"Certificate", [&](const std::string& n) { regular(n, 0644); }, TrustKind::kPublic, 0, TrustRule::kTrusted},
      {"Key", [&](const std::string& n) { regular(n, 0600); }, TrustKind::kSecret, 0, TrustRule::kTrusted},
      {"KeyReadByOthers", [&](const std::string& n) { regular(n, 0604); }, TrustKind::kSecret, EPERM,
       TrustRule::kOthersReadable},
      {"GroupWritable", [&](const std::string& n) { regular(n, 0664); }, TrustKind::kPublic, EPERM,
       TrustRule::kGroupWritable},
      {"OthersWritable", [&](const std::string& n) { regular(n, 0646); }, TrustKind::kPublic, EPERM,
       TrustRule::kOthersWritable},
      {"LinkToATrustedFile",
       [&](const std::string& n) {
         regular(n + ".target", 0644);
         // The link points at a file whose 0644 mode would pass, so the refusal comes from the
         // link itself.
         ASSERT_EQ(0, ::symlink(dir.file(n + ".target").c_str(), dir.file(n).c_str()));
       },
       TrustKind::kPublic, EPERM, TrustRule::kSymbolicLink},
      // Opening a pipe for reading would wait for a writer for ever; it is refused at once.
      {"NamedPipe", [&](const std::string& n) { ASSERT_EQ(0, ::mkfifo(dir.file(n).c_str(), 0600)); }, TrustKind::kSecret,
       EPERM, TrustRule::kNotRegular},
      {"Directory", [&](const std::string& n) { ASSERT_EQ(0, ::mkdir(dir.file(n).c_str(), 0700)); }, TrustKind::kPublic,
       EPERM, TrustRule::kNotRegular},
      {"Missing", [](const std::string&) {}, TrustKind::kPublic, ENOENT, TrustRule::kTrusted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case makes its own name, the case name, in the shared directory, so cases do not
    // collide.
    c.make(c.name);
    std::unique_ptr<platform::File> file;
    platform::TrustRefusal refusal;
    // openTrustedFile returns 0 or an errno: EPERM when a rule refuses, ENOENT when the name is
    // absent (the rule then stays kTrusted, as no decision was made).
    EXPECT_EQ(c.error, platform::openTrustedFile(platform::FileSystem::posix(), dir.file(c.name), c.kind, &file, &refusal));
    EXPECT_EQ(c.rule, refusal.rule);
    // A file object is handed back only when the open succeeds.
    EXPECT_EQ(c.error == 0, file != nullptr);
    if (file) {
      std::string read;
      // The read is capped at 1024 bytes, well above the short content.
      EXPECT_EQ(0, file->readAll(&read, 1024));
      EXPECT_EQ(content, read);
    }
  }

  // A device is no file to trust either.
  std::unique_ptr<platform::File> file;
  platform::TrustRefusal refusal;
  // /dev/null is a character device, refused with EPERM and kNotRegular just as the pipe is.
  EXPECT_EQ(EPERM, platform::openTrustedFile(platform::FileSystem::posix(), "/dev/null", TrustKind::kPublic, &file, &refusal));
  EXPECT_EQ(TrustRule::kNotRegular, refusal.rule);
}

// Files another user owns: made by root here and given away (the test runs as root in CI).
TEST(TrustedOpenTest, RefusesAFileOfAnotherUser) {
  // Giving a file to another user with chown needs root, so without it the test is skipped.
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
  testsupport::TempDir dir;
  testsupport::writeFile(dir.file("trust.pem"), "x");
  ::chmod(dir.file("trust.pem").c_str(), 0644);
  // Owner and group 12345 are neither root nor this process's user.
  ASSERT_EQ(0, ::chown(dir.file("trust.pem").c_str(), 12345, 12345));
  std::unique_ptr<platform::File> file;
  platform::TrustRefusal refusal;
  EXPECT_EQ(EPERM, platform::openTrustedFile(platform::FileSystem::posix(), dir.file("trust.pem"), TrustKind::kPublic,
                                             &file, &refusal));
  EXPECT_EQ(TrustRule::kForeignOwner, refusal.rule);
  // refusal.owner carries the foreign uid that text() prints.
  EXPECT_EQ(12345u, refusal.owner);

  ASSERT_EQ(0, ::mkdir(dir.file("MY").c_str(), 0700));
  ASSERT_EQ(0, ::chown(dir.file("MY").c_str(), 12345, 12345));
  // The directory check uses the same convention: EPERM with the rule when refused.
  EXPECT_EQ(EPERM, platform::checkTrustedDirectory(platform::FileSystem::posix(), dir.file("MY"), &refusal));
  EXPECT_EQ(TrustRule::kForeignOwner, refusal.rule);
}

TEST(TrustedOpenTest, ChecksStoreDirectoriesWithoutFollowingLinks) {
  testsupport::TempDir dir;
  ASSERT_EQ(0, ::mkdir(dir.file("sound").c_str(), 0700));
  ASSERT_EQ(0, ::mkdir(dir.file("shared").c_str(), 0700));
  ::chmod(dir.file("shared").c_str(), 0770);  // whatever the umask
  // The link targets a directory that passes, so kSymbolicLink shows the check looks at the link
  // without following it.
  ASSERT_EQ(0, ::symlink(dir.file("sound").c_str(), dir.file("link").c_str()));
  testsupport::writeFile(dir.file("file"), "x");
  const struct {
    const char* name;
    int error;
    TrustRule rule;
  } cases[] = {
      {"sound", 0, TrustRule::kTrusted},
      {"shared", EPERM, TrustRule::kGroupWritable},
      {"link", EPERM, TrustRule::kSymbolicLink},
      {"file", EPERM, TrustRule::kNotDirectory},
      {"missing", ENOENT, TrustRule::kTrusted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::TrustRefusal refusal;
    // A missing directory gives ENOENT with the rule left kTrusted, as for files.
    EXPECT_EQ(c.error, platform::checkTrustedDirectory(platform::FileSystem::posix(), dir.file(c.name), &refusal));
    EXPECT_EQ(c.rule, refusal.rule);
  }
}

// The open goes through the file system it is given: a failing open is an error, not a refusal.
TEST(TrustedOpenTest, AFailingOpenIsAnErrorNotARefusal) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir.file("trust.pem"), "x");
  ::chmod(dir.file("trust.pem").c_str(), 0644);
  // FaultFileSystem makes a named operation fail on a given name with a chosen errno and counts
  // calls.
  testsupport::FaultFileSystem fs;
  // The file itself would pass, so the EIO that comes back is the file system's error passed
  // through unchanged.
  fs.fail(testsupport::FsOp::kOpen, EIO, "trust.pem");
  std::unique_ptr<platform::File> file;
  platform::TrustRefusal refusal;
  EXPECT_EQ(EIO, platform::openTrustedFile(fs, dir.file("trust.pem"), TrustKind::kPublic, &file, &refusal));
  // refused() is false: an I/O error is no trust decision.
  EXPECT_FALSE(refusal.refused());
  fs.clear();
  EXPECT_EQ(0, platform::openTrustedFile(fs, dir.file("trust.pem"), TrustKind::kPublic, &file, &refusal));
  // Each call opened at least once (one failed at open, one succeeded), so a total of two means
  // exactly one open per call.
  EXPECT_EQ(2, fs.calls(testsupport::FsOp::kOpen, "trust.pem"));
}

}  // namespace
