// The driver over TLS end to end: the real tavrin against the insurer simulator serving HTTPS, with
// a certificate hierarchy made for the run (tests/fixtures/make-pki.sh) and a local distribution
// point for revocation lists that counts its downloads (tests/peers/crl_peer.py).
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <openssl/sha.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "end_to_end/driver_fixture.h"

namespace {

using e2e::contains;
using e2e::DriverRun;
using testsupport::readFile;
using testsupport::SpawnedServer;
using testsupport::TempDir;
using testsupport::writeFile;

// B01 and B02 of the claim sent in every case: the client certificates name them.
const char* const kProvider = e2e::kClaimProvider;
const char* const kOffice = e2e::kClaimOffice;

// A certificate hierarchy and a revocation list distribution point for one test process.
struct Pki {
  TempDir pkiDir;
  TempDir crlDir;  // what the distribution point serves
  std::unique_ptr<SpawnedServer> crlPeer;
  bool ready = false;

  Pki() {
    crlPeer = std::make_unique<SpawnedServer>(
        std::vector<std::string>{"python3", CRL_PEER_SCRIPT, "--dir", crlDir.path()}, crlDir.file("peer.err"));
    if (!crlPeer->started()) return;
    ready = e2e::makePki(pkiDir.file("pki"), crlBase());
  }
  std::string crlBase() const { return "http://127.0.0.1:" + std::to_string(crlPeer->port()); }
  std::string file(const std::string& name) const { return pkiDir.file("pki/" + name); }
  // Serves the list `crl` (a name of pki/crl without ".crl") at `path` of the distribution point.
  void serve(const std::string& path, const std::string& crl) const {
    const std::string target = crlDir.path() + path;
    ::mkdir(target.substr(0, target.rfind('/')).c_str(), 0755);
    writeFile(target, readFile(file("crl/" + crl + ".crl")));
  }
  // Number of downloads so far (the peer prints one line per request after its port).
  int downloads() const {
    const std::string out = crlPeer->output();
    int n = 0;
    for (std::string::size_type at = out.find("GET "); at != std::string::npos; at = out.find("GET ", at + 1)) ++n;
    return n;
  }
};

Pki& pki() {
  static Pki shared;  // one per test process, its peer stopped and its directories removed at exit
  return shared;
}

void copyFile(const std::string& from, const std::string& to) { writeFile(to, readFile(from)); }

// The simulator over mutual TLS with the shared hierarchy's server certificate and client authority.
std::vector<std::string> mutualTlsSimulator() {
  return {testsupport::binPath("insurer-sim"), "--port", "0", "--tls-cert", pki().file("server-ok.pem"),
          "--tls-key", pki().file("server-ok.key"), "--client-ca", pki().file("trust.pem")};
}

// Where the driver caches the list of a distribution point URL: RootDir/crl/, the URL's last
// component made safe, "-" and the first 16 hexadecimal digits of the SHA-256 of the whole URL.
std::string cachePath(const DriverRun& run, const std::string& url) {
  std::string name = url.substr(url.rfind('/') + 1);
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') c = '_';
  }
  if (!name.empty() && name[0] == '.') name[0] = '_';
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(url.data()), url.size(), digest);
  char hex[17];
  for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return run.root() + "/crl/" + name + "-" + hex;
}

// The office's store under the run's root: `personal` (p12 files of pki/p12, in this order) in MY/,
// both roots and both intermediates.
void makeStore(const DriverRun& run, const std::vector<std::string>& personal) {
  for (const char* part : {"certs", "certs/MY", "certs/ROOT", "certs/CA"}) ::mkdir((run.root() + "/" + part).c_str(), 0700);
  for (std::size_t i = 0; i < personal.size(); ++i) {
    const std::string target = run.root() + "/certs/MY/" + std::to_string(i + 1) + "-" + personal[i] + ".p12";
    copyFile(pki().file("p12/" + personal[i] + ".p12"), target);
    ::chmod(target.c_str(), 0600);  // a key others can read is not trusted
  }
  copyFile(pki().file("root.pem"), run.root() + "/certs/ROOT/production.pem");
  copyFile(pki().file("testroot.pem"), run.root() + "/certs/ROOT/test.crt");
  copyFile(pki().file("ca.pem"), run.root() + "/certs/CA/production.pem");
  copyFile(pki().file("testca.pem"), run.root() + "/certs/CA/test.pem");
}

