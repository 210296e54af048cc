#include "soap/wsse_client.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>

#include "certs/credential_cache.h"
#include "certs/file_bio.h"
#include "soap/message_trust.h"
#include "soap/pexa_client.h"

static_assert(SOAP_SMD_SIGN_RSA_SHA1 == 0x21, "requests are signed with RSA-SHA1");
static_assert(SOAP_SMD_VRFY_RSA_SHA1 == 0x31, "responses are verified with RSA-SHA1");
static_assert(SOAP_MEC_ENV_ENC_DES_CBC == 0x6010, "RSA PKCS#1 v1.5 key transport of a Triple-DES CBC key");
static_assert(SOAP_MEC_ENV_DEC_DES_CBC == 0x4010, "the matching decryption");

namespace {

// Returns the WS-Security plug-in to the state it had when it was registered. What it keeps
// between messages: the next request's signature and encryption (when a set-up ends without a call,
// or the call ends before the request was written, the toolkit would still sign or encrypt the next
// request, with keys freed by then and names from freed memory); the cipher engine of an
// encryption or decryption under way, with its filter chained into the context (an answer that
// ends or fails inside an encrypted part never reaches the point where the toolkit takes it out,
// and every later answer would pass through it); the decryption and verification keys and the
// store of authorities. The context's callbacks and modes are put back as well, as far as this
// plug-in chained them; restoreContextBaseline (context_baseline.h) puts back the rest.
void forgetMessageSecurity(struct soap* soap) {
  auto* data = static_cast<struct soap_wsse_data*>(soap_lookup_plugin(soap, soap_wsse_id));
  if (data == nullptr) return;
  if (data->sign_key != nullptr) {
    soap->fpreparesend = data->fpreparesend;
    soap->fpreparefinalsend = data->fpreparefinalsend;
  }
  data->fpreparesend = nullptr;
  data->fpreparefinalsend = nullptr;
  for (struct soap_wsse_digest* digest = data->digest; digest != nullptr;) {
    struct soap_wsse_digest* next = digest->next;
    SOAP_FREE(soap, digest);
    digest = next;
  }
  data->digest = nullptr;
  data->sign_alg = SOAP_SMD_NONE;
  data->sign_key = nullptr;
  data->sign_keylen = 0;
  if (data->enco_alg != SOAP_MEC_NONE) {
    soap->feltbegout = nullptr;
    soap->feltendout = nullptr;
  }
  data->enco_alg = SOAP_MEC_NONE;
  data->enco_keyname = nullptr;
  data->enco_key = nullptr;
  data->enco_keylen = 0;
  if (data->mec != nullptr) {
    // Still engaged: its end takes its filters out of the context and restores the mode it found.
    if (soap->data[1] == data->mec) soap_mec_end(soap, data->mec);
    soap_mec_cleanup(soap, data->mec);  // the cipher context and its buffers (key material)
    SOAP_FREE(soap, data->mec);
    data->mec = nullptr;
  }
  data->deco_alg = SOAP_MEC_NONE;
  data->deco_key = nullptr;
  data->deco_keylen = 0;
  data->fpreparefinalrecv = nullptr;  // disableMessageTrust took the toolkit's verification out
  data->vrfy_alg = SOAP_SMD_NONE;
  data->vrfy_key = nullptr;
  data->vrfy_keylen = 0;
  if (data->store != nullptr) {
    X509_STORE_free(data->store);
    data->store = nullptr;
  }
  data->sigid = nullptr;
  data->encid = nullptr;
  soap->wsuid = nullptr;
  soap->omode &= ~SOAP_SEC_WSUID;
  soap->imode &= ~SOAP_XML_DOM;
}

}  // namespace

struct CWsSecurity::Keys {
  certs::X509Ptr clientCertificate;
  certs::PkeyPtr clientKey;
  certs::X509Ptr encryptionCertificate;
};

std::vector<std::string> splitElementNames(const std::string& list) {
  std::vector<std::string> names;
  std::string::size_type at = 0;
  while (at < list.size()) {
    const std::string::size_type start = list.find_first_not_of(", \t", at);
    if (start == std::string::npos) break;
    std::string::size_type end = list.find_first_of(", \t", start);
    if (end == std::string::npos) end = list.size();
    std::string name = list.substr(start, end - start);
    bool known = false;
    for (const std::string& seen : names) known = known || seen == name;
    if (!known) names.push_back(std::move(name));
    at = end;
  }
  return names;
}

std::string mergeElementNames(const std::string& first, const std::string& second) {
  std::string merged;
  for (const std::string& name : splitElementNames(first + " " + second)) {
    if (!merged.empty()) merged += ' ';
    merged += name;
  }
  return merged;
}

CWsSecurity::CWsSecurity(CPexaClient& client, certs::CCredentialCache& cache)
    : client_(client), keys_(std::make_unique<Keys>()), cache_(&cache) {}

CWsSecurity::~CWsSecurity() { reset(); }

