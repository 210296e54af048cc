// Download of a revocation list from a distribution point on loopback (tests/peers/crl_peer.py)
// into its cached file: only a list signed by the issuer replaces the cached one, and a local
// failure of the file system passed in is told apart from an address that gave nothing usable.
#include <gtest/gtest.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "certs/crl_download.h"
#include "platform/file_system.h"
#include "support/fault_file_system.h"
#include "support/pki_maker.h"
#include "support/process_runner.h"
#include "support/spawned_server.h"

namespace {

using testsupport::FsOp;

class CrlDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    const testpki::Name caName = {{"CN", "CanDentAssocCA"}, {"O", "TAVRIN"}};
    const testpki::Key caKey = testpki::newKey();
    settings_.issuerCertificate = testpki::derOf(testpki::makeCertificate(caName, caKey, 2));
    signed_ = testpki::makeCrlDer(caName, caKey, {0x1005});
    testsupport::writeFile(served_.file("ca.crl"), signed_);
    testsupport::writeFile(served_.file("forged.crl"), testpki::makeCrlDer(caName, testpki::newKey(), {0x1005}));
    peer_ = std::make_unique<testsupport::SpawnedServer>(
        std::vector<std::string>{"python3", CRL_PEER_SCRIPT, "--dir", served_.path()});
    ASSERT_TRUE(peer_->started()) << peer_->firstLine();
    testsupport::writeFile(cached(), kOldList);
  }

  std::string cached() const { return cache_.file("list.crl"); }
  certs::CrlDownloadOutcome download(platform::FileSystem& fs, const std::string& path) {
    return certs::downloadCrl(fs, peer_->url(path), cached(), settings_, nullptr);
  }

  static constexpr const char* kOldList = "the list cached before";
  testsupport::TempDir served_;
  testsupport::TempDir cache_;
  certs::CrlDownloadSettings settings_;
  std::string signed_;
  std::unique_ptr<testsupport::SpawnedServer> peer_;
};

TEST_F(CrlDownload, OnlyASignedListReplacesTheCachedOne) {
  const struct {
    const char* name;
    std::string url;  // a path on the peer, or a whole URL
    int result;
  } cases[] = {
      {"missing: an HTML error page", "/absent.crl", certs::kCrlNotFetched},
      {"signed with another key under the issuer's name", "/forged.crl", certs::kCrlNotFetched},
      {"not a web address", "file://" + served_.file("ca.crl"), certs::kCrlNotFetched},
      {"signed by the issuer", "/ca.crl", certs::kCrlDownloaded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string url = c.url[0] == '/' ? peer_->url(c.url) : c.url;
    const certs::CrlDownloadOutcome outcome =
        certs::downloadCrl(platform::FileSystem::posix(), url, cached(), settings_, nullptr);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.systemError, 0);
    EXPECT_EQ(testsupport::readFile(cached()), c.result == certs::kCrlDownloaded ? signed_ : kOldList);
  }
  platform::FileInfo info;
  EXPECT_EQ(platform::FileSystem::posix().stat(cached() + ".tmp", &info), ENOENT) << "the staging file became the list";
}

// A staging file an interrupted download left behind is replaced, never appended to.
TEST_F(CrlDownload, LeftoverStagingFileIsReplaced) {
  testsupport::writeFile(cached() + ".tmp", "half a list");
  EXPECT_EQ(download(platform::FileSystem::posix(), "/ca.crl").result, certs::kCrlDownloaded);
  EXPECT_EQ(testsupport::readFile(cached()), signed_);
}

TEST_F(CrlDownload, LocalFailuresKeepTheCachedListAndSayWhy) {
  const struct {
    const char* name;
    FsOp op;
    int error;
  } cases[] = {
      {"staging file not created", FsOp::kOpen, EACCES},
      {"staging file not written", FsOp::kWrite, ENOSPC},
      {"staging file not flushed", FsOp::kSync, EIO},
      {"not renamed over the list", FsOp::kRename, EXDEV},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::FaultFileSystem fs;
    fs.fail(c.op, c.error, "list.crl.tmp");
    const certs::CrlDownloadOutcome outcome = download(fs, "/ca.crl");
    EXPECT_EQ(outcome.result, certs::kCrlLocalFailure);
    EXPECT_EQ(outcome.systemError, c.error);
    EXPECT_EQ(testsupport::readFile(cached()), kOldList);
  }
}