struct TlsCase {
  const char* name;
  const char* serverCert;  // of pki/, e.g. "server-ok"
  bool requireClientCertificate;
  std::vector<std::string> personal;  // p12 files of pki/p12 put in the store's MY/, in this order
  std::string settings;               // more lines of the destination section ("@PKI@/" is pki/)
  std::map<std::string, std::string> served;  // distribution point path -> list name
  std::string cachedCrl;  // a list already cached for the certificate's primary address (modified two days ago)
  std::map<std::string, std::string> main;
  int transactions;
  int result;
  std::vector<std::string> logParts;  // each must appear in the driver's log
  std::string peerPart;               // must appear in the simulator's output
  bool requestReached;                // the simulator received an HTTP request
  int downloads;                      // revocation list downloads; -1 not checked
  // Lists cached afterwards: distribution point path -> list name of pki/crl.
  std::map<std::string, std::string> cachedAfter = {};
};

std::ostream& operator<<(std::ostream& out, const TlsCase& c) { return out << c.name; }

std::string expand(std::string text) {
  for (std::string::size_type at = text.find("@PKI@"); at != std::string::npos; at = text.find("@PKI@")) {
    text.replace(at, 5, pki().file(""));
    if (text.compare(at + pki().file("").size(), 1, "/") == 0) text.erase(at + pki().file("").size(), 1);
  }
  return text;
}

const std::map<std::string, std::string> kFreshList = {{"/prod.crl", "fresh-sha256"}};
const char kVerifyError[] = "SSL verify error or warning with certificate at depth 0: ";
const char kOff[] = "sslVerify=0\n";

