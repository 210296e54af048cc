#include "soap/message_trust.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <cstring>
#include <map>

#include "certs/certificate_text.h"
#include "certs/credential_cache.h"
#include "certs/file_bio.h"
#include "soap/key_reference.h"
#include "soap/soap_fault.h"
#include "util/text.h"

namespace {

const char kTrustId[] = "tavrin-message-trust";
const char kWsuNs[] = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
const char kDsNs[] = "http://www.w3.org/2000/09/xmldsig#";
const char* const kEnvelopeNs[] = {"http://schemas.xmlsoap.org/soap/envelope/", "http://www.w3.org/2003/05/soap-envelope"};
// The namespaces the toolkit reads these headers in (the namespace table's patterns).
const char* const kAddressingNs[] = {"http://www.w3.org/2005/08/addressing", "http://schemas.xmlsoap.org/ws/2004/08/addressing"};
const char* const kSecurityNs[] = {"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd",
                                   "http://docs.oasis-open.org/wss/oasis-wss-wssecurity-secext-1.1.xsd"};

// A policy that holds its own references to the certificates it names.
class OwnedPolicy {
 public:
  OwnedPolicy() = default;
  OwnedPolicy(const OwnedPolicy& other) { *this = other; }
  OwnedPolicy& operator=(const OwnedPolicy& other) {
    if (this != &other) set(other.policy_);
    return *this;
  }
  ~OwnedPolicy() { clear(); }

  void set(const SignerPolicy& policy) {
    SignerPolicy copy = policy;
    for (X509* certificate : copy.ownCertificates) X509_up_ref(certificate);
    if (copy.peerCertificate != nullptr) X509_up_ref(copy.peerCertificate);
    // The same certificate object keeps its encoding (it is held until here, so the pointer cannot
    // name another one meanwhile).
    std::string peerDer = copy.peerCertificate == policy_.peerCertificate ? peerDer_ : derOf(copy.peerCertificate);
    clear();
    policy_ = std::move(copy);
    peerDer_ = std::move(peerDer);
  }
  void clear() {
    for (X509* certificate : policy_.ownCertificates) X509_free(certificate);
    X509_free(policy_.peerCertificate);
    policy_ = SignerPolicy();
    peerDer_.clear();
  }
  const SignerPolicy& get() const { return policy_; }
  // The DER of the peer's certificate ("" when there is none).
  const std::string& peerDer() const { return peerDer_; }

 private:
  static std::string derOf(X509* certificate) {
    unsigned char* bytes = nullptr;
    const int length = certificate != nullptr ? i2d_X509(certificate, &bytes) : 0;
    std::string der = length > 0 ? std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)) : "";
    OPENSSL_free(bytes);
    return der;
  }

  SignerPolicy policy_;
  std::string peerDer_;
};

using TokenHandler = const void* (*)(struct soap*, int*, const char*, const unsigned char*, int, int*);

// The plug-in's data: who hears about refusals, the signer policy, the receive callback that ran
// before ours (the toolkit's verification) and the key handler it had; and what the message being
// received (or last received) came to.
struct MessageTrust {
  TrustReporter report;
  OwnedPolicy policy;
  int (*next)(struct soap*) = nullptr;
  TokenHandler previousHandler = nullptr;
  bool handlerInstalled = false;
  // Per message:
  KeyResolution key;       // how its signature names its key, judged before the toolkit verifies
  SigningToken signer;     // the certificate it carries, taken once and handed to the toolkit
  bool verifying = false;  // the toolkit's verification is running: the key handler may answer
  bool verified = false;   // it passed every check
  std::vector<std::string> signedIds;

  void clearMessage() {
    key = KeyResolution();
    signer = SigningToken();
    verifying = false;
    verified = false;
    signedIds.clear();
  }
};

MessageTrust* trustOf(struct soap* soap) { return static_cast<MessageTrust*>(soap_lookup_plugin(soap, kTrustId)); }

void trustDelete(struct soap*, struct soap_plugin* plugin) { delete static_cast<MessageTrust*>(plugin->data); }

// A copy of a context (a server's per-connection copy) gets its own data, which the copy's next
// enableMessageTrust sets up for it.
int trustCopy(struct soap*, struct soap_plugin* dst, struct soap_plugin* src) {
  *dst = *src;
  dst->data = nullptr;
  try {
    dst->data = new MessageTrust(*static_cast<MessageTrust*>(src->data));
  } catch (...) {
    return SOAP_EOM;
  }
  return SOAP_OK;
}

