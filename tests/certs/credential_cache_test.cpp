// The credential cache: a file is parsed once while its device, inode, size and modification time
// stay the same, read again when any of them changes, and checked against the trust rules on every
// use, cached or not; once attempts are counted, at the first use in each attempt.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>

#include "certs/credential_cache.h"
#include "support/fault_file_system.h"
#include "support/pki_maker.h"
#include "support/process_runner.h"

namespace {

std::string keyPemOf(const testpki::Key& key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(length));
  BIO_free(bio);
  return pem;
}

// Writes content to path with mode, through a new file renamed into place (a new inode), keeping
// modifiedNs when it is not 0.
void replaceFile(const std::string& path, const std::string& content, unsigned mode, long long modifiedNs = 0) {
  const std::string fresh = path + ".new";
  testsupport::writeFile(fresh, content);
  ::chmod(fresh.c_str(), mode);
  if (modifiedNs != 0) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {modifiedNs / 1000000000LL, modifiedNs % 1000000000LL}};
    ::utimensat(AT_FDCWD, fresh.c_str(), times, 0);
  }
  ASSERT_EQ(std::rename(fresh.c_str(), path.c_str()), 0);
}

long long modifiedNsOf(const std::string& path) {
  struct stat facts {};
  ::stat(path.c_str(), &facts);
  return facts.st_mtim.tv_sec * 1000000000LL + facts.st_mtim.tv_nsec;
}

TEST(CredentialCache, ParsesOncePerFileIdentityAndChecksTrustOnEveryUse) {
  const testpki::Key key = testpki::newKey();
  const testpki::Certificate certificate = testpki::makeCertificate({{"CN", "Office"}}, key, 7);
  const std::string keyFile = testpki::pemOf(certificate) + keyPemOf(key);
  const std::string certificateFile = testpki::pemOf(certificate);
  const std::string p12 = testpki::pkcs12Of(certificate, key, "pw");

  // Each kind of file: its content, mode, and what the cache hands out for it (the parsed object,
  // null when nothing usable was parsed).
  struct Kind {
    const char* name;
    const std::string& content;
    unsigned mode;
    std::function<int(certs::CCredentialCache&, const std::string&, const void**, platform::TrustRefusal*)> fetch;
  } kinds[] = {
      {"key file", keyFile, 0600,
       [](certs::CCredentialCache& cache, const std::string& path, const void** object, platform::TrustRefusal* refusal) {
         std::shared_ptr<const certs::KeyFileContent> content;
         const int error = cache.keyFile(path, "", &content, refusal);
         *object = content && content->certificate && content->key ? content.get() : nullptr;
         return error;
       }},
      {"certificate file", certificateFile, 0644,
       [](certs::CCredentialCache& cache, const std::string& path, const void** object, platform::TrustRefusal* refusal) {
         std::shared_ptr<const certs::CertificateFileContent> content;
         const int error = cache.certificateFile(path, &content, refusal);
         *object = content && content->certificates.size() == 1 ? content.get() : nullptr;
         return error;
       }},
      {"PKCS#12 file", p12, 0600,
       [](certs::CCredentialCache& cache, const std::string& path, const void** object, platform::TrustRefusal* refusal) {
         std::shared_ptr<const certs::Pkcs12Content> content;
         const int error = cache.pkcs12File(path, "pw", &content, refusal);
         *object = content && content->certificate && content->key ? content.get() : nullptr;
         return error;
       }},
  };

  // What happens to the file between two uses, and what the second use must show.
  const struct {
    const char* name;
    std::function<void(const std::string& path, const std::string& content, unsigned mode)> change;
    bool parsedAgain;
    int error;
    platform::TrustRule rule;
  } changes[] = {
      {"unchanged", [](const std::string&, const std::string&, unsigned) {}, false, 0, platform::TrustRule::kTrusted},
      // Same bytes, same size, same time: only the inode tells the files apart.
      {"replaced by a new file of the same size and time",
       [](const std::string& path, const std::string& content, unsigned mode) {
         replaceFile(path, content, mode, modifiedNsOf(path));
       },
       true, 0, platform::TrustRule::kTrusted},
      {"touched with a new modification time",
       [](const std::string& path, const std::string&, unsigned) {
         const struct timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 100, 0}};
         ::utimensat(AT_FDCWD, path.c_str(), times, 0);
       },
       true, 0, platform::TrustRule::kTrusted},
      // The identity is the cached one (a mode change leaves the modification time alone), yet the
      // file is refused as a fresh one would be.
      {"made writable by others",
       [](const std::string& path, const std::string&, unsigned mode) { ::chmod(path.c_str(), mode | 0002); },
       false, EPERM, platform::TrustRule::kOthersWritable},
      {"replaced by a link to itself",
       [](const std::string& path, const std::string& content, unsigned mode) {
         replaceFile(path + ".target", content, mode);
         std::remove(path.c_str());
         ASSERT_EQ(::symlink((path + ".target").c_str(), path.c_str()), 0);
       },
       false, EPERM, platform::TrustRule::kSymbolicLink},
      {"removed", [](const std::string& path, const std::string&, unsigned) { std::remove(path.c_str()); }, false, ENOENT,
       platform::TrustRule::kTrusted},
  };

  for (const Kind& kind : kinds) {
    for (const auto& change : changes) {
      SCOPED_TRACE(std::string(kind.name) + ", " + change.name);
      testsupport::TempDir dir;
      const std::string path = dir.file("file");
      replaceFile(path, kind.content, kind.mode);
      certs::CCredentialCache cache(platform::FileSystem::posix());
      const void* first = nullptr;
      ASSERT_EQ(kind.fetch(cache, path, &first, nullptr), 0);
      ASSERT_NE(first, nullptr);
      ASSERT_EQ(cache.parses(), 1);

      change.change(path, kind.content, kind.mode);
      const void* second = nullptr;
      platform::TrustRefusal refusal;
      EXPECT_EQ(kind.fetch(cache, path, &second, &refusal), change.error);
      EXPECT_EQ(refusal.rule, change.rule);
      EXPECT_EQ(cache.parses(), change.parsedAgain ? 2 : 1);
      if (change.error == 0) {
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second == first, !change.parsedAgain);
      }
    }
  }
}

