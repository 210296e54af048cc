#include "soap/tls_setup.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <strings.h>

#include <utility>

#include "certs/certificate_text.h"
#include "certs/credential_cache.h"
#include "certs/crypto_providers.h"
#include "certs/file_bio.h"
#include "certs/openssl_handles.h"
#include "soap/pexa_client.h"
#include "soap/soap_context.h"
#include "soap/soap_fault.h"

namespace {

struct VerifierSlot {
  struct soap* soap = nullptr;
  ServerCertificateVerifier verifier;
};

// The one verifier of the process: OpenSSL's callback carries no user pointer of ours.
VerifierSlot& verifierSlot() {
  static VerifierSlot slot;
  return slot;
}

std::string onelineName(const X509_NAME* name) {
  char text[256] = "";
  if (name != nullptr) X509_NAME_oneline(name, text, sizeof text);
  return text;
}

int verifyCertificate(int ok, X509_STORE_CTX* store) {
  VerifierSlot& slot = verifierSlot();
  if (!slot.verifier) return ok;
  TlsCertificateProblem problem;
  if (!ok) {
    problem.depth = X509_STORE_CTX_get_error_depth(store);
    problem.reason = X509_verify_cert_error_string(X509_STORE_CTX_get_error(store));
    const X509* certificate = X509_STORE_CTX_get_current_cert(store);
    if (certificate != nullptr) {
      problem.issuer = onelineName(X509_get_issuer_name(certificate));
      problem.subject = onelineName(X509_get_subject_name(certificate));
    }
  }
  const int verdict = slot.verifier(ok, problem);
  if (!ok && verdict) {
    // Accepted although the check failed (verification switched off): nothing may report it later.
    X509_STORE_CTX_set_error(store, X509_V_OK);
    if (slot.soap != nullptr) slot.soap->error = SOAP_OK;
  }
  return verdict;
}

// OpenSSL calls this for each certificate of the server's chain: a C boundary, so whatever our code
// or the verifier throws ends as a refusal of the certificate, never as an exception through OpenSSL.
int verifyCallback(int ok, X509_STORE_CTX* store) noexcept {
  try {
    return verifyCertificate(ok, store);
  } catch (...) {
    X509_STORE_CTX_set_error(store, X509_V_ERR_UNSPECIFIED);
    return 0;
  }
}

// The host the toolkit connects to for endpoint, as it parses the URL itself.
std::string endpointHost(struct soap* soap, const std::string& endpoint) {
  soap_set_endpoint(soap, endpoint.c_str());
  std::string host = soap->host;
  if (host.size() > 1 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return host;
}

bool isIpAddress(const std::string& host) {
  unsigned char buffer[sizeof(struct in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

}  // namespace

struct CTlsContextKeeper::State {
  SSL_CTX* context = nullptr;  // the keeper's own reference
  TlsClientSettings settings;
  std::string host;  // the name the server certificate must carry; empty: not checked
  certs::TlsMaterial material;
  ~State() { SSL_CTX_free(context); }
};

CTlsContextKeeper::CTlsContextKeeper() = default;
CTlsContextKeeper::~CTlsContextKeeper() = default;

int loadTlsFiles(CPexaClient& client, const TlsClientSettings& settings, certs::CCredentialCache& cache,
                 certs::TlsMaterial* material) {
  struct soap* soap = client.context();
  int result = SOAP_OK;
  if (!settings.keyFile.empty()) {
    // The key file and CA file are read here, as files that decide trust (no link followed, no
    // waiting on a pipe, owner and mode checked), never by the toolkit.
    std::shared_ptr<const certs::KeyFileContent> file;
    if (cache.keyFile(settings.keyFile, settings.password, &file) != 0 || !file->certificate) {
      result = soap_set_sender_error(soap, "SSL/TLS error", "Can't find or read certificate in private key PEM file",
                                     SOAP_SSL_ERROR);
    } else if (!file->key || X509_check_private_key(file->certificate.get(), file->key.get()) != 1) {
      result = soap_set_sender_error(soap, "SSL/TLS error", "Can't read private key PEM file", SOAP_SSL_ERROR);
    } else {
      material->certificate = certs::sharedRef(file->certificate.get());
      for (const certs::X509Ptr& further : file->chain) material->chain.push_back(certs::sharedRef(further.get()));
      material->key = certs::sharedRef(file->key.get());
    }
  }
  if (result == SOAP_OK && settings.verify && !settings.caFile.empty()) {
    // The authorities (and revocation lists) of a PEM file.
    std::shared_ptr<const certs::CertificateFileContent> file;
    if (cache.certificateFile(settings.caFile, &file) != 0 || (file->pemCertificates().empty() && file->crls.empty())) {
      result = soap_set_sender_error(soap, "SSL/TLS error", "Can't read CA PEM file", SOAP_SSL_ERROR);
    } else {
      for (const certs::X509Ptr& authority : file->pemCertificates()) {
        material->authorities.push_back(certs::sharedRef(authority.get()));
      }
      for (const certs::CrlPtr& crl : file->crls) material->crls.push_back(certs::sharedRef(crl.get()));
    }
  }
  ERR_clear_error();
  if (result != SOAP_OK) {
    // A context that cannot be built is the sender's (our) fault, not the server's.
    *soap_faultcode(soap) = soap->version == 2 ? "SOAP-ENV:Sender" : "SOAP-ENV:Client";
  }
  return result;
}

namespace {

bool sameSettings(const TlsClientSettings& a, const TlsClientSettings& b, const std::string& hostA,
                  const std::string& hostB) {
  return a.keyFile == b.keyFile && a.password == b.password && a.caFile == b.caFile && a.verify == b.verify &&
         a.verifyHost == b.verifyHost && hostA == hostB;
}

// A new context for the flags already set on soap, made from material.
int buildContext(struct soap* soap, const TlsClientSettings& settings, const certs::TlsMaterial& material,
                 const std::string& host) {
  int result = soap->fsslauth(soap);
  if (result != SOAP_OK) return result;
  SSL_CTX* context = soap->ctx;
  // No session is kept or offered again: every connection makes a full handshake and verifies the
  // server's chain (and its revocation) afresh.
  SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
  SSL_CTX_set_options(context, SSL_OP_NO_TICKET);
  if (material.certificate) {
    if (SSL_CTX_use_certificate(context, material.certificate.get()) != 1) {
      return soap_set_sender_error(soap, "SSL/TLS error", "Can't find or read certificate in private key PEM file",
                                   SOAP_SSL_ERROR);
    }
    for (const certs::X509Ptr& further : material.chain) SSL_CTX_add1_chain_cert(context, further.get());
    // Installing the key also checks that it belongs to the certificate.
    if (!material.key || SSL_CTX_use_PrivateKey(context, material.key.get()) != 1) {
      return soap_set_sender_error(soap, "SSL/TLS error", "Can't read private key PEM file", SOAP_SSL_ERROR);
    }
  }
  X509_STORE* store = SSL_CTX_get_cert_store(context);
  bool failed = store == nullptr;
  for (const certs::X509Ptr& authority : material.authorities) {
    if (failed) break;
    if (X509_STORE_add_cert(store, authority.get()) != 1 &&
        ERR_GET_REASON(ERR_peek_last_error()) != X509_R_CERT_ALREADY_IN_HASH_TABLE) {
      failed = true;
    }
  }
  for (const certs::CrlPtr& crl : material.crls) {
    if (failed) break;
    if (X509_STORE_add_crl(store, crl.get()) != 1 &&
        ERR_GET_REASON(ERR_peek_last_error()) != X509_R_CERT_ALREADY_IN_HASH_TABLE) {
      failed = true;
    }
  }
  if (failed) return soap_set_sender_error(soap, "SSL/TLS error", "Can't read CA PEM file", SOAP_SSL_ERROR);
  if (material.crlCheck) {
    X509_STORE_set_flags(store, X509_V_FLAG_CRL_CHECK);
    X509_VERIFY_PARAM_set_flags(SSL_CTX_get0_param(context), X509_V_FLAG_CRL_CHECK);
  }
  if (material.certificate && material.chain.empty()) {
    // Without a chain of its own OpenSSL builds the one it sends after the client certificate from
    // these authorities, with a whole chain verification at every handshake. Built here once, the
    // same way (as much of the chain as the authorities give, whether or not it verifies); should
    // that fail, OpenSSL goes on building it at each handshake as before.
    if (SSL_CTX_build_cert_chain(context, SSL_BUILD_CHAIN_FLAG_IGNORE_ERROR | SSL_BUILD_CHAIN_FLAG_CLEAR_ERROR) <= 0) {
      ERR_clear_error();
    }
  }
  ERR_clear_error();

  if (settings.verify && settings.verifyHost) {
    // The toolkit's own name check is skipped; OpenSSL's check of the subjectAltName (DNS name or IP
    // address) runs inside the chain verification, so a mismatch reaches the callback too.
    X509_VERIFY_PARAM* param = SSL_CTX_get0_param(context);
    const int set = isIpAddress(host) ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str())
                                      : X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
    if (set != 1 || host.empty()) {
      return soap_set_sender_error(soap, "SSL/TLS error", "Cannot check the server's host name", SOAP_SSL_ERROR);
    }
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  }
  return SOAP_OK;
}

}  // namespace

int setupTlsClient(CPexaClient& client, const TlsClientSettings& settings, const certs::TlsMaterial& material,
                   CTlsContextKeeper& keeper) {
  struct soap* soap = client.context();
  certs::loadCryptoProviders();
  // The toolkit builds a bare context; it never reads a file by name.
  soap->keyfile = nullptr;
  soap->password = nullptr;
  soap->cafile = nullptr;
  soap->capath = nullptr;
  soap->dhfile = nullptr;
  soap->randfile = nullptr;
  // Never the system's default authorities: only what the destination names is trusted.
  unsigned short flags = SOAP_SSL_CLIENT | SOAP_SSL_SKIP_HOST_CHECK | SOAP_SSL_NO_DEFAULT_CA_PATH;
  if (settings.verify) flags |= SOAP_SSL_REQUIRE_SERVER_AUTHENTICATION;
  soap->ssl_flags = flags;
  soap->fsslverify = verifyCallback;
  if (soap->ctx != nullptr) {
    // A context left from an attempt that was not reset may not be the one wanted.
    SSL_CTX_free(soap->ctx);
    soap->ctx = nullptr;
  }
  const std::string host = settings.verify && settings.verifyHost ? endpointHost(soap, settings.endpoint) : "";
  std::unique_ptr<CTlsContextKeeper::State>& kept = keeper.state_;
  if (kept && kept->context != nullptr && material.sameAs(kept->material) &&
      sameSettings(settings, kept->settings, host, kept->host)) {
    SSL_CTX_up_ref(kept->context);
    soap->ctx = kept->context;
    return SOAP_OK;
  }
  kept.reset();
  const int result = buildContext(soap, settings, material, host);
  if (result != SOAP_OK) {
    *soap_faultcode(soap) = soap->version == 2 ? "SOAP-ENV:Sender" : "SOAP-ENV:Client";
    return result;
  }
  auto state = std::make_unique<CTlsContextKeeper::State>();
  SSL_CTX_up_ref(soap->ctx);
  state->context = soap->ctx;
  state->settings = settings;
  state->host = host;
  state->material.certificate = certs::sharedRef(material.certificate.get());
  state->material.key = certs::sharedRef(material.key.get());
  for (const auto& x : material.chain) state->material.chain.push_back(certs::sharedRef(x.get()));
  for (const auto& x : material.authorities) state->material.authorities.push_back(certs::sharedRef(x.get()));
  for (const auto& x : material.crls) state->material.crls.push_back(certs::sharedRef(x.get()));
  state->material.crlCheck = material.crlCheck;
  kept = std::move(state);
  ++keeper.builds_;
  return SOAP_OK;
}

ssl_ctx_st* tlsContext(CPexaClient& client) { return client.context()->ctx; }

void resetTls(CPexaClient& client) {
  struct soap* soap = client.context();
  if (soap->ssl != nullptr) {
    SSL_free(soap->ssl);
    soap->ssl = nullptr;
  }
  if (soap->session != nullptr) {
    SSL_SESSION_free(soap->session);
    soap->session = nullptr;
  }
  if (soap->ctx != nullptr) {
    SSL_CTX_free(soap->ctx);
    soap->ctx = nullptr;
  }
  soap->keyfile = nullptr;
  soap->password = nullptr;
  soap->cafile = nullptr;
  ERR_clear_error();
}

void setServerCertificateVerifier(CPexaClient& client, ServerCertificateVerifier verifier) {
  VerifierSlot& slot = verifierSlot();
  slot.soap = client.context();
  slot.verifier = std::move(verifier);
}

int serverCertificateVerdict(int ok, bool verify) { return ok != 0 || !verify ? 1 : 0; }

std::string tlsFailureText(CPexaClient& client) {
  std::string faultClass, faultCode, faultString, faultDetail;
  client.getSoapFault(&faultClass, &faultCode, &faultString, &faultDetail);
  const auto lastLine = [](std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    const std::string::size_type newline = text.find_last_of('\n');
    return newline == std::string::npos ? text : text.substr(newline + 1);
  };
  std::string text = lastLine(faultString);
  // The toolkit's details mostly name its function that failed ("connect failed in tcp_connect()").
  const std::string detail = lastLine(faultDetail);
  if (!detail.empty() && detail.find("()") == std::string::npos) text += (text.empty() ? "" : ": ") + detail;
  return text.empty() ? "no reason given" : text;
}

TlsHandshakeResult checkTlsHandshake(CPexaClient& client, const TlsClientSettings& settings,
                                     const certs::TlsMaterial& material) {
  TlsHandshakeResult result;
  struct soap* soap = client.context();
  if (strncasecmp(settings.endpoint.c_str(), "https:", 6) != 0) {
    result.failure = "not an https endpoint";
    return result;
  }
  // The verifier of this handshake records the first certificate it refuses; whichever client had
  // the process's verifier gets it back at the end.
  std::string refusal;
  struct Restore {
    VerifierSlot saved;
    ~Restore() { verifierSlot() = std::move(saved); }
  } restore{std::exchange(verifierSlot(), VerifierSlot())};
  setServerCertificateVerifier(client, [&refusal, &settings](int ok, const TlsCertificateProblem& problem) {
    const int verdict = serverCertificateVerdict(ok, settings.verify);
    if (verdict == 0 && refusal.empty()) refusal = problem.reason.empty() ? "certificate refused" : problem.reason;
    return verdict;
  });

  CTlsContextKeeper keeper;  // this handshake's own context
  if (setupTlsClient(client, settings, material, keeper) != SOAP_OK) {
    result.failure = tlsFailureText(client);
  } else {
    result.contextMade = true;
    // As the toolkit's call connects: the endpoint's host and port (the open function goes through
    // the proxy when one is set), the TLS handshake inside the open function.
    soap->error = SOAP_OK;
    soap_set_endpoint(soap, settings.endpoint.c_str());
    soap->socket = soap->fopen(soap, settings.endpoint.c_str(), soap->host, soap->port);
    if (soap_valid_socket(soap->socket) && soap->error == SOAP_OK && soap->ssl != nullptr) {
      result.ok = true;
      result.protocol = SSL_get_version(soap->ssl);
      X509* server = SSL_get1_peer_certificate(soap->ssl);
      if (server != nullptr) result.serverSubject = certs::onelineNameText(X509_get_subject_name(server));
      X509_free(server);
    } else {
      if (soap->error == SOAP_OK) soap->error = SOAP_TCP_ERROR;
      result.failure = !refusal.empty() ? refusal : tlsFailureText(client);
      if (refusal.empty() && soap->error == SOAP_TCP_ERROR) result.systemError = soap->errnum;
    }
  }
  client.reset();
  resetTls(client);
  return result;
}