int trustCreate(struct soap*, struct soap_plugin* plugin, void*) {
  plugin->id = kTrustId;
  plugin->fcopy = trustCopy;
  plugin->fdelete = trustDelete;
  try {
    plugin->data = new MessageTrust;
  } catch (...) {
    return SOAP_EOM;
  }
  return SOAP_OK;
}

// The toolkit asks for a key when the message's KeyInfo gave it no certificate it could use. Only
// while it verifies a signature of an accepted method (never for decryption, which asks with a key
// name or identifier): with the pinned certificate, when the KeyInfo was found to name it, or with
// the certificate the message carries, taken and checked before (its KeyInfo is out of the
// toolkit's sight meanwhile, so that it does not decode the certificate again).
const void* pinnedKeyHandler(struct soap* soap, int* alg, const char* keyname, const unsigned char* keyid, int,
                             int*) {
  try {
    const MessageTrust* trust = trustOf(soap);
    if (trust == nullptr || !trust->verifying || keyname != nullptr || keyid != nullptr || alg == nullptr ||
        !isAcceptedSignatureMethod(*alg)) {
      return nullptr;
    }
    if (trust->key.naming == KeyNaming::kPinned) return trust->policy.get().peerCertificate;
    if (trust->key.naming == KeyNaming::kToken) return trust->signer.certificate;
    return nullptr;
  } catch (...) {
    return nullptr;
  }
}

// Keeps a signature's KeyInfo out of the toolkit's sight while it verifies with the certificate the
// key handler gives it; restored whatever happens.
class HiddenKeyInfo {
 public:
  explicit HiddenKeyInfo(struct soap* soap) : signature_(soap_wsse_Signature(soap)) {
    if (signature_ != nullptr) {
      keyInfo_ = signature_->KeyInfo;
      signature_->KeyInfo = nullptr;
    }
  }
  ~HiddenKeyInfo() {
    if (signature_ != nullptr) signature_->KeyInfo = keyInfo_;
  }
  HiddenKeyInfo(const HiddenKeyInfo&) = delete;
  HiddenKeyInfo& operator=(const HiddenKeyInfo&) = delete;

 private:
  ds__SignatureType* signature_;
  ds__KeyInfoType* keyInfo_ = nullptr;
};

const char* localName(const char* name) {
  if (name == nullptr) return "";
  const char* colon = std::strchr(name, ':');
  return colon != nullptr ? colon + 1 : name;
}

template <std::size_t N>
bool isOneOf(const char* ns, const char* const (&namespaces)[N]) {
  if (ns == nullptr) return false;
  for (const char* candidate : namespaces) {
    if (std::strcmp(ns, candidate) == 0) return true;
  }
  return false;
}

bool isEnvelopeNs(const char* ns) { return isOneOf(ns, kEnvelopeNs); }

bool isElement(const struct soap_dom_element* element, const char* ns, const char* name) {
  return element->nstr != nullptr && std::strcmp(element->nstr, ns) == 0 && std::strcmp(localName(element->name), name) == 0;
}

template <std::size_t N>
bool isElement(const struct soap_dom_element* element, const char* const (&namespaces)[N], const char* name) {
  return isOneOf(element->nstr, namespaces) && std::strcmp(localName(element->name), name) == 0;
}

// The SOAP Header of the message root belongs to (null when it has none).
const struct soap_dom_element* headerOf(const struct soap_dom_element* root) {
  if (root == nullptr) return nullptr;
  while (root->prnt != nullptr) root = root->prnt;
  if (!isEnvelopeNs(root->nstr) || std::strcmp(localName(root->name), "Envelope") != 0) return nullptr;
  for (const struct soap_dom_element* child = root->elts; child != nullptr; child = child->next) {
    if (isEnvelopeNs(child->nstr) && std::strcmp(localName(child->name), "Header") == 0) return child;
  }
  return nullptr;
}

std::string textOf(const struct soap_dom_element* element) { return element->text != nullptr ? element->text : ""; }

// The Id value an element carries in the attributes that the toolkit resolves references against.
std::vector<std::string> idsOf(const struct soap_dom_element* element) {
  std::vector<std::string> ids;
  for (const struct soap_dom_attribute* att = element->atts; att != nullptr; att = att->next) {
    if (att->name == nullptr || att->text == nullptr) continue;
    const bool qualified = att->nstr != nullptr && (std::strcmp(att->nstr, kWsuNs) == 0 || std::strcmp(att->nstr, kDsNs) == 0) &&
                           std::strcmp(localName(att->name), "Id") == 0;
    const bool plain = att->nstr == nullptr && (std::strcmp(att->name, "ID") == 0 || std::strcmp(att->name, "AssertionID") == 0);
    if (qualified || plain) ids.emplace_back(att->text);
  }
  return ids;
}

