// Certificate and key files read into memory: what the trust rules refuse and how they say it, what
// a sound file gives back (twice, after a rewind), and the errors of the file system the caller
// passes in.
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "certs/file_bio.h"
#include "platform/file_system.h"
#include "support/fault_file_system.h"
#include "support/process_runner.h"

namespace {

using certs::TrustKind;
using platform::TrustRule;

std::string contentOf(BIO* bio) {
  std::string content;
  char buffer[256];
  int n = 0;
  while ((n = BIO_read(bio, buffer, sizeof buffer)) > 0) content.append(buffer, static_cast<std::size_t>(n));
  return content;
}

const char kContent[] = "-----BEGIN CERTIFICATE-----\nnot parsed here\n-----END CERTIFICATE-----\n";

void makeFile(const std::string& path, unsigned mode) {
  testsupport::writeFile(path, kContent);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

TEST(FileBio, TrustRulesRefuseWithTheirTextAndSoundFilesRead) {
  const struct {
    const char* name;
    std::function<void(const std::string& path)> make;
    TrustKind kind;
    int error;  // of checkTrustedFile
    TrustRule rule;
    const char* text;  // the refusal's text; empty for a file that is read
  } cases[] = {
      {"certificate", [](const std::string& p) { makeFile(p, 0644); }, TrustKind::kPublic, 0, TrustRule::kTrusted, ""},
      {"key its group may read", [](const std::string& p) { makeFile(p, 0640); }, TrustKind::kSecret, 0,
       TrustRule::kTrusted, ""},
      {"key readable by others", [](const std::string& p) { makeFile(p, 0604); }, TrustKind::kSecret, EPERM,
       TrustRule::kOthersReadable, "is readable by others"},
      {"certificate readable by others", [](const std::string& p) { makeFile(p, 0644); }, TrustKind::kSecret, EPERM,
       TrustRule::kOthersReadable, "is readable by others"},
      {"certificate writable by its group", [](const std::string& p) { makeFile(p, 0664); }, TrustKind::kPublic, EPERM,
       TrustRule::kGroupWritable, "is writable by its group"},
      {"certificate writable by others", [](const std::string& p) { makeFile(p, 0646); }, TrustKind::kPublic, EPERM,
       TrustRule::kOthersWritable, "is writable by others"},
      {"link to a sound certificate",
       [](const std::string& p) {
         makeFile(p + ".target", 0644);
         ASSERT_EQ(::symlink((p + ".target").c_str(), p.c_str()), 0);
       },
       TrustKind::kPublic, EPERM, TrustRule::kSymbolicLink, "is a symbolic link"},
      // Refused at once: no writer ever comes, a wait would hang the test.
      {"named pipe", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, TrustKind::kSecret, EPERM,
       TrustRule::kNotRegular, "is not a regular file"},
      {"directory", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); }, TrustKind::kPublic, EPERM,
       TrustRule::kNotRegular, "is not a regular file"},
      {"missing", [](const std::string&) {}, TrustKind::kPublic, ENOENT, TrustRule::kTrusted, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    const std::string path = dir.file("file.pem");
    c.make(path);
    platform::TrustRefusal checked;
    EXPECT_EQ(certs::checkTrustedFile(platform::FileSystem::posix(), path, c.kind, &checked), c.error);
    EXPECT_EQ(checked.rule, c.rule);

    platform::TrustRefusal refusal;
    certs::BioPtr bio = certs::readFileBio(platform::FileSystem::posix(), path, c.kind, &refusal);
    EXPECT_EQ(refusal.rule, c.rule);
    EXPECT_EQ(refusal.refused() ? refusal.text() : "", c.text);
    EXPECT_EQ(bio != nullptr, c.error == 0);
    if (bio) {
      EXPECT_EQ(contentOf(bio.get()), kContent);
      ASSERT_TRUE(certs::rewindBio(bio.get()));
      EXPECT_EQ(contentOf(bio.get()), kContent) << "a second reader starts at the first byte";
    }
  }
}

TEST(FileBio, LargerThanTheLimitIsNotRead) {
  testsupport::TempDir dir;
  const std::string path = dir.file("big.pem");
  testsupport::writeFile(path, std::string(101, 'x'));
  ::chmod(path.c_str(), 0644);
  platform::TrustRefusal refusal;
  EXPECT_EQ(certs::readFileBio(platform::FileSystem::posix(), path, TrustKind::kPublic, &refusal, 100), nullptr);
  EXPECT_FALSE(refusal.refused());
  EXPECT_NE(certs::readFileBio(platform::FileSystem::posix(), path, TrustKind::kPublic, &refusal, 101), nullptr);
}

// A tool's own files: through a link, still never from a pipe.
TEST(FileBio, OwnFilesFollowLinksButRefusePipes) {
  testsupport::TempDir dir;
  makeFile(dir.file("key.pem"), 0644);
  ASSERT_EQ(::symlink(dir.file("key.pem").c_str(), dir.file("link.pem").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.file("pipe.pem").c_str(), 0600), 0);
  certs::BioPtr linked = certs::readOwnFileBio(platform::FileSystem::posix(), dir.file("link.pem"));
  ASSERT_NE(linked, nullptr);
  EXPECT_EQ(contentOf(linked.get()), kContent);
  EXPECT_EQ(certs::readOwnFileBio(platform::FileSystem::posix(), dir.file("pipe.pem")), nullptr);
}

// The file system handed in is the one read: its errors are the answer, never a bypass to the real one.
TEST(FileBio, ErrorsOfThePassedFileSystem) {
  testsupport::TempDir dir;
  makeFile(dir.file("file.pem"), 0600);
  testsupport::FaultFileSystem fs;
  fs.fail(testsupport::FsOp::kOpen, EACCES, "file.pem", 1, 1);
  platform::TrustRefusal refusal;
  EXPECT_EQ(certs::checkTrustedFile(fs, dir.file("file.pem"), TrustKind::kSecret, &refusal), EACCES);
  EXPECT_FALSE(refusal.refused());

  fs.fail(testsupport::FsOp::kRead, EIO, "file.pem", 1, 1);
  EXPECT_EQ(certs::readFileBio(fs, dir.file("file.pem"), TrustKind::kSecret, &refusal), nullptr);
  EXPECT_FALSE(refusal.refused());
  EXPECT_NE(certs::readFileBio(fs, dir.file("file.pem"), TrustKind::kSecret, &refusal), nullptr) << "the fault passed";

  fs.fail(testsupport::FsOp::kRead, EIO, "file.pem", 1, 1);
  EXPECT_EQ(certs::readOwnFileBio(fs, dir.file("file.pem")), nullptr);
  EXPECT_EQ(fs.calls(testsupport::FsOp::kOpen, "file.pem"), 4);
}

// The directories above a trust file: whoever can write one of them could swap the file for
// another (a record the driver wrote, say). Real trees, real owners: the tests run as root.
TEST(FileBio, EveryDirectoryAboveTheFileCounts) {
  const unsigned kNobody = 65534;
  const struct {
    const char* name;
    std::function<void(const std::string& root)> spoil;  // root holds a/b/trust.pem
    const char* through;  // the path used, under root
    std::string directory;  // the directory named, under root ("" trusted)
    TrustRule rule;
  } cases[] = {
      {"sound tree", [](const std::string&) {}, "a/b/trust.pem", "", TrustRule::kTrusted},
      {"holder writable by its group", [](const std::string& r) { ::chmod((r + "/a/b").c_str(), 0775); },
       "a/b/trust.pem", "/a/b", TrustRule::kGroupWritable},
      {"grandparent writable by others", [](const std::string& r) { ::chmod((r + "/a").c_str(), 0757); },
       "a/b/trust.pem", "/a", TrustRule::kOthersWritable},
      {"grandparent of another user", [](const std::string& r) { ASSERT_EQ(::chown((r + "/a").c_str(), kNobody, kNobody), 0); },
       "a/b/trust.pem", "/a", TrustRule::kForeignOwner},
      {"sticky holder writable by all, file ours", [](const std::string& r) { ::chmod((r + "/a/b").c_str(), 01777); },
       "a/b/trust.pem", "", TrustRule::kTrusted},
      {"sticky holder, file of another user",
       [](const std::string& r) {
         ::chmod((r + "/a/b").c_str(), 01777);
         ASSERT_EQ(::chown((r + "/a/b/trust.pem").c_str(), kNobody, kNobody), 0);
       },
       "a/b/trust.pem", "", TrustRule::kForeignOwner},
      {"sticky directory of another user",
       [](const std::string& r) {
         ::chmod((r + "/a/b").c_str(), 01777);
         ASSERT_EQ(::chown((r + "/a/b").c_str(), kNobody, kNobody), 0);
       },
       "a/b/trust.pem", "/a/b", TrustRule::kForeignOwner},
      // A link on the way is followed to where the file really lies, and that is what is judged.
      {"link to a writable directory",
       [](const std::string& r) {
         ::chmod((r + "/a").c_str(), 0757);
         ASSERT_EQ(::symlink((r + "/a/b").c_str(), (r + "/via").c_str()), 0);
       },
       "via/trust.pem", "/a", TrustRule::kOthersWritable},
  };
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("a").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.file("a/b").c_str(), 0755), 0);
    makeFile(dir.file("a/b/trust.pem"), 0644);
    c.spoil(dir.path());
    platform::TrustRefusal refusal;
    const std::string path = dir.file(c.through);
    const int error = certs::checkTrustedFile(platform::FileSystem::posix(), path, TrustKind::kPublic, &refusal);
    EXPECT_EQ(error, c.rule == TrustRule::kTrusted ? 0 : EPERM) << c.name;
    EXPECT_EQ(refusal.rule, c.rule) << c.name;
    EXPECT_EQ(refusal.directory, c.directory.empty() ? "" : dir.path() + c.directory) << c.name;
    if (!c.directory.empty()) {
      EXPECT_EQ(refusal.text().rfind("lies in " + dir.path() + c.directory + ", which is ", 0), 0u) << c.name;
    }
    EXPECT_EQ(certs::readFileBio(platform::FileSystem::posix(), path, TrustKind::kPublic) != nullptr,
              c.rule == TrustRule::kTrusted) << c.name;
    // A store directory below the same tree is judged the same way.
    platform::TrustRefusal storeRefusal;
    if (c.directory == "/a") {
      EXPECT_EQ(platform::checkTrustedDirectory(platform::FileSystem::posix(), dir.file("a/b"), &storeRefusal), EPERM) << c.name;
      EXPECT_EQ(storeRefusal.directory, dir.path() + c.directory) << c.name;
    }
  }
}

// The walk goes through the file system the caller passes: its errors are the caller's.
TEST(FileBio, DirectoryWalkErrorsAreReported) {
  testsupport::TempDir dir;
  makeFile(dir.file("trust.pem"), 0644);
  testsupport::FaultFileSystem fs;
  fs.fail(testsupport::FsOp::kResolve, EACCES);
  platform::TrustRefusal refusal;
  EXPECT_EQ(certs::checkTrustedFile(fs, dir.file("trust.pem"), TrustKind::kPublic, &refusal), EACCES);
  EXPECT_FALSE(refusal.refused());
  fs.clear();
  fs.fail(testsupport::FsOp::kStat, EIO, dir.path());
  EXPECT_EQ(certs::checkTrustedFile(fs, dir.file("trust.pem"), TrustKind::kPublic, &refusal), EIO);
  fs.clear();
  EXPECT_EQ(certs::checkTrustedFile(fs, dir.file("trust.pem"), TrustKind::kPublic, &refusal), 0);
}

}  // namespace
