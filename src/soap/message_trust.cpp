#include "soap/message_trust.h"

#include <cstring>
#include <map>

#include "soap/soap_fault.h"
#include "util/text.h"

namespace {

const char kTrustId[] = "tavrin-message-trust";
const char kWsuNs[] = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
const char kDsNs[] = "http://www.w3.org/2000/09/xmldsig#";
const char* const kEnvelopeNs[] = {"http://schemas.xmlsoap.org/soap/envelope/", "http://www.w3.org/2003/05/soap-envelope"};

// The plug-in's data: who hears about refusals, and the receive callback that ran before ours (the
// toolkit's verification).
struct MessageTrust {
  TrustReporter report;
  int (*next)(struct soap*) = nullptr;
};

MessageTrust* trustOf(struct soap* soap) { return static_cast<MessageTrust*>(soap_lookup_plugin(soap, kTrustId)); }

void trustDelete(struct soap*, struct soap_plugin* plugin) { delete static_cast<MessageTrust*>(plugin->data); }

// A copy of a context (a server's per-connection copy) gets its own data, which the copy's next
// enableMessageTrust sets up for it.
int trustCopy(struct soap*, struct soap_plugin* dst, struct soap_plugin* src) {
  *dst = *src;
  dst->data = new MessageTrust(*static_cast<MessageTrust*>(src->data));
  return SOAP_OK;
}

int trustCreate(struct soap*, struct soap_plugin* plugin, void*) {
  plugin->id = kTrustId;
  plugin->data = new MessageTrust;
  plugin->fcopy = trustCopy;
  plugin->fdelete = trustDelete;
  return SOAP_OK;
}

const char* localName(const char* name) {
  if (name == nullptr) return "";
  const char* colon = std::strchr(name, ':');
  return colon != nullptr ? colon + 1 : name;
}

bool isEnvelopeNs(const char* ns) {
  if (ns == nullptr) return false;
  for (const char* envelope : kEnvelopeNs) {
    if (std::strcmp(ns, envelope) == 0) return true;
  }
  return false;
}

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

// Runs after the toolkit's verification of a received message.
int trustedReceive(struct soap* soap) {
  MessageTrust* trust = trustOf(soap);
  const bool signedMessage = soap_wsse_SignedInfo(soap) != nullptr;
  const int verdict = trust->next != nullptr ? trust->next(soap) : SOAP_OK;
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
  const std::string problem = findTrustProblem(soap->dom, signedReferenceIds(soap));
  if (problem.empty()) return SOAP_OK;
  if (trust->report) trust->report(problem);
  return soap_wsse_fault(soap, wsse__FailedCheck, soap_strdup(soap, problem.c_str()));
}

}  // namespace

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

void enableMessageTrust(struct soap* soap, EVP_PKEY* fallbackKey, X509_STORE* trustStore, TrustReporter report) {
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
  soap_wsse_verify_auto(soap, SOAP_SMD_VRFY_RSA_SHA1, fallbackKey, 0);
  trust->next = soap->fpreparefinalrecv;
  trust->report = std::move(report);
  soap->fpreparefinalrecv = trustedReceive;

  // The toolkit would otherwise build this store once per context from the TLS CA file, with the TLS
  // verification callback (which accepts everything when server verification is off).
  if (wsse->store != nullptr) X509_STORE_free(wsse->store);
  wsse->store = trustStore != nullptr ? trustStore : X509_STORE_new();
}

void disableMessageTrust(struct soap* soap) {
  MessageTrust* trust = trustOf(soap);
  if (trust != nullptr && soap->fpreparefinalrecv == trustedReceive) {
    soap->fpreparefinalrecv = trust->next;
    trust->next = nullptr;
  }
  if (soap_lookup_plugin(soap, soap_wsse_id) == nullptr) return;
  soap_wsse_verify_done(soap);
  auto* wsse = static_cast<struct soap_wsse_data*>(soap_lookup_plugin(soap, soap_wsse_id));
  wsse->vrfy_alg = SOAP_SMD_NONE;
  wsse->vrfy_key = nullptr;
}

X509_STORE* trustStoreFromPem(const std::string& pemFile) {
  X509_STORE* store = X509_STORE_new();
  if (store == nullptr) return nullptr;
  if (pemFile.empty() || X509_STORE_load_file(store, pemFile.c_str()) != 1) {
    ERR_clear_error();
    X509_STORE_free(store);
    return nullptr;
  }
  X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN);
  return store;
}