bool isSigned(const struct soap_dom_element* element, const std::vector<std::string>& signedIds) {
  for (const std::string& id : idsOf(element)) {
    for (const std::string& signedId : signedIds) {
      if (id == signedId) return true;
    }
  }
  return false;
}

// The text of an unsigned SOAP Fault (faultstring, or the SOAP 1.2 Reason), so that its refusal
// still tells what the service said; "" when the message is no fault.
std::string unsignedFaultText(const struct soap_dom_element* element) {
  if (element == nullptr) return std::string();
  while (element->prnt != nullptr) element = element->prnt;
  for (const struct soap_dom_element* e = element; e != nullptr;
       e = soap_dom_next_element(const_cast<struct soap_dom_element*>(e), nullptr)) {
    const char* name = localName(e->name);
    const bool faultString = std::strcmp(name, "faultstring") == 0 && e->prnt != nullptr &&
                             std::strcmp(localName(e->prnt->name), "Fault") == 0;
    const bool reasonText = std::strcmp(name, "Text") == 0 && e->prnt != nullptr &&
                            std::strcmp(localName(e->prnt->name), "Reason") == 0;
    if ((faultString || reasonText) && e->text != nullptr) return util::trim(e->text).substr(0, 160);
  }
  return std::string();
}

// The signature's method and its references' digest methods: "" when they are accepted, else why
// not.
std::string methodProblem(struct soap* soap) {
  const ds__SignedInfoType* signedInfo = soap_wsse_SignedInfo(soap);
  const char* uri = signedInfo != nullptr && signedInfo->SignatureMethod != nullptr && signedInfo->SignatureMethod->Algorithm != nullptr
                        ? signedInfo->SignatureMethod->Algorithm
                        : "(none)";
  int algorithm = 0;
  int bits = 0;
  const int saved = soap->error;
  const bool known = soap_wsse_get_SignedInfo_SignatureMethod(soap, &algorithm, &bits) == SOAP_OK;
  soap->error = saved;
  if (!known || !isAcceptedSignatureMethod(algorithm)) return std::string("the signature method ") + uri + " is not accepted";
  for (int i = 0; signedInfo != nullptr && i < signedInfo->__sizeReference; ++i) {
    const ds__ReferenceType* reference = signedInfo->Reference[i];
    const char* digest = reference != nullptr && reference->DigestMethod != nullptr ? reference->DigestMethod->Algorithm
                                                                                     : nullptr;
    if (digest != nullptr && !isAcceptedDigestMethod(digest)) {
      return std::string("the digest method ") + digest + " is not accepted";
    }
  }
  return std::string();
}

// The certificate the message carries that the toolkit took the verifying key from, looked up the
// way it looks it up; null when the message carries none.
X509* signingToken(struct soap* soap) {
  const char* uri = soap_wsse_get_KeyInfo_SecurityTokenReferenceURI(soap);
  const ds__KeyInfoType* keyInfo = soap_wsse_KeyInfo(soap);
  bool names = uri != nullptr && uri[0] == '#';
  if (uri == nullptr && keyInfo != nullptr) {
    const char* valueType =
        soap_wsse_get_KeyInfo_SecurityTokenReferenceKeyIdentifierValueType(soap, const_cast<ds__KeyInfoType*>(keyInfo));
    names = (keyInfo->X509Data != nullptr && keyInfo->X509Data->X509Certificate != nullptr) ||
            (valueType != nullptr && std::strcmp(valueType, ds_hmac_sha1URI) == 0);
  }
  if (!names) return nullptr;
  // The look-up answers a missing token with a fault; the message was verified already.
  const int saved = soap->error;
  X509* token = soap_wsse_get_KeyInfo_SecurityTokenReferenceX509(soap);
  soap->error = saved;
  return token;
}

