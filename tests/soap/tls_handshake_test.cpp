// The handshake of the configuration check: made with the client's own TLS context, verification
// and connection code against real TLS peers on loopback (openssl s_server, and a peer that never
// answers), with certificates made at test time (tests/fixtures/make-pki.sh).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "certs/credential_cache.h"
#include "soap/pexa_client.h"
#include "soap/tls_setup.h"
#include "support/process_runner.h"
#include "support/spawned_server.h"

namespace {

using testsupport::SpawnedServer;

struct Pki {
  testsupport::TempDir dir;
  bool ready = false;
  Pki() {
    const testsupport::ProcessResult made = testsupport::runProcess(
        "/bin/bash", {MAKE_PKI_SCRIPT, dir.file("pki"), "http://127.0.0.1:9", "052181000", "5957"}, dir.path());
    ready = made.exited && made.exitStatus == 0;
    if (!ready) std::fprintf(stderr, "make-pki.sh failed:\n%s\n", made.err.c_str());
  }
  std::string file(const std::string& name) const { return dir.file("pki/" + name); }
};

Pki& pki() {
  static Pki shared;
  return shared;
}

// openssl s_server with the certificate (without its chain) and key of pki/<server>.{pem,key}; it
// announces "ACCEPT 127.0.0.1:PORT" first. In -www mode it leaves its standard input alone (at its
// end it would close every connection).
std::vector<std::string> tlsServer(const std::string& server, const std::vector<std::string>& more = {}) {
  std::vector<std::string> argv{"openssl", "s_server", "-www", "-accept", "127.0.0.1:0", "-no_dhe",
                                "-cert", pki().file(server + ".pem"), "-key", pki().file(server + ".key")};
  argv.insert(argv.end(), more.begin(), more.end());
  return argv;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(TlsHandshakeCheck, VerifiesAsTheClientDoes) {
  ASSERT_TRUE(pki().ready);
  // As in the programs: OpenSSL writes its alerts with write(), and a peer may be gone by then.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> requireClient = {"-Verify", "1", "-verify_return_error", "-CAfile",
                                                  pki().file("trust.pem"), "-tls1_2"};
  const std::vector<std::string> silentPeer = {"python3", SLOW_TLS_PEER_SCRIPT, "--mode", "silent"};
  const struct {
    const char* name;
    std::vector<std::string> peer;
    std::function<void(TlsClientSettings&, certs::TlsMaterial&)> configure;
    bool ok;
    std::string part;  // of the server's subject when ok, else of the failure
  } cases[] = {
      {"trusted server", tlsServer("server-ok"), [](TlsClientSettings&, certs::TlsMaterial&) {}, true,
       "/CN=server-ok/O=Insurer"},
      {"authorities given as material, no CA file", tlsServer("server-ok"),
       [](TlsClientSettings& s, certs::TlsMaterial& m) {
         certs::CCredentialCache cache(platform::FileSystem::posix());
         std::shared_ptr<const certs::CertificateFileContent> file;
         ASSERT_EQ(cache.certificateFile(s.caFile, &file), 0);
         for (const certs::X509Ptr& x : file->certificates) m.authorities.push_back(certs::sharedRef(x.get()));
         s.caFile.clear();
       },
       true, "/CN=server-ok/O=Insurer"},
      {"wrong host name", tlsServer("server-otherhost"), [](TlsClientSettings&, certs::TlsMaterial&) {}, false,
       "IP address mismatch"},
      {"wrong host name, host check off", tlsServer("server-otherhost"),
       [](TlsClientSettings& s, certs::TlsMaterial&) { s.verifyHost = false; }, true, "/CN=server-otherhost/"},
      {"unknown authority", tlsServer("server-untrusted"), [](TlsClientSettings&, certs::TlsMaterial&) {}, false,
       "unable to get local issuer certificate"},
      {"unknown authority, sslVerify=0", tlsServer("server-untrusted"),
       [](TlsClientSettings& s, certs::TlsMaterial&) { s.verify = false; }, true, "/CN=server-untrusted/"},
      {"client certificate required and given", tlsServer("server-ok", requireClient),
       [](TlsClientSettings& s, certs::TlsMaterial&) { s.keyFile = pki().file("client.pem"); }, true,
       "/CN=server-ok/"},
      {"client certificate required, none given", tlsServer("server-ok", requireClient),
       [](TlsClientSettings&, certs::TlsMaterial&) {}, false, "alert"},
      {"peer that never answers TLS", silentPeer, [](TlsClientSettings&, certs::TlsMaterial&) {}, false,
       "TLS handshake not completed within 2 seconds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SpawnedServer peer(c.peer);
    ASSERT_TRUE(peer.started()) << peer.firstLine();
    CPexaClient client;
    client.setTimeouts(2, 2, 2);
    certs::CCredentialCache cache(platform::FileSystem::posix());
    TlsClientSettings settings;
    settings.caFile = pki().file("trust.pem");
    settings.endpoint = "https://127.0.0.1:" + std::to_string(peer.port()) + "/service";
    certs::TlsMaterial material;
    c.configure(settings, material);
    ASSERT_EQ(loadTlsFiles(client, settings, cache, &material), 0) << tlsFailureText(client);

    const auto start = std::chrono::steady_clock::now();
    const TlsHandshakeResult result = checkTlsHandshake(client, settings, material);
    // Connect, then the handshake within the receive time-out: far below this bound.
    EXPECT_LT(secondsSince(start), 2 + 2 * 2 + 10);
    EXPECT_TRUE(result.contextMade);
    EXPECT_EQ(result.ok, c.ok) << result.failure;
    if (c.ok) {
      EXPECT_NE(result.serverSubject.find(c.part), std::string::npos) << result.serverSubject;
      EXPECT_EQ(result.protocol.rfind("TLSv1.", 0), 0u) << result.protocol;
      EXPECT_TRUE(result.failure.empty()) << result.failure;
    } else {
      EXPECT_NE(result.failure.find(c.part), std::string::npos) << result.failure;
      EXPECT_TRUE(result.protocol.empty());
    }
    EXPECT_EQ(tlsContext(client), nullptr) << "the connection and its context are let go";
  }
}

// What no context can be made for is told before any connection; a port where nothing listens as
// the system's refusal.
TEST(TlsHandshakeCheck, NoContextOrNoConnection) {
  // A socket bound but not listening: a connection to its port is refused.
  const int bound = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(bound, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(bound, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(bound, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string closed = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/service";

  const struct {
    const char* name;
    std::string endpoint;
    bool contextMade;
    std::string part;  // of the failure
    int systemError;
  } cases[] = {
      {"no host to check the certificate for", "https:///service", false, "Cannot check the server's host name", 0},
      {"not an https endpoint", "http://127.0.0.1:1/service", false, "not an https endpoint", 0},
      {"nothing listens", closed, true, "Connection refused", ECONNREFUSED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CPexaClient client;
    client.setTimeouts(2, 2, 2);
    TlsClientSettings settings;
    settings.endpoint = c.endpoint;
    const TlsHandshakeResult result = checkTlsHandshake(client, settings, certs::TlsMaterial());
    EXPECT_EQ(result.contextMade, c.contextMade);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.failure.find(c.part), std::string::npos) << result.failure;
    EXPECT_EQ(result.systemError, c.systemError);
  }
  ::close(bound);
}

}  // namespace
