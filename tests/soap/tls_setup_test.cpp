// The TLS client context kept between attempts: made again only when what it is made of changes
// (files, settings, material), and never caching or resuming a session.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <cstdio>
#include <functional>
#include <string>

#include "certs/credential_cache.h"
#include "support/pki_maker.h"
#include "soap/pexa_client.h"
#include "soap/tls_setup.h"
#include "support/process_runner.h"

namespace {

std::string keyFileOf(const testpki::Certificate& certificate, const testpki::Key& key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  std::string pem = testpki::pemOf(certificate) + std::string(data, static_cast<std::size_t>(length));
  BIO_free(bio);
  return pem;
}

void install(const std::string& path, const std::string& content, unsigned mode) {
  testsupport::writeFile(path + ".new", content);
  ::chmod((path + ".new").c_str(), mode);
  ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
}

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
  ssl_ctx_st* previous = nullptr;
  int builds = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    ssl_ctx_st* context = attempt(step.revocationList);
    if (step.madeAgain) ++builds;
    EXPECT_EQ(keeper.builds(), builds);
    if (!step.madeAgain) {
      EXPECT_EQ(context, previous);
    }
    previous = context;
  }
}

}  // namespace