// Judges a received message around the toolkit's verification of it.
int judgeReceived(struct soap* soap, MessageTrust* trust) {
  trust->clearMessage();
  const bool signedMessage = soap_wsse_SignedInfo(soap) != nullptr;
  if (signedMessage) {
    // Before the toolkit verifies: an HMAC key may come with the message it "signs", and the
    // toolkit would take a key from wherever the KeyInfo points.
    const std::string problem = methodProblem(soap);
    if (!problem.empty()) {
      if (trust->report) trust->report(problem);
      return soap_wsse_fault(soap, wsse__FailedCheck, soap_strdup(soap, problem.c_str()));
    }
    trust->key = resolveKeyInfo(soap, soap_wsse_KeyInfo(soap), trust->policy.get().peerCertificate);
    if (trust->key.naming == KeyNaming::kRefused) {
      if (trust->report) trust->report(trust->key.problem);
      return soap_wsse_fault(soap, wsse__FailedCheck, soap_strdup(soap, trust->key.problem.c_str()));
    }
    // The certificate the message carries is taken here once, as the toolkit would take it; when
    // that fails the toolkit takes its own way and fails as it would have.
    if (trust->key.naming == KeyNaming::kToken) {
      trust->signer = resolveSigningToken(soap, trust->policy.get().peerCertificate, trust->policy.peerDer());
    }
  }
  int verdict = SOAP_OK;
  trust->verifying = true;
  if (trust->next != nullptr && trust->signer.certificate != nullptr) {
    const HiddenKeyInfo hidden(soap);
    verdict = trust->next(soap);
  } else if (trust->next != nullptr) {
    verdict = trust->next(soap);
  }
  trust->verifying = false;
  if (verdict != SOAP_OK && !signedMessage) {
    const std::string fault = unsignedFaultText(soap->dom);
    if (trust->report) {
      trust->report("the message carries no signature" + (fault.empty() ? "" : " (a SOAP Fault: " + fault + ")"));
    }
    return verdict;
  }
  if (verdict != SOAP_OK) {
    std::string faultString, faultDetail;
    getSoapFault(soap, nullptr, nullptr, &faultString, &faultDetail);
    faultString = util::trim(faultString);
    faultDetail = util::trim(faultDetail);
    std::string reason = "the signature does not verify";
    if (!faultString.empty()) reason += ": " + faultString;
    if (!faultDetail.empty()) reason += " (" + faultDetail + ")";
    if (trust->report) trust->report(reason);
    return verdict;
  }
  std::vector<std::string> signedIds = signedReferenceIds(soap);
  std::string problem = findTrustProblem(soap->dom, signedIds);
  if (problem.empty() && signedMessage) {
    const SignerPolicy& policy = trust->policy.get();
    if (trust->key.naming == KeyNaming::kPinned) {
      // The toolkit found no certificate in the message and verified with the pinned one.
      problem = signerProblem(policy.peerCertificate, policy);
      if (problem.empty() && policy.revocationProblem) problem = policy.revocationProblem(policy.peerCertificate);
    } else if (trust->signer.certificate != nullptr) {
      // The certificate the toolkit verified with, taken once before it verified.
      problem = signerProblem(trust->signer.certificate, policy);
      if (problem.empty() && policy.revocationProblem) problem = policy.revocationProblem(trust->signer.certificate);
    } else {
      X509* token = signingToken(soap);
      problem = token != nullptr ? signerProblem(token, policy) : "the signature names no certificate";
      if (problem.empty() && policy.revocationProblem) problem = policy.revocationProblem(token);
      X509_free(token);
    }
  }
  if (problem.empty()) {
    trust->verified = signedMessage;
    trust->signedIds = std::move(signedIds);
    return SOAP_OK;
  }
  if (trust->report) trust->report(problem);
  return soap_wsse_fault(soap, wsse__FailedCheck, soap_strdup(soap, problem.c_str()));
}

// The receive callback: no exception may reach the toolkit.
int trustedReceive(struct soap* soap) {
  MessageTrust* trust = trustOf(soap);
  if (trust == nullptr) return soap->error = SOAP_PLUGIN_ERROR;
  try {
    return judgeReceived(soap, trust);
  } catch (...) {
    trust->verifying = false;
    trust->verified = false;
    return soap_wsse_fault(soap, wsse__FailedCheck, "the message could not be checked");
  }
}

bool samePublicKey(X509* a, X509* b) {
  const EVP_PKEY* keyA = X509_get0_pubkey(a);
  const EVP_PKEY* keyB = X509_get0_pubkey(b);
  return keyA != nullptr && keyB != nullptr && EVP_PKEY_eq(keyA, keyB) == 1;
}

}  // namespace

bool isAcceptedSignatureMethod(int toolkitAlgorithm) {
  return toolkitAlgorithm == SOAP_SMD_VRFY_RSA_SHA1 || toolkitAlgorithm == SOAP_SMD_VRFY_RSA_SHA256;
}

