// The certificate store as a directory: which files it lists and in what order, a file or
// directory others could change spoiling the whole store (with the line that says so), and the
// errors of the file system it is read through.
#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "certs/cert_store.h"
#include "certs/credential_cache.h"
#include "platform/file_system.h"
#include "support/fault_file_system.h"
#include "support/pki_maker.h"
#include "support/process_runner.h"

namespace {

// Reads the serial as a plain long, so tests can tell the returned certificates apart by the small
// serials the Store gives them (1 and 2 for offices, 9 for the root).
long serialOf(const certs::X509Ptr& certificate) { return ASN1_INTEGER_get(X509_get0_serialNumber(certificate.get())); }

// A store with two office certificates in MY/ (serials 1 and 2) and a root in ROOT/.
struct Store {
  testsupport::TempDir dir;
  // One key signs every certificate in the store, so the certificates differ only in name and
  // serial.
  testpki::Key key = testpki::newKey();
  Store() {
    // Every mode is set explicitly after writing, so the unspoiled store never depends on the
    // umask; each spoiling case then breaks exactly one of these modes or files.
    for (const char* part : {"/MY", "/ROOT", "/CA"}) ::mkdir((dir.path() + part).c_str(), 0700);
    for (long serial : {1L, 2L}) {
      const std::string path = my(serial);
      // Each office file is a PKCS#12 under the password "pw"; any other password leaves both
      // office files unopenable.
      testsupport::writeFile(path, testpki::pkcs12Of(testpki::makeCertificate({{"CN", "Office"}}, key, serial), key, "pw"));
      ::chmod(path.c_str(), 0600);
    }
    testsupport::writeFile(dir.path() + "/ROOT/root.pem", testpki::pemOf(testpki::makeCertificate({{"CN", "Root"}}, key, 9)));
    ::chmod((dir.path() + "/ROOT/root.pem").c_str(), 0644);
  }
  // The exact path of an office file, used both to spoil it and to build the expected problem
  // text.
  std::string my(long serial) const { return dir.path() + "/MY/office" + std::to_string(serial) + ".p12"; }
};

TEST(CertStore, ListsTheNamedKindsInNameOrder) {
  testsupport::TempDir dir;
  // Matching ignores case ("b.PEM" and "c.Der" are listed) and uses only the last extension
  // ("e.pem.bak" is not). "pem" has no dot, and ".pem" has no name before its extension.
  for (const char* name : {"b.PEM", "a.crt", "c.Der", "d.cer", "notes.txt", "pem", ".pem", "e.pem.bak"}) {
    testsupport::writeFile(dir.file(name), "x");
  }
  std::vector<std::string> paths;
  ASSERT_TRUE(certs::listFiles(platform::FileSystem::posix(), dir.path(), {".pem", ".crt", ".cer", ".der"}, &paths));
  // ".pem" is all extension and no name.
  const std::vector<std::string> expected = {dir.file("a.crt"), dir.file("b.PEM"), dir.file("c.Der"), dir.file("d.cer")};
  EXPECT_EQ(paths, expected);
  paths.clear();
  // A directory that does not exist returns false and adds no paths.
  EXPECT_FALSE(certs::listFiles(platform::FileSystem::posix(), dir.file("absent"), {".pem"}, &paths));
  EXPECT_TRUE(paths.empty());
}

TEST(CertStore, AnythingOthersCouldChangeSpoilsTheStore) {
  const struct {
    const char* name;
    std::function<void(const Store&)> spoil;
    std::string what;  // the refused file or directory, under the store
    const char* rule;
  } cases[] = {
      {"a key others can read", [](const Store& s) { ::chmod(s.my(2).c_str(), 0604); }, "file %/MY/office2.p12",
       "is readable by others"},
      {"MY/ writable by its group", [](const Store& s) { ::chmod((s.dir.path() + "/MY").c_str(), 0770); },
       "directory %/MY", "is writable by its group"},
      {"the store writable by others", [](const Store& s) { ::chmod(s.dir.path().c_str(), 0707); }, "directory %",
       "is writable by others"},
      {"a key replaced by a link",
       [](const Store& s) {
         ::rename(s.my(2).c_str(), (s.dir.path() + "/elsewhere.p12").c_str());
         ::symlink((s.dir.path() + "/elsewhere.p12").c_str(), s.my(2).c_str());
       },
       "file %/MY/office2.p12", "is a symbolic link"},
  };
  // A fresh Store for each case keeps one spoiling from carrying into the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Store s;
    c.spoil(s);
    std::string what = c.what;
    // The store's root is only known at run time, so "%" in the expected text stands for it.
    what.replace(what.find('%'), 1, s.dir.path());
    const certs::CCertDirectoryStore store(platform::FileSystem::posix(), s.dir.path());
    std::vector<certs::PersonalCertificate> personal;
    std::vector<std::string> problems;
    EXPECT_FALSE(store.personal("pw", &personal, &problems));
    EXPECT_TRUE(personal.empty()) << "nothing of a spoiled store is used, the sound files before it neither";
    ASSERT_FALSE(problems.empty());
    EXPECT_EQ(problems.back(), "Certificate store " + what + " " + c.rule + "; it is not trusted");
  }
}