const TlsCase kCases[] = {
    // The server's certificate: checked against the store's authorities, the revocation list and the
    // endpoint's host name.
    {"TrustedServer", "server-ok", true, {"valid"}, "", kFreshList, "", {}, 1, 0,
     {"Added ROOT certificate to X509 store", "Added CA certificate to X509 store", "Certificate environment: Production",
      "Successfully retrieved CRL file"},
     "client 2.5.4.3=Dr Valid", true, 1},
    {"UntrustedServer", "server-untrusted", true, {"valid"}, "", kFreshList, "", {}, 1, 1045,
     {"SSL verify error or warning with certificate at depth 1: self-signed certificate in certificate chain",
      "  Certificate issuer: /O=Elsewhere/CN=CanDentAssocCA",
      "Error (7030): SOAP: An SSL error occurred"},
     "TLS handshake failed", false, 1},
    {"ExpiredServer", "server-expired", true, {"valid"}, "", kFreshList, "", {}, 1, 1045,
     {std::string(kVerifyError) + "certificate has expired"}, "TLS handshake failed", false, 1},
    {"NotYetValidServer", "server-notyet", true, {"valid"}, "", kFreshList, "", {}, 1, 1045,
     {std::string(kVerifyError) + "certificate is not yet valid"}, "TLS handshake failed", false, 1},
    {"ServerOfAnotherHost", "server-otherhost", true, {"valid"}, "", kFreshList, "", {}, 1, 1045,
     {std::string(kVerifyError) + "IP address mismatch", "  Certificate subject: /CN=server-otherhost/O=Insurer"},
     "TLS handshake failed", false, 1},
    {"RevokedServer", "server-revoked", true, {"valid"}, "", {{"/prod.crl", "revoked-server"}}, "", {}, 1, 1045,
     {std::string(kVerifyError) + "certificate revoked"}, "TLS handshake failed", false, 1},
    // Verification off accepts every one of them, and skips the authorities and the list.
    {"UntrustedServerVerifyOff", "server-untrusted", true, {"valid"}, kOff, kFreshList, "", {}, 1, 0,
     {"SSL verification disabled"}, "Format=CDANET4", true, 0},
    {"ExpiredServerVerifyOff", "server-expired", true, {"valid"}, kOff, kFreshList, "", {}, 1, 0, {}, "Format=CDANET4",
     true, 0},
    {"ServerOfAnotherHostVerifyOff", "server-otherhost", true, {"valid"}, kOff, kFreshList, "", {}, 1, 0, {},
     "Format=CDANET4", true, 0},
    {"RevokedServerVerifyOff", "server-revoked", true, {"valid"}, kOff, {{"/prod.crl", "revoked-server"}}, "", {}, 1, 0,
     {}, "Format=CDANET4", true, 0},
    // The host name check alone can be switched off, with a warning; the other checks stay.
    {"ServerOfAnotherHostHostCheckOff", "server-otherhost", true, {"valid"}, "sslVerifyHost=0\n", kFreshList, "", {}, 1,
     0, {"Host name check of the server certificate is off for destination D"}, "Format=CDANET4", true, 1},
    {"ExpiredServerHostCheckOff", "server-expired", true, {"valid"}, "sslVerifyHost=0\n", kFreshList, "", {}, 1, 1045,
     {std::string(kVerifyError) + "certificate has expired"}, "TLS handshake failed", false, 1},
    {"UntrustedServerHostCheckOff", "server-untrusted", true, {"valid"}, "sslVerifyHost=0\n", kFreshList, "", {}, 1,
     1045, {"self-signed certificate in certificate chain"}, "TLS handshake failed", false, 1},
    {"SslVerifyNoIsNotOff", "server-otherhost", true, {"valid"}, "sslVerify=no\n", kFreshList, "", {}, 1, 1045,
     {std::string(kVerifyError) + "IP address mismatch"}, "TLS handshake failed", false, 1},

    // The client certificate: from CertificateFile, or chosen in the store.
    {"CertificateFile", "server-ok", true, {}, "CertificateFile=@PKI@/client.pem\nCACertificateFile=@PKI@/trust.pem\n",
     kFreshList, "", {}, 1, 0, {"CertificateFile=" + std::string("/")}, "client 2.5.4.3=Dr Valid", true, 0},
    {"StoreTakesTheValidOfTwo", "server-ok", true, {"expired", "valid"}, "", kFreshList, "", {}, 1, 0,
     {"Certificate is expired.", "Found certificate for provider ID 052181000 and office ID 5957"},
     "client 2.5.4.3=Dr Valid", true, 1},
    {"StoreVerifyOffTakesTheFirst", "server-ok", true, {"expired", "valid"}, kOff, kFreshList, "", {}, 1, 1045, {},
     "client certificate refused: certificate has expired", false, 0},
    {"StoreLegacyPkcs12", "server-ok", true, {"legacy"}, "", kFreshList, "", {}, 1, 0, {}, "client 2.5.4.3=Dr Valid",
     true, 1},
    {"StoreWithoutKey", "server-ok", true, {"nokey"}, "", kFreshList, "", {}, 1, 1013,
     {"TAVRIN could not extract the certificate/key pair from the Windows certificate store because the key is marked "
      "as non-exportable."},
     "", false, 0},
    {"StoreWithoutMatch", "server-ok", true, {"other"}, "", kFreshList, "", {}, 1, 1013,
     {"Could not find valid certificate for provider ID 052181000 and office ID 5957"}, "", false, 0},
    {"StoreWithoutMatchVerifyOff", "server-ok", false, {"other"}, kOff, kFreshList, "", {}, 1, 0,
     {"Could not find valid certificate for provider ID 052181000 and office ID 5957"}, "client without certificate",
     true, 0},
    {"StoreTestEnvironment", "server-testhier", true, {"test"}, "CrlDistributionPoint=\n", {}, "", {}, 1, 0,
     {"Certificate environment: Test", "CTavrin::loadCaCertsFromCertStore(CanDentAssocTestCA)",
      "CRL distribution and alternate distribution points are disabled, will not use CRL"},
     "client 2.5.4.3=Dr Test", true, 0},
    // The test and production roots share their common name: each office trusts its own hierarchy
    // only, also when no revocation list is in force to tell them apart.
    {"TestServerForProductionOffice", "server-testhier", true, {"valid"}, "CrlDistributionPoint=\nCrlAltDistributionPoint=\n",
     {}, "", {}, 1, 1045,
     {"ROOT certificate /O=TAVRIN Test PKI/CN=CanDentAssocROOTCA is not an authority of the office certificate's "
      "hierarchy, not added",
      "SSL verify error or warning with certificate at depth 1: unable to get local issuer certificate",
      "  Certificate issuer: /O=TAVRIN Test PKI/CN=CanDentAssocROOTCA"},
     "TLS handshake failed", false, 0},
    {"ProductionServerForTestOffice", "server-ok", true, {"test"}, "CrlDistributionPoint=\n", {}, "", {}, 1, 1045,
     {"ROOT certificate /O=TAVRIN Production PKI/CN=CanDentAssocROOTCA is not an authority of the office "
      "certificate's hierarchy, not added",
      "SSL verify error or warning with certificate at depth 1: unable to get local issuer certificate"},
     "TLS handshake failed", false, 0},

    // The revocation list: the client's own certificate, refresh and age rules, failing addresses.
    {"OwnCertificateRevoked", "server-ok", true, {"revoked"}, "", {{"/prod.crl", "revoked-client"}}, "", {}, 1, 1001,
     {"CRL serial number: ", "CRL Revocation date: ", "Found certificate in CRL, submission will not be attempted"}, "",
     false, 1},
    {"FreshListDownloadedOnce", "server-ok", true, {"valid"}, "", kFreshList, "", {}, 2, 0, {}, "", true, 1},
    {"ListDueForRefresh", "server-ok", true, {"valid"}, "", {{"/prod.crl", "due-sha256"}}, "", {}, 2, 0, {}, "", true, 2},
    {"ListWithoutPublishTime", "server-ok", true, {"valid"}, "", {{"/prod.crl", "nopublish-sha256"}}, "", {}, 2, 0,
     {"Unable to extract next publish time from CRL"}, "", true, 1},
    {"ListOfTheOtherHash", "server-ok", true, {"valid"}, "", {{"/prod.crl", "fresh-sha1"}}, "", {}, 2, 0,
     {"Signature hash algorithm of CRL does not match certificate"}, "", true, 2},
    {"OldCachedListWithoutAgeRule", "server-ok", true, {"valid"}, "", kFreshList, "fresh-sha256",
     {{"CrlRefreshDelay", "0"}}, 2, 0, {}, "", true, 0},
    {"OldCachedListWithAgeRule", "server-ok", true, {"valid"}, "", kFreshList, "fresh-sha256",
     {{"CrlRefreshDelay", "86400"}}, 2, 0, {}, "", true, 1},
    {"ErrorPageAtPrimary", "server-ok", true, {"valid"}, "", {{"/alt/prod.crl", "fresh-sha256"}}, "", {}, 1, 0,
     {"Could not parse downloaded CRL file ", "Getting CRL from distribution point http://127.0.0.1:"}, "", true, 2},
    // An older genuine list served in place of the cached newer one: refused, so the server the newer
    // list revoked stays refused (the alternate address serves nothing).
    {"OlderListKeepsTheServerRevoked", "server-revoked", true, {"valid"}, "", kFreshList, "revoked-server", {}, 1, 1045,
     {"/prod.crl is older than the cached list, it is not used: its CRL number ",
      std::string(kVerifyError) + "certificate revoked"},
     "TLS handshake failed", false, 2, {{"/prod.crl", "revoked-server"}}},
    {"NewerListReplacesTheCachedOne", "server-revoked", true, {"valid"}, "", {{"/prod.crl", "revoked-server"}},
     "fresh-sha256", {}, 1, 1045, {std::string(kVerifyError) + "certificate revoked"}, "TLS handshake failed", false, 1,
     {{"/prod.crl", "revoked-server"}}},
    {"ErrorPagesKeepTheCachedList", "server-ok", true, {"valid"}, "", {}, "fresh-sha256", {}, 1, 0,
     {"Could not parse downloaded CRL file "}, "", true, 2, {{"/prod.crl", "fresh-sha256"}}},
    {"ExpiredListNotReplaced", "server-ok", true, {"valid"}, "", {}, "expired-sha256", {}, 1, 1045,
     {"is out of date and no new list could be downloaded", std::string(kVerifyError) + "CRL has expired"},
     "TLS handshake failed", false, 2},
    {"DistributionPointWithoutFileName", "server-ok", true, {"valid"}, "CrlDistributionPoint=@CRL@/\nCrlAltDistributionPoint=\n",
     {}, "", {}, 1, 1001, {"names no file to cache the list in, it is not used"}, "", false, 0},

    // Lists their issuer did not sign are refused; the address never names a file of its own choice.
    {"ForgedListKeepsTheCachedList", "server-ok", true, {"valid"}, "", {{"/prod.crl", "forged-valid-client"}},
     "fresh-sha256", {}, 1, 0,
     {"CRL from " + std::string("http://127.0.0.1:"), "/prod.crl is not signed by its issuer, it is not used: "
      "its signature does not verify with the key of /CN=CanDentAssocCA/O=TAVRIN Production PKI"},
     "client 2.5.4.3=Dr Valid", true, 2, {{"/prod.crl", "fresh-sha256"}}},
    {"ForgedListWithoutCache", "server-ok", true, {"valid"}, "", {{"/prod.crl", "forged-valid-client"}}, "", {}, 1, 0,
     {"is not signed by its issuer, it is not used",
      "No CRL could be obtained, revocation of the server certificate is not checked for this attempt"},
     "client 2.5.4.3=Dr Valid", true, 2},
    {"ForgedListPlantedInTheCache", "server-ok", true, {"valid"}, "", {}, "forged-valid-client", {}, 1, 0,
     {"is not signed by its issuer, it is not used: its signature does not verify",
      "No CRL could be obtained, revocation of the server certificate is not checked for this attempt"},
     "client 2.5.4.3=Dr Valid", true, 2},
    {"DistributionPointNamedTavrinIni", "server-ok", true, {"valid"},
     "CrlDistributionPoint=@CRL@/tavrin.ini\nCrlAltDistributionPoint=\n", {{"/tavrin.ini", "fresh-sha256"}}, "", {}, 1,
     0, {"Successfully retrieved CRL file "}, "client 2.5.4.3=Dr Valid", true, 1, {{"/tavrin.ini", "fresh-sha256"}}},
    // No list at all: said, and refused where the destination requires the check.
    {"NoListAtAll", "server-ok", true, {"valid"}, "", {}, "", {}, 1, 0,
     {"No CRL could be obtained, revocation of the server certificate is not checked for this attempt"},
     "client 2.5.4.3=Dr Valid", true, 2},
    {"NoListAtAllRequired", "server-ok", true, {"valid"}, "RequireRevocationCheck=1\n", {}, "", {}, 1, 1001,
     {"No CRL could be obtained and RequireRevocationCheck=1, submission will not be attempted"}, "", false, 2},
    {"ListInForceRequired", "server-ok", true, {"valid"}, "RequireRevocationCheck=1\n", kFreshList, "", {}, 1, 0,
     {"Successfully retrieved CRL file "}, "client 2.5.4.3=Dr Valid", true, 1, {{"/prod.crl", "fresh-sha256"}}},
    {"DisabledPointsRequired", "server-ok", true, {"valid"},
     "CrlDistributionPoint=\nCrlAltDistributionPoint=\nRequireRevocationCheck=1\n", kFreshList, "", {}, 1, 1001,
     {"CRL distribution and alternate distribution points are disabled, will not use CRL",
      "Revocation of the server certificate cannot be checked and RequireRevocationCheck=1, submission will not be "
      "attempted"},
     "", false, 0},
    {"CaFileRequired", "server-ok", true, {},
     "CertificateFile=@PKI@/client.pem\nCACertificateFile=@PKI@/trust.pem\nRequireRevocationCheck=1\n", kFreshList, "",
     {}, 1, 1001,
     {"Revocation of the server certificate cannot be checked with CACertificateFile and RequireRevocationCheck=1, "
      "submission will not be attempted"},
     "", false, 0},

    // The store matches whole numbers: office 5957 never takes the certificate of office 59570.
    {"StoreOfficeIsAWholeNumber", "server-ok", true, {"longer", "valid"}, "", kFreshList, "", {}, 1, 0,
     {"Found certificate for provider ID 052181000 and office ID 5957"}, "client 2.5.4.3=Dr Valid", true, 1},
    {"StoreOfficePrefixIsNoMatch", "server-ok", true, {"longer"}, "", kFreshList, "", {}, 1, 1013,
     {"Could not find valid certificate for provider ID 052181000 and office ID 5957"}, "", false, 0},
};