CWsSecurity::PemStatus CWsSecurity::loadClientCredentials(const std::string& pemFile, const std::string& password) {
  std::shared_ptr<const certs::KeyFileContent> file;
  if (cache_->keyFile(pemFile, password, &file) != 0 || !file->certificate) return PemStatus::kNoCertificate;
  keys_->clientCertificate = certs::sharedRef(file->certificate.get());
  if (!file->key) return PemStatus::kNoPrivateKey;
  keys_->clientKey = certs::sharedRef(file->key.get());
  return PemStatus::kOk;
}

bool CWsSecurity::loadEncryptionCertificate(const std::string& pemFile, std::string* problem) {
  std::shared_ptr<const certs::CertificateFileContent> file;
  platform::TrustRefusal refusal;
  const int error = cache_->certificateFile(pemFile, &file, &refusal);
  if (error != 0 || file->pemCertificates().empty()) {
    if (problem != nullptr) {
      *problem = refusal.refused() ? refusal.text() + "; it is not trusted"
                 : error != 0      ? platform::fileErrorText(error)
                                   : std::string("holds no PEM certificate");
    }
    return false;
  }
  keys_->encryptionCertificate = certs::sharedRef(file->pemCertificates().front().get());
  return true;
}

bool CWsSecurity::hasClientCredentials() const { return keys_->clientCertificate && keys_->clientKey; }

void CWsSecurity::addUsernameToken(const std::string& username, const std::string& password, bool digest) {
  struct soap* soap = client_.context();
  if (digest) {
    soap_wsse_add_UsernameTokenDigest(soap, kUsernameTokenId, username.c_str(), password.c_str());
  } else {
    soap_wsse_add_UsernameTokenText(soap, kUsernameTokenId, username.c_str(), password.c_str());
  }
}

void CWsSecurity::addBinarySecurityToken() {
  // Without a certificate a reference would point at nothing, and a signature element holding only
  // that reference is not a signature.
  if (!keys_->clientCertificate) return;
  struct soap* soap = client_.context();
  soap_wsse_add_BinarySecurityTokenX509(soap, kBinarySecurityTokenId, keys_->clientCertificate.get());
  soap_wsse_add_KeyInfo_SecurityTokenReferenceX509(soap, kKeyInfoReference);
}

void CWsSecurity::setWsuIds(const std::string& names) { soap_wsse_set_wsu_id(client_.context(), names.c_str()); }

int CWsSecurity::addEncryptedKey(const std::string& subjectKeyId, const std::string& names) {
  struct soap* soap = client_.context();
  const char* keyId = subjectKeyId.empty() ? nullptr : subjectKeyId.c_str();
  if (names.empty()) {
    return soap_wsse_add_EncryptedKey(soap, SOAP_MEC_ENV_ENC_DES_CBC, kEncryptedKeyId, keys_->encryptionCertificate.get(),
                                      keyId, nullptr, nullptr);
  }
  return soap_wsse_add_EncryptedKey_encrypt_only(soap, SOAP_MEC_ENV_ENC_DES_CBC, kEncryptedKeyId,
                                                 keys_->encryptionCertificate.get(), keyId, nullptr, nullptr,
                                                 names.c_str());
}

void CWsSecurity::enableDecryption() {
  soap_wsse_decrypt_auto(client_.context(), SOAP_MEC_ENV_DEC_DES_CBC, keys_->clientKey.get(), 0);
}

void CWsSecurity::signParts() {
  // The toolkit answers a missing key with a fault that also deletes the Security header built so
  // far, tokens included.
  if (!keys_->clientKey) return;
  soap_wsse_sign(client_.context(), SOAP_SMD_SIGN_RSA_SHA1, keys_->clientKey.get(), 0);
}

int CWsSecurity::signBody() {
  return soap_wsse_sign_body(client_.context(), SOAP_SMD_SIGN_RSA_SHA1, keys_->clientKey.get(), 0);
}

void CWsSecurity::enableVerification(const std::string& trustedCaFile, const std::string& signerSubject,
                                     std::function<void(const std::string&)> reportRefusal,
                                     std::function<std::string(X509* signer)> revocationProblem) {
  struct soap* soap = client_.context();
  SignerPolicy policy;
  policy.peerCertificate = keys_->encryptionCertificate.get();
  policy.peerSubject = signerSubject;
  policy.revocationProblem = std::move(revocationProblem);
  if (keys_->clientCertificate) policy.ownCertificates.push_back(keys_->clientCertificate.get());
  // The client certificate the store put into the TLS context is the office's too.
  if (soap->ctx != nullptr && SSL_CTX_get0_certificate(soap->ctx) != nullptr) {
    policy.ownCertificates.push_back(SSL_CTX_get0_certificate(soap->ctx));
  }
  enableMessageTrust(soap, trustStoreFromPem(trustedCaFile, *cache_), policy, std::move(reportRefusal));
}

void CWsSecurity::reset() {
  struct soap* soap = client_.context();
  disableMessageTrust(soap);
  forgetMessageSecurity(soap);
  keys_->clientKey.reset();
  keys_->clientCertificate.reset();
  keys_->encryptionCertificate.reset();
}
