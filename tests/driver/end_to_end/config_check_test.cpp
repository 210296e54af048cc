// tavrin -t: a sound configuration passes, each broken one is named on its own line, and --connect
// shakes hands with the insurer simulator over TLS. Certificates made at test time.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "end_to_end/driver_fixture.h"

namespace {

using e2e::contains;
using testsupport::ProcessResult;
using testsupport::readFile;
using testsupport::SpawnedServer;
using testsupport::TempDir;
using testsupport::writeFile;

const char* const kProvider = e2e::kClaimProvider;
const char* const kOffice = e2e::kClaimOffice;

struct Fixture {
  TempDir dir;
  bool ready = false;
  Fixture() {
    ready = e2e::makePki(dir.file("pki"), "http://127.0.0.1:9");
    if (!ready) return;
    // The 30-day certificates have exactly 30 days left in the second they were issued; the
    // "expiring within 30 days" case needs that second to be over.
    const std::time_t issued = std::time(nullptr);
    while (std::time(nullptr) == issued) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string client = readFile(pki("client.pem"));
    const std::string clientKey = client.substr(client.find("-----BEGIN PRIVATE KEY"));
    // Certificate files with their key, as CertificateFile takes them (keys: mode 0600).
    secret("expired.pem", readFile(pki("server-expired.pem")) + readFile(pki("server-expired.key")));
    secret("notyet.pem", readFile(pki("server-notyet.pem")) + readFile(pki("server-notyet.key")));
    secret("otherkey.pem", readFile(pki("server-ok.pem")) + clientKey);
    const ProcessResult encrypted = testsupport::runProcess(
        "/usr/bin/openssl", {"pkey", "-in", pki("client.pem"), "-aes256", "-passout", "pass:right"}, dir.path());
    secret("locked.pem", client.substr(0, client.find("-----BEGIN PRIVATE KEY")) + encrypted.out);
    writeFile(dir.file("unsafe.pem"), readFile(pki("trust.pem")));
    chmod(dir.file("unsafe.pem").c_str(), 0666);
    mkdir(dir.file("store").c_str(), 0755);
    mkdir(dir.file("store/MY").c_str(), 0755);
    writeFile(dir.file("store/MY/valid.p12"), readFile(pki("p12/valid.p12")));
    chmod(dir.file("store/MY/valid.p12").c_str(), 0600);
    for (const char* sub : {"store/ROOT", "store/CA", "lists", "D1"}) mkdir(dir.file(sub).c_str(), 0755);
    writeFile(dir.file("store/ROOT/root.pem"), readFile(pki("root.pem")));
    writeFile(dir.file("store/CA/ca.pem"), readFile(pki("ca.pem")));
    writeFile(dir.file("lists/prod.crl"), readFile(pki("crl/fresh-sha256.crl")));
  }
  std::string pki(const std::string& name) const { return dir.file("pki/" + name); }
  void secret(const std::string& name, const std::string& content) const {
    writeFile(dir.file(name), content);
    chmod(dir.file(name).c_str(), 0600);
  }
  // A configuration with destination D1 (or `destination`) holding `lines`.
  std::string configure(const std::string& main, const std::string& lines,
                        const std::string& destination = "D1") const {
    const std::string path = dir.file("check.ini");
    writeFile(path, "[Main]\nRootDir=" + dir.path() + "\nCertificateStore=" + dir.file("store") + "\n" + main +
                        "[Destination " + destination + "]\n" + lines);
    return path;
  }
  ProcessResult check(const std::string& config, std::vector<std::string> extra = {}) const {
    std::vector<std::string> args{"-t", "-c", config};
    args.insert(args.end(), extra.begin(), extra.end());
    return testsupport::runProcess(testsupport::binPath("tavrin"), args, dir.path());
  }
};

Fixture& fixture() {
  static Fixture shared;
  return shared;
}

TEST(ConfigurationCheck, SoundAndBrokenConfigurations) {
  Fixture& f = fixture();
  ASSERT_TRUE(f.ready);
  const std::string trusted = "CACertificateFile=" + f.pki("trust.pem") + "\n";
  const std::string endpoint = "endPoint=https://127.0.0.1:9/x\n";
  writeFile(f.dir.file("garbage.db"), std::string(4096, 'x'));
  const struct {
    const char* label;
    std::string main;
    std::string lines;
    std::string destination;
    std::vector<std::string> extra;
    int exitStatus;
    std::string finding;  // a line of the output holds it
  } cases[] = {
      {"sound, its certificate expiring within 30 days",
       "",
       endpoint + "CertificateFile=" + f.pki("client.pem") + "\n" + trusted,
       "D1",
       {},
       0,
       "warning: [Destination D1] CertificateFile: " + f.pki("client.pem") + ": /CN=Dr Valid/O=Dental Office/"},
      {"sound: the chain",
       "",
       endpoint + "CertificateFile=" + f.pki("client.pem") + "\n" + trusted,
       "D1",
       {},
       0,
       "ok: [Destination D1] CertificateFile: the chain verifies against " + f.pki("trust.pem")},
      {"missing directory",
       "",
       endpoint,
       "D9",
       {},
       1,
       "error: [Destination D9] RootDir: the directory " + f.dir.file("D9") + " does not exist"},
      {"expired certificate",
       "",
       endpoint + "CertificateFile=" + f.dir.file("expired.pem") + "\n" + trusted,
       "D1",
       {},
       1,
       "error: [Destination D1] CertificateFile: " + f.dir.file("expired.pem") +
           ": /CN=server-expired/O=Insurer expired on 2021-01-01 00:00:00 UTC"},
      {"not yet valid",
       "",
       endpoint + "CertificateFile=" + f.dir.file("notyet.pem") + "\n" + trusted,
       "D1",
       {},
       1,
       "error: [Destination D1] CertificateFile: " + f.dir.file("notyet.pem") +
           ": /CN=server-notyet/O=Insurer is not valid before 2099-01-01 00:00:00 UTC"},
      {"key of another certificate",
       "",
       endpoint + "CertificateFile=" + f.dir.file("otherkey.pem") + "\n",
       "D1",
       {},
       1,
       "error: [Destination D1] CertificateFile: the key in " + f.dir.file("otherkey.pem") +
           " is not the key of its certificate"},
      {"wrong password",
       "",
       endpoint + "CertificateFile=" + f.dir.file("locked.pem") + "\nCertificateKeyPassword=wrong\n",
       "D1",
       {},
       1,
       "error: [Destination D1] CertificateKeyPassword: the key password does not open the key of " +
           f.dir.file("locked.pem")},
      {"right password",
       "",
       endpoint + "CertificateFile=" + f.dir.file("locked.pem") + "\nCertificateKeyPassword=right\n",
       "D1",
       {},
       0,
       "ok: [Destination D1] CertificateFile: the key matches the certificate"},
      {"unsafe trust file",
       "",
       endpoint + "CACertificateFile=" + f.dir.file("unsafe.pem") + "\n",
       "D1",
       {},
       1,
       "error: [Destination D1] CACertificateFile: " + f.dir.file("unsafe.pem") + " is writable by"},
      {"colliding names",
       "InputFilename=output\n",
       endpoint,
       "D1",
       {},
       1,
       "error: [Main] InputFilename/OutputFilename: "},
      {"a malformed endpoint",
       "",
       "endPoint=https:/x\n",
       "D1",
       {},
       1,
       "error: [Destination D1] endPoint: https:/x is not a well-formed URL"},
      {"the store's certificate",
       "",
       endpoint + "CertificateKeyPassword=transfer-pw\n",
       "D1",
       {"--provider", kProvider, "--office", kOffice},
       0,
       std::string("ok: [Destination D1] CertificateStore: a certificate for provider ") + kProvider},
      {"a journal that does not open is set aside at start",
       "JournalFile=" + f.dir.file("garbage.db") + "\n",
       endpoint + "CertificateFile=" + f.pki("client.pem") + "\n" + trusted,
       "D1",
       {},
       0,
       "warning: [Main] JournalFile: " + f.dir.file("garbage.db") + " does not open: "},
      {"a journal yet to be made",
       "JournalFile=new.db\n",
       endpoint + "CertificateFile=" + f.pki("client.pem") + "\n" + trusted,
       "D1",
       {},
       0,
       "ok: [Main] JournalFile: " + f.dir.file("new.db") + " will be created at start"},
      {"no store certificate for that office",
       "",
       endpoint + "CertificateKeyPassword=transfer-pw\n",
       "D1",
       {"--provider", kProvider, "--office", "1234"},
       1,
       std::string("error: [Destination D1] CertificateStore: no usable certificate for provider ") + kProvider},
  };
  for (const auto& c : cases) {
    const ProcessResult r = f.check(f.configure(c.main, c.lines, c.destination), c.extra);
    ASSERT_TRUE(r.exited) << c.label;
    EXPECT_EQ(c.exitStatus, r.exitStatus) << c.label << "\n" << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "\n" + c.finding) || r.out.rfind(c.finding, 0) == 0) << c.label << "\n" << r.out;
    EXPECT_TRUE(contains(r.out, c.exitStatus == 0 ? "; the driver would run\n" : "; the driver would not run\n"))
        << c.label << "\n"
        << r.out;
  }
}

