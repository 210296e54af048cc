// The TLS client context kept between attempts: made again only when what it is made of changes
// (files, settings, material), and never caching or resuming a session; the chain it sends after
// the client certificate is the one OpenSSL would build from the trusted authorities.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "certs/credential_cache.h"
#include "support/pki_maker.h"
#include "soap/pexa_client.h"
#include "soap/tls_setup.h"
#include "support/process_runner.h"

namespace {

// Builds a key file: the certificate's PEM followed by the unencrypted PEM private key.
std::string keyFileOf(const testpki::Certificate& certificate, const testpki::Key& key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  std::string pem = testpki::pemOf(certificate) + std::string(data, static_cast<std::size_t>(length));
  BIO_free(bio);
  return pem;
}

// Writes beside the target, sets the mode, then renames over the target, so the file is replaced
// in one step with its mode already set.
void install(const std::string& path, const std::string& content, unsigned mode) {
  testsupport::writeFile(path + ".new", content);
  ::chmod((path + ".new").c_str(), mode);
  ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
}

// Each step applies a change, runs one attempt and raises the expected build total when a rebuild
// is due. Six of the eight steps rebuild, so the count ends at 6. Rewriting the CA file with
// identical content is still expected to count as a change.
TEST(TlsContextKeeper, MadeAgainOnlyWhenItsInputsChange) {
  testsupport::TempDir dir;
  const testpki::Key key = testpki::newKey();
  const testpki::Certificate office = testpki::makeCertificate({{"CN", "Office"}}, key, 1);
  const testpki::Key otherKey = testpki::newKey();
  const testpki::Certificate otherOffice = testpki::makeCertificate({{"CN", "Office"}}, otherKey, 2);
  const testpki::Certificate authority = testpki::makeCertificate({{"CN", "Authority"}}, testpki::newKey(), 3);
  install(dir.file("client.pem"), keyFileOf(office, key), 0600);
  install(dir.file("ca.pem"), testpki::pemOf(authority), 0644);

  CPexaClient client;
  certs::CCredentialCache cache(platform::FileSystem::posix());
  CTlsContextKeeper keeper;
  TlsClientSettings settings;
  settings.keyFile = dir.file("client.pem");
  settings.caFile = dir.file("ca.pem");
  settings.endpoint = "https://127.0.0.1:1/service";
  // One attempt's set-up: the context it gets, still referenced after the reset (by the keeper).
  const auto attempt = [&](bool withRevocationList) -> ssl_ctx_st* {
    certs::TlsMaterial material;
    EXPECT_EQ(loadTlsFiles(client, settings, cache, &material), 0);
    material.crlCheck = withRevocationList;
    EXPECT_EQ(setupTlsClient(client, settings, material, keeper), 0);
    ssl_ctx_st* context = tlsContext(client);
    EXPECT_NE(context, nullptr);
    if (context != nullptr) {
      // Every context, rebuilt or kept, must have the session cache off and tickets disabled, so
      // no session can be resumed.
      EXPECT_EQ(SSL_CTX_get_session_cache_mode(context), SSL_SESS_CACHE_OFF);
      EXPECT_NE(SSL_CTX_get_options(context) & SSL_OP_NO_TICKET, 0u);
    }
    resetTls(client);
    return context;
  };

  const struct {
    const char* name;
    std::function<void()> change;
    bool revocationList;
    bool madeAgain;
  } steps[] = {
      {"first attempt", [] {}, false, true},
      {"nothing changed", [] {}, false, false},
      {"the key file replaced", [&] { install(dir.file("client.pem"), keyFileOf(otherOffice, otherKey), 0600); }, false,
       true},
      {"the CA file rewritten", [&] { install(dir.file("ca.pem"), testpki::pemOf(authority), 0644); }, false, true},
      {"another host", [&] { settings.endpoint = "https://127.0.0.2:1/service"; }, false, true},
      {"a revocation list in force", [] {}, true, true},
      {"the same again", [] {}, true, false},
      {"verification off", [&] { settings.verify = false; }, true, true},
  };
  // Holds the last attempt's context so that a kept context can be recognised by its address.
  ssl_ctx_st* previous = nullptr;
  int builds = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    ssl_ctx_st* context = attempt(step.revocationList);
    if (step.madeAgain) ++builds;
    EXPECT_EQ(keeper.builds(), builds);
    // Only reuse is checked by address; for a rebuild no inequality is asserted, and the build
    // count covers that case.
    if (!step.madeAgain) {
      EXPECT_EQ(context, previous);
    }
    previous = context;
  }
}