class DriverTlsTest : public ::testing::TestWithParam<TlsCase> {};

TEST_P(DriverTlsTest, Case) {
  const TlsCase& c = GetParam();
  ASSERT_TRUE(pki().ready);
  for (const char* old : {"/prod.crl", "/alt/prod.crl", "/test.crl"}) ::unlink((pki().crlDir.path() + old).c_str());
  for (const auto& served : c.served) pki().serve(served.first, served.second);
  const int downloadsBefore = pki().downloads();

  std::vector<std::string> peerArgs = {testsupport::binPath("insurer-sim"), "--port", "0", "--tls-cert",
                                       pki().file(std::string(c.serverCert) + ".pem"), "--tls-key",
                                       pki().file(std::string(c.serverCert) + ".key")};
  if (c.requireClientCertificate) {
    peerArgs.push_back("--client-ca");
    peerArgs.push_back(pki().file("trust.pem"));
  }
  TempDir peerDir;
  SpawnedServer peer(peerArgs, peerDir.file("peer.err"));
  ASSERT_TRUE(peer.started()) << peer.firstLine() << readFile(peerDir.file("peer.err"));

  DriverRun run;
  makeStore(run, c.personal);
  if (!c.cachedCrl.empty()) {
    const std::string cached = cachePath(run, pki().crlBase() + "/prod.crl");
    ::mkdir((run.root() + "/crl").c_str(), 0700);
    copyFile(pki().file("crl/" + c.cachedCrl + ".crl"), cached);
    struct timeval old[2] = {{time(nullptr) - 2 * 86400, 0}, {time(nullptr) - 2 * 86400, 0}};
    ::utimes(cached.c_str(), old);
  }

  std::string settings = "endPoint=https://127.0.0.1:" + std::to_string(peer.port()) +
                         "/NVB1/PEXAService\nCertificateKeyPassword=transfer-pw\n" + expand(c.settings);
  for (std::string::size_type at = settings.find("@CRL@"); at != std::string::npos; at = settings.find("@CRL@")) {
    settings.replace(at, 5, pki().crlBase());
  }
  run.makeDestination("D");
  run.configure(c.main, {{"D", settings}});
  const std::string configuration = readFile(run.root() + "/tavrin.ini");
  const std::string claim = e2e::claimOfToday();
  const char* extensions[] = {"E", "F"};
  for (int i = 0; i < c.transactions; ++i) run.put("D", std::string("input.") + extensions[i], claim);
  run.start();
  for (int i = 0; i < c.transactions; ++i) {
    ASSERT_TRUE(run.waitForFile("D", std::string("output.") + extensions[i])) << run.brief();
  }
  run.stop();

  for (int i = 0; i < c.transactions; ++i) {
    const std::string record = run.read("D", std::string("output.") + extensions[i]);
    EXPECT_EQ(record.substr(0, record.find(',', record.find(',') + 1) + 1), "100427," + std::to_string(c.result) + ",")
        << run.brief();
  }
  const std::string log = run.log();
  for (const std::string& part : c.logParts) EXPECT_TRUE(contains(log, part)) << part << "\n" << run.brief();
  const std::string peerOutput = peer.stopAndCollectOutput();
  if (!c.peerPart.empty()) {
    EXPECT_TRUE(contains(peerOutput, c.peerPart)) << peerOutput;
  }
  EXPECT_EQ(contains(peerOutput, "Format="), c.requestReached) << peerOutput;
  if (c.downloads >= 0) {
    EXPECT_EQ(pki().downloads() - downloadsBefore, c.downloads) << pki().crlPeer->output();
  }
  for (const auto& cached : c.cachedAfter) {
    EXPECT_EQ(readFile(cachePath(run, pki().crlBase() + cached.first)), readFile(pki().file("crl/" + cached.second + ".crl")))
        << cached.first;
  }
  // No distribution point names a file of the driver's own: the configuration stays, and the old
  // cache name in the root directory is not used.
  EXPECT_EQ(readFile(run.root() + "/tavrin.ini"), configuration);
  EXPECT_NE(::access((run.root() + "/prod.crl").c_str(), F_OK), 0);
}