// An older genuine list served in place of the newer one must not bring back what the newer one
// revoked: the cached list stays; the same list again, or a newer one, replaces it.
TEST_F(CrlDownload, AnOlderListNeverReplacesANewerOne) {
  const testpki::Name caName = {{"CN", "CanDentAssocCA"}, {"O", "TAVRIN"}};
  const testpki::Key caKey = testpki::newKey();
  settings_.issuerCertificate = testpki::derOf(testpki::makeCertificate(caName, caKey, 2));
  // Lists numbered by openssl ca's counter: the newer one revokes 0x1005, the older one nothing.
  const auto numbered = [&](long number, const std::vector<long>& serials) {
    X509_CRL* crl = nullptr;
    const std::string der = testpki::makeCrlDer(caName, caKey, serials);
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(der.data());
    crl = d2i_X509_CRL(nullptr, &cursor, static_cast<long>(der.size()));
    ASN1_INTEGER* value = ASN1_INTEGER_new();
    ASN1_INTEGER_set(value, number);
    X509_CRL_add1_ext_i2d(crl, NID_crl_number, value, 0, 0);
    ASN1_INTEGER_free(value);
    X509_CRL_sign(crl, caKey.get(), EVP_sha256());
    unsigned char* bytes = nullptr;
    const int length = i2d_X509_CRL(crl, &bytes);
    std::string out(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    OPENSSL_free(bytes);
    X509_CRL_free(crl);
    return out;
  };
  const std::string newer = numbered(1005, {0x1005});
  testsupport::writeFile(served_.file("newer.crl"), newer);
  testsupport::writeFile(served_.file("older.crl"), numbered(1000, {}));
  testsupport::writeFile(served_.file("newest.crl"), numbered(1006, {0x1005, 0x1006}));
  ASSERT_EQ(download(platform::FileSystem::posix(), "/newer.crl").result, certs::kCrlDownloaded);
  EXPECT_EQ(download(platform::FileSystem::posix(), "/older.crl").result, certs::kCrlNotFetched);
  EXPECT_EQ(testsupport::readFile(cached()), newer);
  EXPECT_EQ(download(platform::FileSystem::posix(), "/newer.crl").result, certs::kCrlDownloaded) << "the same list again";
  EXPECT_EQ(download(platform::FileSystem::posix(), "/newest.crl").result, certs::kCrlDownloaded);
  EXPECT_EQ(testsupport::readFile(served_.file("newest.crl")), testsupport::readFile(cached()));
  // A cached list its issuer did not sign holds nothing to keep: any signed list replaces it.
  testsupport::writeFile(cached(), testpki::makeCrlDer(caName, testpki::newKey(), {}));
  EXPECT_EQ(download(platform::FileSystem::posix(), "/older.crl").result, certs::kCrlDownloaded);
}

// A service's umask may leave new files writable by its group; the cached list is read under the
// trust rules, so it is made writable by its owner alone whatever the umask.
TEST_F(CrlDownload, CachedListIsTrustedUnderAGroupUmask) {
  const mode_t before = ::umask(007);
  const certs::CrlDownloadOutcome outcome = download(platform::FileSystem::posix(), "/ca.crl");
  ::umask(before);
  ASSERT_EQ(outcome.result, certs::kCrlDownloaded);
  platform::FileInfo info;
  ASSERT_EQ(platform::FileSystem::posix().stat(cached(), &info), 0);
  EXPECT_EQ(info.mode & 0022u, 0u);
  platform::TrustRefusal refusal;
  std::unique_ptr<platform::File> file;
  EXPECT_EQ(platform::openTrustedFile(platform::FileSystem::posix(), cached(), platform::TrustKind::kPublic, &file, &refusal), 0)
      << refusal.text();
}

}  // namespace