// The certificates (DER) the client sends in a handshake with a server that asks for one, made in
// memory over a BIO pair. The client does not judge the server here: only what it sends counts.
std::vector<std::string> chainSent(ssl_ctx_st* clientContext) {
  // The server's certificate is self-signed; the client never checks it.
  const testpki::Key serverKey = testpki::newKey();
  const testpki::Certificate serverCertificate = testpki::makeCertificate({{"CN", "Server"}}, serverKey, 90);
  SSL_CTX* serverContext = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(serverContext, serverCertificate.get());
  SSL_CTX_use_PrivateKey(serverContext, serverKey.get());
  // The server demands a client certificate, but its callback accepts any, so the handshake
  // completes whatever chain the client sends.
  SSL_CTX_set_verify(serverContext, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                     [](int, X509_STORE_CTX*) { return 1; });
  SSL* client = SSL_new(clientContext);
  SSL* server = SSL_new(serverContext);
  SSL_set_verify(client, SSL_VERIFY_NONE, nullptr);
  BIO* clientEnd = nullptr;
  BIO* serverEnd = nullptr;
  // Sizes of 0 select the default buffer size. Each SSL object reads and writes its own end of the
  // pair.
  BIO_new_bio_pair(&clientEnd, 0, &serverEnd, 0);
  SSL_set_bio(client, clientEnd, clientEnd);
  SSL_set_bio(server, serverEnd, serverEnd);
  SSL_set_connect_state(client);
  SSL_set_accept_state(server);
  bool done = false;
  // The two sides take turns, and each step consumes what the other wrote. Twenty rounds is far
  // more than a handshake needs.
  for (int round = 0; round < 20 && !done; ++round) {
    const int clientDone = SSL_do_handshake(client);
    const int serverDone = SSL_do_handshake(server);
    done = clientDone == 1 && serverDone == 1;
  }
  EXPECT_TRUE(done) << "the in-memory handshake did not finish";
  std::vector<std::string> sent;
  const auto add = [&sent](X509* certificate) {
    // The certificate is borrowed from the connection. Taking a reference lets the wrapper free it
    // with X509_free without freeing the connection's copy.
    X509_up_ref(certificate);
    sent.push_back(testpki::derOf(testpki::Certificate(certificate, X509_free)));
  };
  // A server sees the client's own certificate apart from the rest of the chain.
  if (X509* own = done ? SSL_get0_peer_certificate(server) : nullptr) add(own);
  STACK_OF(X509)* chain = done ? SSL_get_peer_cert_chain(server) : nullptr;
  // With no chain, sk_X509_num(nullptr) is -1 and the loop does not run.
  for (int i = 0; i < sk_X509_num(chain); ++i) add(sk_X509_value(chain, i));
  SSL_free(client);
  SSL_free(server);
  SSL_CTX_free(serverContext);
  return sent;
}

// Expected chains: the root alone is not the leaf's issuer, so nothing past the leaf is sent. A
// stranger authority likewise adds nothing. A key file carrying the intermediate sends the leaf
// and intermediate but not the root. With verification off, the context holds no authorities, so
// only the leaf goes.
TEST(TlsContextKeeper, SendsTheChainTheAuthoritiesGiveAtEveryHandshake) {
  testsupport::TempDir dir;
  const testpki::Name rootName = {{"CN", "Root"}};
  const testpki::Name intermediateName = {{"CN", "Intermediate"}};
  const testpki::Key rootKey = testpki::newKey();
  const testpki::Key intermediateKey = testpki::newKey();
  const testpki::Key officeKey = testpki::newKey();
  const testpki::Certificate root = testpki::makeCertificate(rootName, rootKey, 1);
  const testpki::Certificate intermediate =
      testpki::makeCertificate(intermediateName, intermediateKey, 2, &rootName, &rootKey);
  const testpki::Certificate office =
      testpki::makeCertificate({{"CN", "Office"}}, officeKey, 3, &intermediateName, &intermediateKey);
  const testpki::Certificate stranger = testpki::makeCertificate({{"CN", "Stranger"}}, testpki::newKey(), 4);
  const std::string leafOnly = keyFileOf(office, officeKey);
  const std::string der[] = {testpki::derOf(office), testpki::derOf(intermediate), testpki::derOf(root)};

  const struct {
    const char* name;
    std::string keyFile;
    std::string caFile;
    bool verify;
    std::vector<std::string> expected;
  } cases[] = {
      // What OpenSSL builds from the context's store: the leaf, its issuer and the root.
      {"the authorities hold the whole chain", leafOnly, testpki::pemOf(intermediate) + testpki::pemOf(root), true,
       {der[0], der[1], der[2]}},
      {"the authorities hold only the root", leafOnly, testpki::pemOf(root), true, {der[0]}},
      {"the authorities do not know the issuer", leafOnly, testpki::pemOf(stranger), true, {der[0]}},
      {"the key file brings its own chain", leafOnly + testpki::pemOf(intermediate),
       testpki::pemOf(intermediate) + testpki::pemOf(root), true, {der[0], der[1]}},
      {"server verification off: no authorities in the context", leafOnly,
       testpki::pemOf(intermediate) + testpki::pemOf(root), false, {der[0]}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case installs its own files and makes a new keeper, so the build count starts from
    // zero.
    install(dir.file("client.pem"), c.keyFile, 0600);
    install(dir.file("ca.pem"), c.caFile, 0644);
    CPexaClient client;
    certs::CCredentialCache cache(platform::FileSystem::posix());
    CTlsContextKeeper keeper;
    TlsClientSettings settings;
    settings.keyFile = dir.file("client.pem");
    settings.caFile = dir.file("ca.pem");
    settings.verify = c.verify;
    settings.endpoint = "https://127.0.0.1:1/service";
    // The first attempt makes the context, the second is given the kept one: both send the same.
    for (int attempt = 0; attempt < 2; ++attempt) {
      certs::TlsMaterial material;
      ASSERT_EQ(loadTlsFiles(client, settings, cache, &material), 0);
      ASSERT_EQ(setupTlsClient(client, settings, material, keeper), 0);
      EXPECT_EQ(chainSent(tlsContext(client)), c.expected) << "attempt " << attempt + 1;
      resetTls(client);
    }
    // The second attempt was given the kept context, so only one build took place.
    EXPECT_EQ(keeper.builds(), 1);
  }
}

}  // namespace