INSTANTIATE_TEST_SUITE_P(Tls, DriverTlsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TlsCase>& info) { return std::string(info.param.name); });

// Two distribution points whose paths end in the same file name keep two caches: each destination
// gets the list of its own address.
TEST(DriverTlsCrlCache, SameFileNameTwoCaches) {
  ASSERT_TRUE(pki().ready);
  pki().serve("/a/prod.crl", "fresh-sha256");
  pki().serve("/b/prod.crl", "nopublish-sha256");
  const int downloadsBefore = pki().downloads();
  TempDir peerDir;
  SpawnedServer peer(mutualTlsSimulator(), peerDir.file("peer.err"));
  ASSERT_TRUE(peer.started());

  DriverRun run;
  makeStore(run, {"valid"});
  std::vector<std::pair<std::string, std::string>> destinations;
  for (const char* d : {"D", "E"}) {
    run.makeDestination(d);
    destinations.emplace_back(d, "endPoint=https://127.0.0.1:" + std::to_string(peer.port()) +
                                     "/NVB1/PEXAService\nCertificateKeyPassword=transfer-pw\nCrlAltDistributionPoint=\n"
                                     "CrlDistributionPoint=" + pki().crlBase() + (d[0] == 'D' ? "/a" : "/b") +
                                     "/prod.crl\n");
    run.put(d, "input.E", e2e::claimOfToday());
  }
  run.configure({}, destinations);
  run.start();
  for (const char* d : {"D", "E"}) ASSERT_TRUE(run.waitForFile(d, "output.E")) << run.brief();
  run.stop();
  for (const char* d : {"D", "E"}) EXPECT_EQ(run.read(d, "output.E").substr(0, 9), "100427,0,") << d << run.brief();
  EXPECT_EQ(pki().downloads() - downloadsBefore, 2);
  EXPECT_EQ(readFile(cachePath(run, pki().crlBase() + "/a/prod.crl")), readFile(pki().file("crl/fresh-sha256.crl")));
  EXPECT_EQ(readFile(cachePath(run, pki().crlBase() + "/b/prod.crl")), readFile(pki().file("crl/nopublish-sha256.crl")));
  peer.stopAndCollectOutput();
}