// --connect: a handshake (no request) with the simulator over TLS, its certificate verified for the
// endpoint's host; a certificate for another host is reported.
TEST(ConfigurationCheck, ConnectShakesHandsWithTheEndpoint) {
  Fixture& f = fixture();
  ASSERT_TRUE(f.ready);
  for (const char* server : {"server-ok", "server-otherhost"}) {
    SCOPED_TRACE(server);
    SpawnedServer peer({testsupport::binPath("insurer-sim"), "--port", "0", "--tls-cert",
                        f.pki(std::string(server) + ".pem"), "--tls-key", f.pki(std::string(server) + ".key")});
    ASSERT_TRUE(peer.started()) << peer.firstLine();
    const std::string address = "127.0.0.1:" + std::to_string(peer.port());
    const ProcessResult r =
        f.check(f.configure("", "endPoint=https://" + address + "/x\nCertificateFile=" + f.pki("client.pem") +
                                    "\nCACertificateFile=" + f.pki("trust.pem") + "\n"),
                {"--connect"});
    const bool ok = std::string(server) == "server-ok";
    EXPECT_EQ(ok ? 0 : 1, r.exitStatus) << r.out;
    EXPECT_TRUE(contains(r.out, ok ? "ok: [Destination D1] endPoint: TLS handshake with " + address
                                   : "error: [Destination D1] endPoint: TLS handshake with " + address + " failed: "))
        << r.out;
    const std::string seen = peer.stopAndCollectOutput();
    if (ok) {
      EXPECT_TRUE(contains(seen, "request not understood (SOAP error -1)")) << "no request is sent: " << seen;
    }
  }
}