// A password is part of what was parsed: another password parses again, a wrong one yields no key.
TEST(CredentialCache, PasswordIsPartOfTheParse) {
  const testpki::Key key = testpki::newKey();
  const testpki::Certificate certificate = testpki::makeCertificate({{"CN", "Office"}}, key, 7);
  testsupport::TempDir dir;
  replaceFile(dir.file("id.p12"), testpki::pkcs12Of(certificate, key, "right"), 0600);
  certs::CCredentialCache cache(platform::FileSystem::posix());
  std::shared_ptr<const certs::Pkcs12Content> right, wrong, again;
  ASSERT_EQ(cache.pkcs12File(dir.file("id.p12"), "right", &right), 0);
  ASSERT_EQ(cache.pkcs12File(dir.file("id.p12"), "wrong", &wrong), 0);
  ASSERT_EQ(cache.pkcs12File(dir.file("id.p12"), "right", &again), 0);
  EXPECT_TRUE(right->certificate && right->key);
  EXPECT_FALSE(wrong->certificate);
  EXPECT_FALSE(wrong->problem.empty());
  EXPECT_EQ(right, again);
  EXPECT_EQ(cache.parses(), 2);
}

// A file that cannot be read gives the error, and nothing is kept for it: the next use reads it.
TEST(CredentialCache, ReadErrorIsReturnedAndNotKept) {
  const testpki::Key key = testpki::newKey();
  const testpki::Certificate certificate = testpki::makeCertificate({{"CN", "Office"}}, key, 7);
  testsupport::TempDir dir;
  replaceFile(dir.file("ca.pem"), testpki::pemOf(certificate), 0644);
  testsupport::FaultFileSystem fs;
  fs.fail(testsupport::FsOp::kRead, EIO, "ca.pem", 1, 1);
  certs::CCredentialCache cache(fs);
  std::shared_ptr<const certs::CertificateFileContent> content;
  EXPECT_EQ(cache.certificateFile(dir.file("ca.pem"), &content), EIO);
  EXPECT_EQ(cache.parses(), 0);
  ASSERT_EQ(cache.certificateFile(dir.file("ca.pem"), &content), 0);
  EXPECT_EQ(content->certificates.size(), 1u);
  EXPECT_EQ(cache.parses(), 1);
}

TEST(CredentialCache, ChecksEachFileOnceAnAttemptOnceAttemptsAreCounted) {
  testsupport::TempDir dir;
  const testpki::Certificate certificate = testpki::makeCertificate({{"CN", "Authority"}}, testpki::newKey(), 9);
  const std::string path = dir.file("ca.pem");
  replaceFile(path, testpki::pemOf(certificate), 0644);
  certs::CCredentialCache cache(platform::FileSystem::posix());
  std::shared_ptr<const certs::CertificateFileContent> content;
  platform::TrustRefusal refusal;
  const auto use = [&] { return cache.certificateFile(path, &content, &refusal); };
  const auto writableByOthers = [&](bool writable) { ::chmod(path.c_str(), writable ? 0666 : 0644); };

  // Not counted: every use checks.
  ASSERT_EQ(use(), 0);
  writableByOthers(true);
  EXPECT_EQ(use(), EPERM);
  writableByOthers(false);

  // Counted: the first use in an attempt checks, the later ones get what it got.
  cache.beginAttempt();
  ASSERT_EQ(use(), 0);
  const certs::CertificateFileContent* checked = content.get();
  writableByOthers(true);
  ASSERT_EQ(use(), 0);
  EXPECT_EQ(content.get(), checked);
  // The next attempt checks again, and a refusal is not kept for later.
  cache.beginAttempt();
  EXPECT_EQ(use(), EPERM);
  EXPECT_TRUE(refusal.refused());
  EXPECT_EQ(use(), EPERM);
  writableByOthers(false);
  cache.beginAttempt();
  EXPECT_EQ(use(), 0);
}

}  // namespace