TEST(CertStore, FilesThatDoNotOpenAreNamedAndSkipped) {
  const Store s;
  testsupport::writeFile(s.dir.path() + "/ROOT/empty.pem", "no certificate here");
  ::chmod((s.dir.path() + "/ROOT/empty.pem").c_str(), 0644);
  const certs::CCertDirectoryStore store(platform::FileSystem::posix(), s.dir.path());

  std::vector<certs::PersonalCertificate> personal;
  std::vector<std::string> problems;
  // Files that do not open are named as problems, yet the call still succeeds, unlike a spoiled
  // store. The wrong password fails both office files, which gives two problems.
  ASSERT_TRUE(store.personal("wrong", &personal, &problems));
  EXPECT_TRUE(personal.empty());
  ASSERT_EQ(problems.size(), 2u);
  // rfind with position 0 checks for a prefix, so the reason after the path is left unchecked.
  EXPECT_EQ(problems[0].rfind("Cannot open " + s.my(1), 0), 0u) << problems[0];

  std::vector<certs::X509Ptr> roots;
  problems.clear();
  // Only the ROOT subdirectory is read: root.pem (serial 9) is taken, and empty.pem is named.
  ASSERT_TRUE(store.authorities("ROOT", &roots, &problems));
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_EQ(serialOf(roots[0]), 9);
  EXPECT_EQ(problems, std::vector<std::string>{"No certificate in " + s.dir.path() + "/ROOT/empty.pem"});
}

// The store reads through the file system it is given: a read error on one file costs that file,
// named with the error, and the others are still taken.
TEST(CertStore, ReadErrorCostsOneFile) {
  const Store s;
  testsupport::FaultFileSystem fs;
  // Only reads of office1.p12 fail with EIO, so office2.p12 is still taken.
  fs.fail(testsupport::FsOp::kRead, EIO, "office1.p12");
  certs::CCredentialCache cache(fs);
  const certs::CCertDirectoryStore store(fs, s.dir.path(), &cache);
  std::vector<certs::PersonalCertificate> personal;
  std::vector<std::string> problems;
  ASSERT_TRUE(store.personal("pw", &personal, &problems));
  ASSERT_EQ(personal.size(), 1u);
  EXPECT_EQ(serialOf(personal[0].certificate), 2);
  EXPECT_EQ(problems, std::vector<std::string>{"Cannot open " + s.my(1) + ": " + platform::fileErrorText(EIO)});

  // Without a cache of the caller's, the store's own one reads through the same file system.
  const certs::CCertDirectoryStore uncached(fs, s.dir.path());
  personal.clear();
  problems.clear();
  ASSERT_TRUE(uncached.personal("pw", &personal, &problems));
  EXPECT_EQ(personal.size(), 1u);
  EXPECT_EQ(problems.size(), 1u);

  // A failed listing of MY/ makes the whole call fail, while a failed read only costs one file.
  fs.fail(testsupport::FsOp::kList, EACCES, "/MY");
  personal.clear();
  problems.clear();
  EXPECT_FALSE(store.personal("pw", &personal, &problems));
  EXPECT_TRUE(personal.empty());
}

TEST(CertStore, FileFactsFollowLinks) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir.file("list.crl"), std::string(1234, 'x'));
  ::symlink(dir.file("list.crl").c_str(), dir.file("link.crl").c_str());
  // The stat of the target gives the reference modification time that fileFacts must report
  // through the link.
  struct stat facts {};
  ASSERT_EQ(::stat(dir.file("list.crl").c_str(), &facts), 0);
  long long size = 0, modified = 0;
  ASSERT_TRUE(certs::fileFacts(platform::FileSystem::posix(), dir.file("link.crl"), &size, &modified));
  EXPECT_EQ(size, 1234);
  EXPECT_EQ(modified, static_cast<long long>(facts.st_mtime));
  EXPECT_FALSE(certs::fileFacts(platform::FileSystem::posix(), dir.file("absent.crl"), &size, &modified));
}

}  // namespace
