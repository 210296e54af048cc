#include "soap/tls_setup.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "certs/crypto_providers.h"
#include "certs/file_bio.h"
#include "certs/openssl_handles.h"
#include "soap/pexa_client.h"
#include "soap/soap_context.h"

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

int verifyCallback(int ok, X509_STORE_CTX* store) {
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

// The client certificate, the further certificates of its chain and the private key (opened with
// password) of keyFile, installed in the context from memory.
int useKeyFile(struct soap* soap, const std::string& keyFile, const std::string& password) {
  const certs::BioPtr file = certs::readFileBio(keyFile, certs::TrustKind::kSecret);
  certs::X509Ptr certificate(file ? PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!certificate || SSL_CTX_use_certificate(soap->ctx, certificate.get()) != 1) {
    return soap_set_sender_error(soap, "SSL/TLS error", "Can't find or read certificate in private key PEM file",
                                 SOAP_SSL_ERROR);
  }
  while (X509* further = PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr)) {
    const int added = SSL_CTX_add0_chain_cert(soap->ctx, further);
    if (added != 1) X509_free(further);
  }
  ERR_clear_error();  // the end of the file ends the loop with an error entry
  certs::rewindBio(file.get());
  certs::PkeyPtr key(PEM_read_bio_PrivateKey(file.get(), nullptr, nullptr, const_cast<char*>(password.c_str())));
  // Installing the key also checks that it belongs to the certificate.
  if (!key || SSL_CTX_use_PrivateKey(soap->ctx, key.get()) != 1) {
    return soap_set_sender_error(soap, "SSL/TLS error", "Can't read private key PEM file", SOAP_SSL_ERROR);
  }
  return SOAP_OK;
}

// The authorities (and revocation lists) of a PEM file, added to the context's trust store.
int useCaFile(struct soap* soap, const std::string& caFile) {
  const certs::BioPtr file = certs::readFileBio(caFile, certs::TrustKind::kPublic);
  X509_STORE* store = SSL_CTX_get_cert_store(soap->ctx);
  STACK_OF(X509_INFO)* items = file ? PEM_X509_INFO_read_bio(file.get(), nullptr, nullptr, nullptr) : nullptr;
  int loaded = 0;
  bool failed = store == nullptr;
  for (int i = 0; !failed && i < sk_X509_INFO_num(items); ++i) {
    const X509_INFO* item = sk_X509_INFO_value(items, i);
    if (item->x509 != nullptr) {
      if (X509_STORE_add_cert(store, item->x509) == 1) {
        ++loaded;
      } else if (ERR_GET_REASON(ERR_peek_last_error()) != X509_R_CERT_ALREADY_IN_HASH_TABLE) {
        failed = true;
      }
    }
    if (!failed && item->crl != nullptr) {
      if (X509_STORE_add_crl(store, item->crl) == 1) {
        ++loaded;
      } else {
        failed = true;
      }
    }
  }
  sk_X509_INFO_pop_free(items, X509_INFO_free);
  if (failed || loaded == 0) {
    return soap_set_sender_error(soap, "SSL/TLS error", "Can't read CA PEM file", SOAP_SSL_ERROR);
  }
  ERR_clear_error();
  return SOAP_OK;
}

}  // namespace

int setupTlsClient(CPexaClient& client, const TlsClientSettings& settings) {
  struct soap* soap = client.context();
  certs::loadCryptoProviders();
  // The toolkit builds a bare context; the key file and CA file are read here, as files that decide
  // trust (no link followed, no waiting on a pipe, owner and mode checked), never by the toolkit.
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
    // A context left from an attempt that was not reset would keep its old trust and key.
    SSL_CTX_free(soap->ctx);
    soap->ctx = nullptr;
  }
  int result = soap->fsslauth(soap);
  if (result == SOAP_OK && !settings.keyFile.empty()) result = useKeyFile(soap, settings.keyFile, settings.password);
  if (result == SOAP_OK && settings.verify && !settings.caFile.empty()) result = useCaFile(soap, settings.caFile);
  if (result != SOAP_OK) {
    // A context that cannot be built is the sender's (our) fault, not the server's.
    *soap_faultcode(soap) = soap->version == 2 ? "SOAP-ENV:Sender" : "SOAP-ENV:Client";
    return result;
  }

  if (settings.verify && settings.verifyHost) {
    // The toolkit's own name check is skipped above; OpenSSL's check of the subjectAltName (DNS name
    // or IP address) runs inside the chain verification, so a mismatch reaches the callback too.
    const std::string host = endpointHost(soap, settings.endpoint);
    X509_VERIFY_PARAM* param = SSL_CTX_get0_param(soap->ctx);
    const int set = isIpAddress(host) ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str())
                                      : X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
    if (set != 1 || host.empty()) {
      return soap_set_sender_error(soap, "SSL/TLS error", "Cannot check the server's host name", SOAP_SSL_ERROR);
    }
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  }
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