bool isAcceptedDigestMethod(const char* uri) {
  return uri != nullptr && (std::strcmp(uri, ds_sha1URI) == 0 || std::strcmp(uri, ds_sha256URI) == 0);
}

std::string signerProblem(X509* token, const SignerPolicy& policy) {
  // No token: the pinned key verified the message, and that key is the peer's own.
  if (token == nullptr) return std::string();
  const std::string subject = certs::oidNameText(X509_get_subject_name(token));
  for (X509* own : policy.ownCertificates) {
    if (own != nullptr && (X509_cmp(token, own) == 0 || samePublicKey(token, own))) {
      return "the signer " + subject + " is not the insurer (it is the office's own certificate)";
    }
  }
  if (!policy.requirePeer) return std::string();
  if (policy.peerCertificate != nullptr && X509_cmp(token, policy.peerCertificate) == 0) return std::string();
  if (!policy.peerSubject.empty() && certs::nameHasAttributes(X509_get_subject_name(token), policy.peerSubject)) {
    return std::string();
  }
  return "the signer " + subject + " is not the insurer";
}

std::string findTrustProblem(const struct soap_dom_element* root, const std::vector<std::string>& signedIds) {
  if (root == nullptr) return "the message was not kept for verification";
  while (root->prnt != nullptr) root = root->prnt;
  const struct soap_dom_element* body = nullptr;
  if (isEnvelopeNs(root->nstr) && std::strcmp(localName(root->name), "Envelope") == 0) {
    for (const struct soap_dom_element* child = root->elts; child != nullptr; child = child->next) {
      if (isEnvelopeNs(child->nstr) && std::strcmp(localName(child->name), "Body") == 0) body = child;
    }
  }
  if (body == nullptr) return "the message has no SOAP Body";

  std::map<std::string, int> seen;
  for (const struct soap_dom_element* element = root; element != nullptr;
       element = soap_dom_next_element(const_cast<struct soap_dom_element*>(element), nullptr)) {
    for (const std::string& id : idsOf(element)) {
      if (++seen[id] == 2) return "the Id \"" + id + "\" names more than one element";
    }
  }
  if (!isSigned(body, signedIds) && !isSigned(root, signedIds)) return "the SOAP Body is not among the signed parts";
  return std::string();
}

std::vector<std::string> signedReferenceIds(struct soap* soap) {
  std::vector<std::string> ids;
  const ds__SignedInfoType* signedInfo = soap_wsse_SignedInfo(soap);
  if (signedInfo == nullptr) return ids;
  for (int i = 0; i < signedInfo->__sizeReference; ++i) {
    const ds__ReferenceType* reference = signedInfo->Reference[i];
    if (reference != nullptr && reference->URI != nullptr && reference->URI[0] == '#') ids.emplace_back(reference->URI + 1);
  }
  return ids;
}

void enableMessageTrust(struct soap* soap, X509_STORE* trustStore, const SignerPolicy& policy, TrustReporter report) {
  if (trustOf(soap) == nullptr) soap_register_plugin(soap, trustCreate);
  MessageTrust* trust = trustOf(soap);
  auto* wsse = static_cast<struct soap_wsse_data*>(soap_lookup_plugin(soap, soap_wsse_id));
  if (trust == nullptr || wsse == nullptr) {
    X509_STORE_free(trustStore);
    return;
  }
  // Unwrap first: the toolkit must find its own callback in place, or it would chain to ours and
  // ours back to it.
  if (soap->fpreparefinalrecv == trustedReceive) soap->fpreparefinalrecv = trust->next;
  // No fallback key: the key handler answers for the pinned certificate, and only when the
  // message names it.
  soap_wsse_verify_auto(soap, SOAP_SMD_NONE, nullptr, 0);
  trust->next = soap->fpreparefinalrecv;
  trust->report = std::move(report);
  trust->policy.set(policy);
  trust->clearMessage();
  soap->fpreparefinalrecv = trustedReceive;
  if (!trust->handlerInstalled) {
    trust->previousHandler = wsse->security_token_handler;
    trust->handlerInstalled = true;
  }
  wsse->security_token_handler = pinnedKeyHandler;

  // The toolkit would otherwise build this store once per context from the TLS CA file, with the TLS
  // verification callback (which accepts everything when server verification is off).
  if (wsse->store != nullptr) X509_STORE_free(wsse->store);
  wsse->store = trustStore != nullptr ? trustStore : X509_STORE_new();
  X509* pinned = trust->policy.get().peerCertificate;
  if (wsse->store != nullptr && pinned != nullptr) {
    // The pinned certificate is trusted as itself, whoever issued it.
    X509_STORE_add_cert(wsse->store, pinned);
    X509_STORE_set_flags(wsse->store, X509_V_FLAG_PARTIAL_CHAIN);
    ERR_clear_error();
  }
}