// The client certificate file is parsed once and kept while it is the same file: a file replaced
// between two claims is read again and the second claim authenticates with the new certificate;
// one that others could have changed is refused on the next claim as a fresh file would be, also
// when only its mode changed (same inode, size and modification time).
TEST(DriverTlsCredentials, CertificateFileChangedBetweenClaims) {
  ASSERT_TRUE(pki().ready);
  TempDir keys;
  // The test office's certificate with the same key, as a CertificateFile.
  ASSERT_EQ(testsupport::runProcess("/usr/bin/openssl",
                                    {"pkcs12", "-in", pki().file("p12/test.p12"), "-passin", "pass:transfer-pw",
                                     "-nodes", "-out", keys.file("test.pem")},
                                    keys.path())
                .exitStatus,
            0);
  const struct {
    const char* name;
    const char* replacement;  // of pki/ or keys/; nullptr: the file stays, its mode changes
    unsigned mode;
    int result;
    const char* peerPart;  // the simulator names the second claim's client so
    const char* logPart;
  } cases[] = {
      {"ReplacedByAnotherCertificate", "test.pem", 0600, 0, "client 2.5.4.3=Dr Test", nullptr},
      {"ReplacedByAFileOthersCanRead", "client.pem", 0604, 1001, nullptr, " is readable by others; it is not trusted"},
      {"MadeWritableByOthersInPlace", nullptr, 0602, 1001, nullptr, " is writable by others; it is not trusted"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    TempDir peerDir;
    SpawnedServer peer(mutualTlsSimulator(), peerDir.file("peer.err"));
    ASSERT_TRUE(peer.started());
    DriverRun run;
    const std::string certificateFile = run.root() + "/client.pem";
    copyFile(pki().file("client.pem"), certificateFile);
    ::chmod(certificateFile.c_str(), 0600);
    run.makeDestination("D");
    run.configure({}, {{"D", "endPoint=https://127.0.0.1:" + std::to_string(peer.port()) +
                                  "/NVB1/PEXAService\nCertificateFile=" + certificateFile +
                                  "\nCACertificateFile=" + pki().file("trust.pem") + "\nMaxRetries=0\n"}});
    run.put("D", "input.E", e2e::claimOfToday());
    run.start();
    ASSERT_TRUE(run.waitForFile("D", "output.E")) << run.brief();

    if (row.replacement != nullptr) {
      const std::string from = std::string(row.replacement) == "test.pem" ? keys.file("test.pem") : pki().file("client.pem");
      copyFile(from, certificateFile + ".new");
      ::chmod((certificateFile + ".new").c_str(), row.mode);
      ASSERT_EQ(std::rename((certificateFile + ".new").c_str(), certificateFile.c_str()), 0);
    } else {
      ::chmod(certificateFile.c_str(), row.mode);
    }
    run.put("D", "input.F", e2e::claimOfToday());
    ASSERT_TRUE(run.waitForFile("D", "output.F")) << run.brief();
    run.stop();

    EXPECT_EQ(run.read("D", "output.E").substr(0, 9), "100427,0,") << run.brief();
    EXPECT_EQ(run.read("D", "output.F").substr(0, 7 + std::to_string(row.result).size() + 1),
              "100427," + std::to_string(row.result) + ",")
        << run.brief();
    const std::string peerOutput = peer.stopAndCollectOutput();
    const std::string::size_type first = peerOutput.find("client 2.5.4.3=Dr Valid");
    EXPECT_NE(first, std::string::npos) << peerOutput;
    if (row.peerPart != nullptr) {
      EXPECT_NE(peerOutput.find(row.peerPart, first), std::string::npos) << peerOutput;
    } else {
      // Refused before anything was sent: the simulator saw the first claim only.
      EXPECT_EQ(peerOutput.find("Format=", peerOutput.find("Format=") + 1), std::string::npos) << peerOutput;
    }
    if (row.logPart != nullptr) {
      EXPECT_TRUE(contains(run.log(), "CertificateFile " + certificateFile + row.logPart)) << run.brief();
    }
  }
}

}  // namespace

namespace {

// A client that connects and then says nothing holds one of the simulator's workers, never the
// others: the driver's transaction is answered while the idle connection is still open.
TEST(InsurerSimTls, IdleClientDoesNotBlockOthers) {
  ASSERT_TRUE(pki().ready);
  TempDir peerDir;
  SpawnedServer peer(mutualTlsSimulator(), peerDir.file("peer.err"));
  ASSERT_TRUE(peer.started());
  const int idle = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(peer.port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(idle, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  DriverRun run;
  run.makeDestination("D");
  run.configure({}, {{"D", "endPoint=https://127.0.0.1:" + std::to_string(peer.port()) +
                                "/NVB1/PEXAService\nCertificateFile=" + pki().file("client.pem") +
                                "\nCACertificateFile=" + pki().file("trust.pem") + "\n"}});
  run.put("D", "input.E", e2e::claimOfToday());
  run.start();
  // Well within the 30 s the idle connection may hold its worker.
  ASSERT_TRUE(run.waitForFile("D", "output.E", 20000)) << run.brief();
  run.stop();
  EXPECT_EQ(run.read("D", "output.E").substr(0, 9), "100427,0,") << run.brief();
  ::close(idle);
}

}  // namespace
