// Revocation list pieces without a network: cache file names and directory, the issuer check, the
// serial lookup and the reload of a list whose file changed.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "certs/credential_cache.h"
#include "certs/revocation_list.h"
#include "platform/file_system.h"
#include "support/crl_maker.h"
#include "support/fault_file_system.h"
#include "support/pki_maker.h"
#include "support/process_runner.h"

namespace {

// crlFileNameOf keeps what follows the last separator of the URL, with a backslash counting as one
// (a\b.crl gives b.crl); a path that is empty, ends in a slash, or ends in "." or ".." gives the
// empty name.
TEST(CrlFileName, LastComponentAndRefusals) {
  const struct {
    const char* url;
    const char* name;
  } cases[] = {
      {"http://crl.example.com/pki/ca.crl", "ca.crl"},
      {"http://crl.example.com/ca.crl", "ca.crl"},
      {"http://crl.example.com:8080/a\\b.crl", "b.crl"},
      {"http://crl.example.com/", ""},
      {"http://crl.example.com", ""},
      {"http://crl.example.com/pki/..", ""},
      {"http://crl.example.com/pki/.", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(certs::crlFileNameOf(c.url), c.name) << c.url;
}

TEST(CrlCache, FindsSerialsAndReloadsChangedFiles) {
  testsupport::TempDir dir;
  const std::string path = dir.file("ca.crl");
  // The cases below expect serials 1 and 1000 in this list and 1001 outside it.
  ASSERT_TRUE(testcrl::writeCrl(path, 1, 1000));
  certs::CCrlCache cache(platform::FileSystem::posix(), 0);
  EXPECT_EQ(cache.contains(path, testcrl::serialText(1), nullptr), 1);
  EXPECT_EQ(cache.contains(path, testcrl::serialText(1000), nullptr), 1);
  EXPECT_EQ(cache.contains(path, testcrl::serialText(1001), nullptr), 0);
  EXPECT_EQ(cache.contains(path, "-" + testcrl::serialText(1), nullptr), 0);  // the sign counts
  // Leading zeros make the text a different serial for the lookup, so it does not match even
  // though the number is the same.
  EXPECT_EQ(cache.contains(path, "00" + testcrl::serialText(1), nullptr), 0);
  // Text that is not a serial at all answers "not listed" (0) rather than failing.
  EXPECT_EQ(cache.contains(path, "XYZ", nullptr), 0);
  EXPECT_EQ(cache.loads(), 1);  // parsed once for all lookups

  // The new list is written beside the old one and renamed over it, so the path stays the same
  // while the file itself changes. The cache must notice the change and parse again, which is why
  // loads() becomes 2.
  ASSERT_TRUE(testcrl::writeCrl(path + ".new", 1001, 10));
  ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
  EXPECT_EQ(cache.contains(path, testcrl::serialText(1005), nullptr), 1);
  EXPECT_EQ(cache.contains(path, testcrl::serialText(1), nullptr), 0);
  EXPECT_EQ(cache.loads(), 2);

  // A missing file and a file that is not a list both answer 0, the same as a serial that is not
  // revoked.
  EXPECT_EQ(cache.contains(dir.file("absent.crl"), testcrl::serialText(1), nullptr), 0);
  testsupport::writeFile(dir.file("junk.crl"), "<html>not a list</html>");
  EXPECT_EQ(cache.contains(dir.file("junk.crl"), testcrl::serialText(1), nullptr), 0);
}

TEST(CrlCache, Freshness) {
  testsupport::TempDir dir;
  certs::CCrlCache cache(platform::FileSystem::posix(), 0);
  const long long now = static_cast<long long>(std::time(nullptr));
  // Without a Next CRL Publish time the list is kept until an hour before its next update.
  ASSERT_TRUE(testcrl::writeCrl(dir.file("week.crl"), 1, 1, 7 * 86400));
  certs::CrlFreshness week = cache.freshness(dir.file("week.crl"), 2, now, nullptr);
  EXPECT_FALSE(week.download);
  EXPECT_FALSE(week.expired);
  // Signed with SHA-256: unusable for a SHA-1 client certificate.
  week = cache.freshness(dir.file("week.crl"), 1, now, nullptr);
  EXPECT_TRUE(week.download);
  EXPECT_TRUE(week.expired);
  // The next update is 1800 s away, which is inside the one-hour margin. So a download is due, but
  // the list is not expired yet.
  ASSERT_TRUE(testcrl::writeCrl(dir.file("soon.crl"), 1, 1, 1800));
  const certs::CrlFreshness soon = cache.freshness(dir.file("soon.crl"), 2, now, nullptr);
  EXPECT_TRUE(soon.download);
  EXPECT_FALSE(soon.expired);
  // At now + 1800 the next update has been reached, so the list is both due and expired.
  const certs::CrlFreshness later = cache.freshness(dir.file("soon.crl"), 2, now + 1800, nullptr);
  EXPECT_TRUE(later.download);
  EXPECT_TRUE(later.expired);
  // A list that is absent is due for download but is not reported as expired.
  const certs::CrlFreshness absent = cache.freshness(dir.file("absent.crl"), 2, now, nullptr);
  EXPECT_TRUE(absent.download);
  EXPECT_FALSE(absent.expired);
}

// Returns the first 8 bytes of the SHA-256 digest as 16 lowercase hex characters. Each snprintf
// writes two digits and a NUL at offset 2*i, so the buffer needs 17 bytes.
std::string sha256Prefix(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  char hex[17];
  for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return hex;
}

// A cache name is the sanitised last component, a "-", and a hash of the whole URL, so host and
// scheme set the name as well.
TEST(CrlCacheName, ReadablePartAndHashOfTheWholeUrl) {
  const struct {
    const char* url;
    const char* readable;  // nullptr: no name at all
  } cases[] = {
      {"http://crl.example.com/pki/prod.crl", "prod.crl"},
      {"http://other.example.com/prod.crl", "prod.crl"},
      {"http://crl.example.com/etc/tavrin.ini", "tavrin.ini"},
      {"http://crl.example.com/a%2F..%2Ftavrin.ini", "a_2F.._2Ftavrin.ini"},
      {"http://crl.example.com/x/.hidden", "_hidden"},
      {"http://crl.example.com/ca list;v=2.crl?x=1&y", "ca_list_v_2.crl_x_1_y"},
      {"http://crl.example.com/pki/..", nullptr},
      {"http://crl.example.com/", nullptr},
  };
  for (const auto& c : cases) {
    const std::string url = c.url;
    const std::string name = certs::crlCacheName(url);
    // The cases show that percent escapes are not decoded and that '%', a leading '.', spaces and
    // ';', '=', '?', '&' each become '_', while inner dots stay. An empty last component or ".."
    // gives no name.
    if (c.readable == nullptr) {
      EXPECT_EQ(name, "") << url;
    } else {
      EXPECT_EQ(name, std::string(c.readable) + "-" + sha256Prefix(url)) << url;
    }
  }
  // A long last component keeps 64 characters of it.
  const std::string longUrl = "http://crl.example.com/" + std::string(100, 'n') + ".crl";
  // 100 n's plus ".crl" is cut to its first 64 characters, which drops the suffix entirely.
  EXPECT_EQ(certs::crlCacheName(longUrl), std::string(64, 'n') + "-" + sha256Prefix(longUrl));
  // The same file name at two addresses: two caches.
  EXPECT_NE(certs::crlCacheName("http://a.example/prod.crl"), certs::crlCacheName("http://b.example/prod.crl"));
  EXPECT_NE(certs::crlCacheName("http://a.example/prod.crl"), certs::crlCacheName("https://a.example/prod.crl"));
}

TEST(CrlCacheDirectory, CreatedPrivateAndRefusedWhenOthersCanWrite) {
  testsupport::TempDir dir;
  const std::string made = dir.file("crl");
  // An empty result means the directory is ready; otherwise the result is the reason it was
  // refused.
  EXPECT_EQ(certs::prepareCrlCacheDirectory(platform::FileSystem::posix(), made), "");
  struct stat facts {};
  ASSERT_EQ(::stat(made.c_str(), &facts), 0);
  // The 07777 mask also covers the setuid, setgid and sticky bits, so the mode must be exactly
  // 0700.
  EXPECT_EQ(facts.st_mode & 07777, 0700u);

  const std::string group = dir.file("group");
  // The directory is made private first and widened with chmod afterwards, so the umask cannot
  // strip the group bit the case depends on.
  ASSERT_EQ(::mkdir(group.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(group.c_str(), 0770), 0);
  EXPECT_EQ(certs::prepareCrlCacheDirectory(platform::FileSystem::posix(), group), "it is writable by its group");
  const std::string others = dir.file("others");
  ASSERT_EQ(::mkdir(others.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(others.c_str(), 0707), 0);
  EXPECT_EQ(certs::prepareCrlCacheDirectory(platform::FileSystem::posix(), others), "it is writable by others");
  const std::string link = dir.file("link");
  // The link points at the sound private directory made above, and it is still refused: the path
  // itself must be a directory, not a link to one.
  ASSERT_EQ(::symlink(made.c_str(), link.c_str()), 0);
  EXPECT_EQ(certs::prepareCrlCacheDirectory(platform::FileSystem::posix(), link), "it is not a directory");
  testsupport::writeFile(dir.file("file"), "x");
  EXPECT_EQ(certs::prepareCrlCacheDirectory(platform::FileSystem::posix(), dir.file("file")), "it is not a directory");
}

// An intermediate, an impostor with its name and another key, and a client certificate it issued.
struct Hierarchy {
  // Members are initialised in declaration order, so the keys and names must come before the
  // certificates built from them. The impostor is self-signed with the CA's name and the rogue
  // key. The client has serial 0x1005 under the real CA.
  testpki::Key rootKey = testpki::newKey();
  testpki::Key caKey = testpki::newKey();
  testpki::Key rogueKey = testpki::newKey();
  testpki::Key clientKey = testpki::newKey();
  testpki::Name rootName = {{"CN", "CanDentAssocROOTCA"}, {"O", "TAVRIN"}};
  testpki::Name caName = {{"CN", "CanDentAssocCA"}, {"O", "TAVRIN"}};
  testpki::Certificate root = testpki::makeCertificate(rootName, rootKey, 1);
  testpki::Certificate ca = testpki::makeCertificate(caName, caKey, 2, &rootName, &rootKey);
  testpki::Certificate impostor = testpki::makeCertificate(caName, rogueKey, 3);
  testpki::Certificate client =
      testpki::makeCertificate({{"CN", "Dr Valid"}, {"OU", "2.16.840.1.113883.3.20.2.5957"}}, clientKey, 0x1005, &caName, &caKey);
};

// crlIssuerProblem returns "" when the list's issuer name equals the certificate's subject and the
// signature verifies with its key; otherwise it returns a reason.
TEST(CrlIssuer, ListMustCarryTheSignatureOfTheClientsIssuer) {
  const Hierarchy h;
  const std::string caDer = testpki::derOf(h.ca);
  const struct {
    const char* what;
    std::string crl;
    std::string issuer;
    std::string problem;  // empty: accepted; else the beginning of the reason
  } cases[] = {
      {"signed by the issuer", testpki::makeCrlDer(h.caName, h.caKey, {0x1005}), caDer, ""},
      {"another key under the issuer's name", testpki::makeCrlDer(h.caName, h.rogueKey, {0x1005}), caDer,
       "its signature does not verify with the key of /CN=CanDentAssocCA/O=TAVRIN"},
      {"the issuer's key under another name", testpki::makeCrlDer({{"CN", "CanDentAssocCA"}}, h.caKey, {0x1005}), caDer,
       "its issuer /CN=CanDentAssocCA is not /CN=CanDentAssocCA/O=TAVRIN"},
      {"the root's list for the intermediate's certificate", testpki::makeCrlDer(h.rootName, h.rootKey, {}), caDer,
       "its issuer /CN=CanDentAssocROOTCA/O=TAVRIN is not"},
      {"no known issuer", testpki::makeCrlDer(h.caName, h.caKey, {}), "",
       "the authority that issued the client certificate is not among the trusted certificates"},
      {"not a list", "<html>404</html>", caDer, "it is not a DER revocation list"},
  };
  for (const auto& c : cases) {
    const std::string problem = certs::crlIssuerProblem(c.crl, c.issuer);
    if (c.problem.empty()) {
      EXPECT_EQ(problem, "") << c.what;
    } else {
      // Only the expected beginning is compared, so the root case can stop at "is not" and leave
      // the rest of the sentence open.
      EXPECT_EQ(problem.substr(0, c.problem.size()), c.problem) << c.what << ": " << problem;
    }
  }
}

TEST(CrlIssuer, FoundInTheStoreOrTheCaFileByNameAndKey) {
  const Hierarchy h;
  testsupport::TempDir dir;
  // The store is laid out as ROOT, CA and MY subdirectories, each created owner-only.
  for (const char* part : {"/ROOT", "/CA", "/MY"}) ASSERT_EQ(::mkdir((dir.path() + part).c_str(), 0700), 0);
  // The impostor comes first in name order: the name alone would take it.
  testsupport::writeFile(dir.path() + "/CA/1-impostor.pem", testpki::pemOf(h.impostor));
  testsupport::writeFile(dir.path() + "/CA/2-ca.pem", testpki::pemOf(h.ca));
  testsupport::writeFile(dir.path() + "/ROOT/root.pem", testpki::pemOf(h.root));
  // The impostor is read first and has the right name, so finding the CA's DER here shows that the
  // issuer is chosen by key as well as by name.
  EXPECT_EQ(certs::issuerCertificateOf(platform::FileSystem::posix(), testpki::derOf(h.client), dir.path(), ""), testpki::derOf(h.ca));
  EXPECT_EQ(certs::issuerCertificateOf(platform::FileSystem::posix(), testpki::derOf(h.ca), dir.path(), ""), testpki::derOf(h.root));

  testsupport::TempDir empty;
  // An empty store and no CA file give "", meaning no issuer.
  EXPECT_EQ(certs::issuerCertificateOf(platform::FileSystem::posix(), testpki::derOf(h.client), empty.path(), ""), "");
  testsupport::writeFile(empty.file("trust.pem"), testpki::pemOf(h.impostor) + testpki::pemOf(h.ca));
  // The CA file is searched as well: its impostor is passed over and the genuine CA that follows
  // it is returned.
  EXPECT_EQ(certs::issuerCertificateOf(platform::FileSystem::posix(), testpki::derOf(h.client), empty.path(), empty.file("trust.pem")),
            testpki::derOf(h.ca));
  testsupport::writeFile(empty.file("impostor.pem"), testpki::pemOf(h.impostor));
  // A CA file holding only the impostor gives no issuer.
  EXPECT_EQ(certs::issuerCertificateOf(platform::FileSystem::posix(), testpki::derOf(h.client), empty.path(), empty.file("impostor.pem")), "");
}

TEST(CrlCache, IssuerProblemFollowsTheFile) {
  const Hierarchy h;
  testsupport::TempDir dir;
  const std::string path = dir.file("ca.crl");
  testsupport::writeFile(path, testpki::makeCrlDer(h.caName, h.caKey, {0x1005}));
  certs::CCrlCache cache(platform::FileSystem::posix(), 0);
  const std::string caDer = testpki::derOf(h.ca);
  // The same list is judged against two candidate issuers: the genuine CA passes and the impostor
  // does not.
  EXPECT_EQ(cache.issuerProblem(path, caDer), "");
  EXPECT_NE(cache.issuerProblem(path, testpki::derOf(h.impostor)), "");
  // Replaced by a forgery (another size, time or inode): checked again.
  testsupport::writeFile(path + ".new", testpki::makeCrlDer(h.caName, h.rogueKey, {0x1005, 0x1006}));
  ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
  EXPECT_NE(cache.issuerProblem(path, caDer), "");
  // A missing list yields a problem, never an empty verdict.
  EXPECT_NE(cache.issuerProblem(dir.file("absent.crl"), caDer), "");
}

// The directory is looked at and made through the file system the caller passes: its errors are
// the reason given, and a directory another process made between the look and the making is
// judged like any other.
TEST(CrlCacheDirectory, ErrorsOfTheFileSystemAndARaceWithAnotherMaker) {
  // Each expected problem is either the platform's text for the injected error or the trust reason
  // for a directory found in place.
  const struct {
    const char* name;
    testsupport::FsOp op;
    int error;
    int fromCall;
    unsigned madeMeanwhile;  // mode of the directory the other process made; 0: none
    std::string problem;
  } cases[] = {
      {"cannot be looked at", testsupport::FsOp::kStat, EIO, 1, 0, platform::fileErrorText(EIO)},
      {"cannot be made", testsupport::FsOp::kMakeDirectory, EACCES, 1, 0, platform::fileErrorText(EACCES)},
      {"gone again after it was made", testsupport::FsOp::kStat, ENOENT, 1, 0, platform::fileErrorText(ENOENT)},
      {"made meanwhile, private", testsupport::FsOp::kStat, ENOENT, 1, 0700, ""},
      {"made meanwhile, writable by its group", testsupport::FsOp::kStat, ENOENT, 1, 0770,
       "it is writable by its group"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    const std::string crl = dir.file("crl");
    testsupport::FaultFileSystem fs;
    // Only the first look fails when another process made the directory; every look otherwise.
    fs.fail(c.op, c.error, "/crl", c.fromCall, c.madeMeanwhile != 0 ? 1 : 0);
    if (c.madeMeanwhile != 0) {
      // mkdir then chmod gives the directory its exact mode whatever the umask. It is made on the
      // real disk before the call, so prepareCrlCacheDirectory meets it only after its first look
      // failed.
      ASSERT_EQ(::mkdir(crl.c_str(), 0700), 0);
      ASSERT_EQ(::chmod(crl.c_str(), c.madeMeanwhile), 0);
    }
    EXPECT_EQ(certs::prepareCrlCacheDirectory(fs, crl), c.problem);
  }
}

// A list that could not be read is not remembered as one that does not parse: once the file reads
// again, the same file is parsed and its serials found.
TEST(CrlCache, ReadErrorIsNotRemembered) {
  // The first lookup hits the injected read error and answers 0. The second reads the file again
  // and finds serial 1. The third is served from memory, so the read count stays at 2.
  testsupport::TempDir dir;
  const std::string path = dir.file("ca.crl");
  ASSERT_TRUE(testcrl::writeCrl(path, 1, 10));
  testsupport::FaultFileSystem fs;
  fs.fail(testsupport::FsOp::kRead, EIO, "ca.crl", 1, 1);
  certs::CCrlCache cache(fs, 0);
  EXPECT_EQ(cache.contains(path, testcrl::serialText(1), nullptr), 0);
  EXPECT_EQ(cache.contains(path, testcrl::serialText(1), nullptr), 1);
  EXPECT_EQ(cache.contains(path, testcrl::serialText(2), nullptr), 1);
  EXPECT_EQ(fs.calls(testsupport::FsOp::kRead, "ca.crl"), 2) << "read again after the error, then kept";
}

// A DER list under issuer signed by key: CRL number (none when negative), issued `issuedAgo`
// seconds ago, next update in nextUpdateIn seconds, revoking serials.
std::string listDer(const testpki::Name& issuer, const testpki::Key& key, long number, long issuedAgo,
                    const std::vector<long>& serials = {}, long nextUpdateIn = 7 * 86400) {
  // Builds a version 2 list (OpenSSL versions count from zero), which can carry the CRL number
  // extension. The issuer name is copied by the setter, so the local copy is freed straight away.
  X509_CRL* crl = X509_CRL_new();
  X509_CRL_set_version(crl, 1);
  X509_NAME* name = testpki::nameOf(issuer);
  X509_CRL_set_issuer_name(crl, name);
  X509_NAME_free(name);
  const std::time_t now = std::time(nullptr);
  ASN1_TIME* last = ASN1_TIME_set(nullptr, now - issuedAgo);
  // A negative nextUpdateIn puts the next update in the past; the expired list of the signer test
  // uses this.
  ASN1_TIME* next = ASN1_TIME_set(nullptr, now + nextUpdateIn);
  X509_CRL_set1_lastUpdate(crl, last);
  X509_CRL_set1_nextUpdate(crl, next);
  for (const long serial : serials) {
    X509_REVOKED* revoked = X509_REVOKED_new();
    ASN1_INTEGER* value = ASN1_INTEGER_new();
    ASN1_INTEGER_set(value, serial);
    X509_REVOKED_set_serialNumber(revoked, value);
    // Each entry's revocation date is the list's lastUpdate.
    X509_REVOKED_set_revocationDate(revoked, last);
    // The list takes ownership of the entry, while the serial was copied into it, so only the
    // serial is freed here.
    X509_CRL_add0_revoked(crl, revoked);
    ASN1_INTEGER_free(value);
  }
  // The extension is added as non-critical; a negative number leaves it out, which gives a list
  // that the rollback rule compares by thisUpdate instead.
  if (number >= 0) {
    ASN1_INTEGER* value = ASN1_INTEGER_new();
    ASN1_INTEGER_set(value, number);
    X509_CRL_add1_ext_i2d(crl, NID_crl_number, value, 0, 0);
    ASN1_INTEGER_free(value);
  }
  X509_CRL_sign(crl, key.get(), EVP_sha256());
  unsigned char* bytes = nullptr;
  // i2d allocates the buffer because bytes starts as null; it is released with OPENSSL_free once
  // it has been copied into the string.
  const int length = i2d_X509_CRL(crl, &bytes);
  std::string der(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
  OPENSSL_free(bytes);
  ASN1_TIME_free(last);
  ASN1_TIME_free(next);
  X509_CRL_free(crl);
  return der;
}

// Converts DER to PEM through a memory BIO. BIO_get_mem_data points into the BIO's own buffer, so
// the text is copied before BIO_free.
std::string pemOfList(const std::string& der) {
  const unsigned char* cursor = reinterpret_cast<const unsigned char*>(der.data());
  X509_CRL* crl = d2i_X509_CRL(nullptr, &cursor, static_cast<long>(der.size()));
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509_CRL(bio, crl);
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(length));
  BIO_free(bio);
  X509_CRL_free(crl);
  return pem;
}

// A list never moves back: by CRL number when both carry one, else by thisUpdate; the same list
// again, or a newer one, replaces it.
TEST(CrlRollback, OlderListsAreRefusedEqualAndNewerTaken) {
  // Each case builds two lists under the same key, differing only in CRL number and issue age.
  const testpki::Name ca = {{"CN", "CanDentAssocCA"}};
  const testpki::Key key = testpki::newKey();
  const struct {
    const char* name;
    long cachedNumber, cachedAgo, newNumber, newAgo;
    bool refused;
  } cases[] = {
      {"lower number, even issued later", 7, 7200, 6, 60, true},
      {"equal number", 7, 7200, 7, 7200, false},
      {"higher number, even issued earlier", 7, 60, 8, 7200, false},
      {"no numbers: issued earlier", -1, 60, -1, 7200, true},
      {"no numbers: issued at the same second", -1, 600, -1, 600, false},
      {"no numbers: issued later", -1, 7200, -1, 60, false},
      {"only the new one numbered: issued earlier", -1, 60, 9, 7200, true},
      {"only the cached one numbered: issued later", 9, 7200, -1, 60, false},
  };
  // Example: cached list number 7, issued 7200 s ago, against a new list number 6, issued 60 s
  // ago. Both carry numbers, and 6 < 7, so the new list is refused even though it is more recent.
  for (const auto& c : cases) {
    const std::string cached = listDer(ca, key, c.cachedNumber, c.cachedAgo);
    const std::string fresh = listDer(ca, key, c.newNumber, c.newAgo);
    const std::string problem = certs::crlRollbackProblem(fresh, cached);
    EXPECT_EQ(!problem.empty(), c.refused) << c.name << ": " << problem;
  }
  // A cached file that does not parse sets no floor, so any list is taken.
  EXPECT_EQ(certs::crlRollbackProblem(listDer(ca, key, 1, 60), "not a list"), "");
  // The refusal text names the new list's number as "CRL number 06".
  EXPECT_NE(certs::crlRollbackProblem(listDer(ca, key, 6, 60), listDer(ca, key, 7, 60)).find("CRL number 06"),
            std::string::npos);
}

// The certificate that signed an answer, against the lists of CACertificateFile: refused when
// listed, and with required when no list of its authority is in force (a list under another key,
// or past its next update, is none).
TEST(SignerRevocation, ListedSignerAndMissingListsWithRequired) {
  const testpki::Name caName = {{"CN", "Insurers CA"}, {"O", "TAVRIN"}};
  const testpki::Key caKey = testpki::newKey();
  const testpki::Key signerKey = testpki::newKey();
  const auto authority = testpki::makeCertificate(caName, caKey, 1);
  const auto signer = testpki::makeCertificate({{"CN", "Test Insurer"}}, signerKey, 0x51, &caName, &caKey);
  // The signer's serial is 0x51. Only the revoking list names it; the others list 0x52.
  const std::string revoking = pemOfList(listDer(caName, caKey, 3, 60, {0x51}));
  const std::string clean = pemOfList(listDer(caName, caKey, 3, 60, {0x52}));
  const std::string forged = pemOfList(listDer(caName, testpki::newKey(), 3, 60, {0x52}));
  // The expired list was issued 7200 s ago and its next update was 60 s ago.
  const std::string expired = pemOfList(listDer(caName, caKey, 3, 7200, {0x52}, -60));
  const struct {
    const char* name;
    std::string caFile;  // appended to the authority's PEM
    bool required;
    std::string problem;  // the start of the refusal, "" accepted
  } cases[] = {
      {"listed", revoking, false, "the signer 2.5.4.3=Test Insurer is revoked (serial 51, list of "},
      {"listed, required", revoking, true, "the signer 2.5.4.3=Test Insurer is revoked"},
      {"not listed", clean, true, ""},
      {"no list", "", false, ""},
      {"no list, required", "", true, "no revocation list of /CN=Insurers CA/O=TAVRIN is in force for the signer"},
      {"a list under another key is none", forged, true, "no revocation list of"},
      {"a list under another key revokes nothing", pemOfList(listDer(caName, testpki::newKey(), 3, 60, {0x51})), false, ""},
      {"a list past its next update is none", expired, true, "no revocation list of"},
  };
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    // The CA file holds the authority's certificate followed by the case's list, if any.
    testsupport::writeFile(dir.file("ca.pem"), testpki::pemOf(authority) + c.caFile);
    certs::CCredentialCache cache(platform::FileSystem::posix());
    const std::string problem = certs::signerRevocationProblem(signer.get(), cache, dir.file("ca.pem"), nullptr, c.required);
    if (c.problem.empty()) {
      EXPECT_EQ(problem, "") << c.name;
    } else {
      EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << c.name << ": " << problem;
    }
  }
  certs::CCredentialCache cache(platform::FileSystem::posix());
  // With no signer there is nothing to check, unless a list is required, in which case it is
  // refused.
  EXPECT_EQ(certs::signerRevocationProblem(nullptr, cache, "", nullptr, false), "");
  EXPECT_NE(certs::signerRevocationProblem(nullptr, cache, "", nullptr, true), "");
  // The lists of the attempt's TLS store count as well.
  X509_STORE* store = X509_STORE_new();
  X509_STORE_add_cert(store, authority.get());
  const std::string der = listDer(caName, caKey, 3, 60, {0x51});
  const unsigned char* cursor = reinterpret_cast<const unsigned char*>(der.data());
  X509_CRL* list = d2i_X509_CRL(nullptr, &cursor, static_cast<long>(der.size()));
  X509_STORE_add_crl(store, list);
  EXPECT_NE(certs::signerRevocationProblem(signer.get(), cache, "", store, false).find("is revoked"), std::string::npos);
  // The store keeps its own reference to the list, so the local one is freed before the store.
  X509_CRL_free(list);
  X509_STORE_free(store);
}

}  // namespace
