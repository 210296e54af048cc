#include "soap/pexa_client.h"

#include "soap/soap_context.h"
#include "soap/soap_fault.h"
#include "util/cp1252.h"

namespace {

// The transport tap: a small plug-in that sits between the toolkit and its
// send and receive functions and shows every block to the observers. A
// plug-in keeps its data in the context without using the context's user
// pointer, which belongs to the application.
const char kTapId[] = "tavrin-transport-tap";

struct TransportTap {
  CPexaClient::ByteObserver sent;
  CPexaClient::ByteObserver received;
  int (*nextSend)(struct soap*, const char*, size_t) = nullptr;
  size_t (*nextRecv)(struct soap*, char*, size_t) = nullptr;
};

TransportTap* tapOf(struct soap* soap) { return static_cast<TransportTap*>(soap_lookup_plugin(soap, kTapId)); }

int tapSend(struct soap* soap, const char* data, size_t size) {
  TransportTap* tap = tapOf(soap);
  const int result = tap->nextSend(soap, data, size);
  if (tap->sent) tap->sent(data, size);
  return result;
}

size_t tapRecv(struct soap* soap, char* buffer, size_t capacity) {
  TransportTap* tap = tapOf(soap);
  const size_t n = tap->nextRecv(soap, buffer, capacity);
  if (n > 0 && tap->received) tap->received(buffer, n);
  return n;
}

void tapDelete(struct soap*, struct soap_plugin* plugin) { delete static_cast<TransportTap*>(plugin->data); }

int tapCreate(struct soap* soap, struct soap_plugin* plugin, void*) {
  auto* tap = new TransportTap;
  tap->nextSend = soap->fsend;
  tap->nextRecv = soap->frecv;
  soap->fsend = tapSend;
  soap->frecv = tapRecv;
  plugin->id = kTapId;
  plugin->data = tap;
  plugin->fcopy = nullptr;  // contexts with a tap are never copied
  plugin->fdelete = tapDelete;
  return SOAP_OK;
}

char* duplicateForWire(struct soap* soap, const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return soap_strdup(soap, util::cp1252ToUtf8(*text).c_str());
}

std::optional<std::string> readFromWire(const char* text) {
  if (text == nullptr) return std::nullopt;
  return util::utf8ToCp1252(text);
}

// The toolkit tells server, client, must-understand and version faults apart
// only when the peer happens to bind the envelope namespace to the prefix
// "SOAP-ENV" itself; any other prefix ("s:", "soap:") leaves the generic fault
// code. The code read from the fault is already expressed in our own
// prefixes, so the classification is made again from it. SOAP 1.1 dotted
// codes ("Server.Database") belong to their first part.
int classifyFault(struct soap* soap) {
  const struct SOAP_ENV__Fault* fault = soap->fault;
  if (fault == nullptr) return SOAP_FAULT;
  const char* code = fault->faultcode;
  if (soap->version == 2 && fault->SOAP_ENV__Code != nullptr && fault->SOAP_ENV__Code->SOAP_ENV__Value != nullptr) {
    code = fault->SOAP_ENV__Code->SOAP_ENV__Value;
  }
  if (code == nullptr) return SOAP_FAULT;
  std::string local = code;
  const std::string envelopePrefix = "SOAP-ENV:";
  if (local.compare(0, envelopePrefix.size(), envelopePrefix) != 0) return SOAP_FAULT;
  local.erase(0, envelopePrefix.size());
  local = local.substr(0, local.find('.'));
  if (local == "Server" || local == "Receiver") return SOAP_SVR_FAULT;
  if (local == "Client" || local == "Sender") return SOAP_CLI_FAULT;
  if (local == "MustUnderstand") return SOAP_MUSTUNDERSTAND;
  if (local == "VersionMismatch") return SOAP_VERSIONMISMATCH;
  return SOAP_FAULT;
}

}  // namespace

CPexaClient::CPexaClient() : soap_(soap_new()) {
  setupPexaContext(soap_);
  soap_register_plugin(soap_, tapCreate);
}

CPexaClient::~CPexaClient() {
  soap_destroy(soap_);
  soap_end(soap_);
  soap_free(soap_);
}

void CPexaClient::setTimeouts(int connectSeconds, int sendSeconds, int receiveSeconds) {
  soap_->connect_timeout = connectSeconds;
  soap_->send_timeout = sendSeconds;
  soap_->recv_timeout = receiveSeconds;
}

int CPexaClient::receiveTimeout() const { return soap_->recv_timeout; }

void CPexaClient::setTransportObservers(ByteObserver sent, ByteObserver received) {
  TransportTap* tap = tapOf(soap_);
  tap->sent = std::move(sent);
  tap->received = std::move(received);
}

int CPexaClient::post(const std::string& endpoint, const std::string& action, const PexaTransaction& request,
                      PexaTransaction* response) {
  if (endpoint.empty()) {
    // The generated call would fall back to its built-in location.
    return soap_set_sender_error(soap_, "No SOAP endpoint defined", nullptr, SOAP_TCP_ERROR);
  }
  auto* req = soap_new_korvid__PEXATransaction(soap_);
  auto* resp = response != nullptr ? soap_new_korvid__PEXATransaction(soap_) : nullptr;
  if (req == nullptr || (response != nullptr && resp == nullptr)) return soap_->error = SOAP_EOM;
  req->Format = duplicateForWire(soap_, request.format);
  req->Value = duplicateForWire(soap_, request.value);

  int result = soap_call___korvid__PEXAService(soap_, endpoint.c_str(), action.empty() ? nullptr : action.c_str(),
                                              req, resp);
  if (result == SOAP_FAULT) result = soap_->error = classifyFault(soap_);
  if (response != nullptr) {
    // A failed call returns no transaction: what a broken answer left in the
    // object (a truncated message, say) must not pass for the insurer's reply.
    response->format = result == SOAP_OK ? readFromWire(resp->Format) : std::nullopt;
    response->value = result == SOAP_OK ? readFromWire(resp->Value) : std::nullopt;
  }
  return result;
}

int CPexaClient::errorCode() const { return soap_->error; }

std::string CPexaClient::getSoapFault(std::string* faultClass, std::string* faultCode, std::string* faultString,
                                      std::string* faultDetail) {
  return ::getSoapFault(soap_, faultClass, faultCode, faultString, faultDetail);
}

void CPexaClient::reset() {
  soap_closesock(soap_);
  soap_destroy(soap_);
  soap_end(soap_);
}