void disableMessageTrust(struct soap* soap) {
  MessageTrust* trust = trustOf(soap);
  if (trust != nullptr && soap->fpreparefinalrecv == trustedReceive) {
    soap->fpreparefinalrecv = trust->next;
    trust->next = nullptr;
  }
  if (trust != nullptr) {
    trust->policy.clear();
    trust->clearMessage();
  }
  auto* wsse = static_cast<struct soap_wsse_data*>(soap_lookup_plugin(soap, soap_wsse_id));
  if (wsse == nullptr) return;
  if (trust != nullptr && trust->handlerInstalled) {
    if (wsse->security_token_handler == pinnedKeyHandler) wsse->security_token_handler = trust->previousHandler;
    trust->handlerInstalled = false;
    trust->previousHandler = nullptr;
  }
  soap_wsse_verify_done(soap);
  wsse->vrfy_alg = SOAP_SMD_NONE;
  wsse->vrfy_key = nullptr;
}

bool lastMessageVerified(struct soap* soap, std::vector<std::string>* signedIds) {
  const MessageTrust* trust = trustOf(soap);
  if (trust == nullptr || !trust->verified) return false;
  if (signedIds != nullptr) *signedIds = trust->signedIds;
  return true;
}

bool isSignedElement(const struct soap_dom_element* element, const std::vector<std::string>& signedIds) {
  for (; element != nullptr; element = element->prnt) {
    if (isSigned(element, signedIds)) return true;
  }
  return false;
}

void readSignedBindingHeaders(const struct soap_dom_element* root, const std::vector<std::string>& signedIds,
                              AnswerHeaders* headers) {
  headers->signedAnswer = true;
  const struct soap_dom_element* header = headerOf(root);
  if (header == nullptr) return;
  std::vector<const struct soap_dom_element*> relations;
  std::vector<const struct soap_dom_element*> timestamps;
  for (const struct soap_dom_element* child = header->elts; child != nullptr; child = child->next) {
    if (isElement(child, kAddressingNs, "RelatesTo")) relations.push_back(child);
    if (!isElement(child, kSecurityNs, "Security")) continue;
    for (const struct soap_dom_element* token = child->elts; token != nullptr; token = token->next) {
      if (isElement(token, kWsuNs, "Timestamp")) timestamps.push_back(token);
    }
  }
  // The toolkit would read one of several; which one a peer meant is anybody's guess.
  if (relations.size() > 1 || timestamps.size() > 1) {
    headers->problem = "the answer carries " + std::to_string(relations.size() > 1 ? relations.size() : timestamps.size()) +
                       (relations.size() > 1 ? " RelatesTo headers" : " Timestamps");
    return;
  }
  if (relations.size() == 1) {
    if (isSignedElement(relations.front(), signedIds)) {
      headers->relatesTo = textOf(relations.front());
    } else {
      headers->unsignedRelatesTo = true;
    }
  }
  if (timestamps.size() == 1) {
    if (!isSignedElement(timestamps.front(), signedIds)) {
      headers->unsignedTimestamp = true;
      return;
    }
    for (const struct soap_dom_element* part = timestamps.front()->elts; part != nullptr; part = part->next) {
      if (isElement(part, kWsuNs, "Created") && !headers->created) headers->created = textOf(part);
      if (isElement(part, kWsuNs, "Expires") && !headers->expires) headers->expires = textOf(part);
    }
  }
}

X509_STORE* trustStoreFromPem(const std::string& pemFile, certs::CCredentialCache& cache) {
  if (pemFile.empty()) return nullptr;
  // Read through the platform like every other trust file, never by name inside OpenSSL.
  std::shared_ptr<const certs::CertificateFileContent> file;
  if (cache.certificateFile(pemFile, &file) != 0) return nullptr;
  X509_STORE* store = X509_STORE_new();
  if (store == nullptr) return nullptr;
  int added = 0;
  for (const certs::X509Ptr& certificate : file->pemCertificates()) {
    if (X509_STORE_add_cert(store, certificate.get()) == 1) ++added;
  }
  ERR_clear_error();
  if (added == 0) {
    X509_STORE_free(store);
    return nullptr;
  }
  X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN);
  return store;
}