// --connect with the client certificate from the store: the store's authorities verify the server,
// and each revocation list the claim would need is fetched and checked against its issuer.
TEST(ConfigurationCheck, ConnectFetchesTheRevocationLists) {
  Fixture& f = fixture();
  ASSERT_TRUE(f.ready);
  SpawnedServer lists({"python3", CRL_PEER_SCRIPT, "--dir", f.dir.file("lists")});
  ASSERT_TRUE(lists.started()) << lists.firstLine();
  SpawnedServer peer({testsupport::binPath("insurer-sim"), "--port", "0", "--tls-cert", f.pki("server-ok.pem"),
                      "--tls-key", f.pki("server-ok.key")});
  ASSERT_TRUE(peer.started()) << peer.firstLine();
  e2e::RefusingPort refusing;
  const std::string primary = "http://127.0.0.1:" + std::to_string(lists.port()) + "/prod.crl";
  const std::string alternate = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/prod.crl";
  const ProcessResult r =
      f.check(f.configure("", "endPoint=https://127.0.0.1:" + std::to_string(peer.port()) +
                                  "/x\nCertificateKeyPassword=transfer-pw\nCrlDistributionPoint=" + primary +
                                  "\nCrlAltDistributionPoint=" + alternate + "\n"),
              {"--provider", kProvider, "--office", kOffice, "--connect"});
  EXPECT_EQ(0, r.exitStatus) << r.out << r.err;
  for (const std::string& line :
       {"ok: [Destination D1] endPoint: TLS handshake with 127.0.0.1:" + std::to_string(peer.port()),
        "ok: [Destination D1] CrlDistributionPoint: revocation list " + primary + " fetched (",
        "warning: [Destination D1] CrlAltDistributionPoint: revocation list " + alternate +
            ": nothing usable fetched"}) {
    EXPECT_TRUE(contains(r.out, "\n" + line)) << line << "\n" << r.out;
  }
  EXPECT_TRUE(contains(lists.output(), "GET /prod.crl 200")) << lists.output();
}

}  // namespace
