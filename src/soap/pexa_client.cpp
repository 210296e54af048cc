#include "soap/pexa_client.h"

#include <chrono>
#include <climits>
#include <cstring>
#include <strings.h>

#include "base/result_codes.h"
#include "soap/message_trust.h"
#include "soap/soap_context.h"
#include "soap/soap_fault.h"
#include "util/cp1252.h"

// The statuses the layers above tell apart by name carry the toolkit's values.
static_assert(kSoapEndOfInput == SOAP_EOF && kSoapNoData == SOAP_NO_DATA && kSoapTcpError == SOAP_TCP_ERROR &&
                  kSoapSslError == SOAP_SSL_ERROR && kSoapVersionMismatch == SOAP_VERSIONMISMATCH,
              "toolkit statuses renumbered");

namespace {

// The transport tap: a small plug-in that sits between the toolkit and its
// send and receive functions and shows every block to the observers. A
// plug-in keeps its data in the context without using the context's user
// pointer, which belongs to the application.
const char kTapId[] = "tavrin-transport-tap";

//
// The tap also bounds the whole call: the toolkit's time-outs apply to each
// read and write, so a peer that sends one byte now and then would hold a call
// for ever. Every read and write is given at most the time left until the
// call's deadline, and none starts after it.
using Clock = std::chrono::steady_clock;

struct TransportTap {
  CPexaClient::ByteObserver sent;
  CPexaClient::ByteObserver received;
  int (*nextSend)(struct soap*, const char*, size_t) = nullptr;
  size_t (*nextRecv)(struct soap*, char*, size_t) = nullptr;
  int (*nextParseHeader)(struct soap*, const char*, const char*) = nullptr;

  // Per call.
  bool hasDeadline = false;
  Clock::time_point deadline;
  bool deadlinePassed = false;  // the call was cut at its deadline
  bool readTimedOut = false;    // a read waited its whole time-out for nothing
  bool latinDeclared = false;   // the answer declared a single-byte charset
  std::size_t receivedBytes = 0;
  CPexaClient::MonotonicClock monotonicNs;  // empty: the steady clock
};

Clock::time_point nowOf(const TransportTap& tap) {
  return tap.monotonicNs ? Clock::time_point(std::chrono::nanoseconds(tap.monotonicNs())) : Clock::now();
}

// The toolkit honours an XML declaration of ISO-8859-1 but reads one of
// Windows-1252 as UTF-8. The declaration is renamed in place (same length, so
// that the HTTP body length still holds); the bytes then reach us one for one.
// Only a declaration within the answer's first block is seen.
constexpr std::size_t kDeclarationSearchBytes = 4096;

void renameWindows1252Declaration(TransportTap* tap, char* buffer, std::size_t n) {
  const std::string text(buffer, n);
  const std::size_t start = text.find("<?xml");
  if (start == std::string::npos) return;
  const std::size_t end = text.find("?>", start);
  if (end == std::string::npos) return;
  std::string declaration = text.substr(start, end - start);
  for (char& c : declaration) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  static const char kLabel[] = "windows-1252";
  static const char kLatin[] = "ISO-8859-1";  // two characters shorter
  std::size_t at = declaration.find("encoding=");
  if (at == std::string::npos) return;
  at += std::strlen("encoding=") + 1;  // past the quote
  if (declaration.compare(at, std::strlen(kLabel), kLabel) != 0) return;
  const char quote = buffer[start + at - 1];
  if (buffer[start + at + std::strlen(kLabel)] != quote) return;
  std::memcpy(buffer + start + at, kLatin, std::strlen(kLatin));
  buffer[start + at + std::strlen(kLatin)] = quote;
  buffer[start + at + std::strlen(kLatin) + 1] = ' ';
  buffer[start + at + std::strlen(kLatin) + 2] = ' ';
  tap->latinDeclared = true;
}

TransportTap* tapOf(struct soap* soap) { return static_cast<TransportTap*>(soap_lookup_plugin(soap, kTapId)); }

// A toolkit time-out (seconds when positive, microseconds when negative, 0 for
// none) in microseconds; LLONG_MAX for none.
long long timeoutMicros(int timeout) {
  if (timeout > 0) return static_cast<long long>(timeout) * 1000000;
  if (timeout < 0) return -static_cast<long long>(timeout);
  return LLONG_MAX;
}

// Runs one transfer with its time-out cut to what is left of the call. Returns
// false without running it when the deadline has passed.
template <typename Transfer>
bool withinDeadline(TransportTap* tap, int* timeout, Transfer transfer) {
  if (!tap->hasDeadline) {
    transfer();
    return true;
  }
  const Clock::time_point now = nowOf(*tap);
  if (now >= tap->deadline) {
    tap->deadlinePassed = true;
    return false;
  }
  const long long left = std::chrono::duration_cast<std::chrono::microseconds>(tap->deadline - now).count();
  const int saved = *timeout;
  if (left < timeoutMicros(saved)) *timeout = -static_cast<int>(left > 0 ? left : 1);
  transfer();
  *timeout = saved;
  return true;
}

int tapSend(struct soap* soap, const char* data, size_t size) {
  TransportTap* tap = tapOf(soap);
  // Shown before it goes out, so that the log holds what was about to be sent even when sending fails.
  if (tap->sent) tap->sent(data, size);
  int result = SOAP_EOF;
  if (!withinDeadline(tap, &soap->send_timeout, [&] { result = tap->nextSend(soap, data, size); })) {
    soap->errnum = 0;
    return SOAP_EOF;
  }
  return result;
}

size_t tapRecv(struct soap* soap, char* buffer, size_t capacity) {
  TransportTap* tap = tapOf(soap);
  size_t n = 0;
  const Clock::time_point start = nowOf(*tap);
  const int perRead = soap->recv_timeout;
  if (!withinDeadline(tap, &soap->recv_timeout, [&] { n = tap->nextRecv(soap, buffer, capacity); })) {
    soap->errnum = 0;
    return 0;
  }
  if (n == 0 && soap->errnum == 0) {
    // Nothing came: the peer closed, or the wait ran out. Which one decides the text of the error.
    const Clock::time_point now = nowOf(*tap);
    if (tap->hasDeadline && now >= tap->deadline) {
      tap->deadlinePassed = true;
    } else if (perRead != 0 &&
               std::chrono::duration_cast<std::chrono::microseconds>(now - start).count() >= timeoutMicros(perRead)) {
      tap->readTimedOut = true;
    }
  }
  if (n > 0 && tap->received) tap->received(buffer, n);
  if (n > 0 && tap->receivedBytes < kDeclarationSearchBytes) renameWindows1252Declaration(tap, buffer, n);
  tap->receivedBytes += n;
  return n;
}

// The answer's Content-Type names its charset. The toolkit reads anything but
// UTF-8 as ISO-8859-1 only when the XML declaration says so; a charset given in
// the HTTP header alone must switch it too.
bool isSingleByteCharset(const char* contentType) {
  if (contentType == nullptr) return false;
  std::string text = contentType;
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  std::size_t at = text.find("charset=");
  if (at == std::string::npos) return false;
  at += std::strlen("charset=");
  if (at < text.size() && text[at] == '"') ++at;
  const std::string label = text.substr(at, text.find_first_of("\"; ", at) - at);
  return label == "windows-1252" || label == "cp1252" || label == "iso-8859-1" || label == "latin1";
}

int tapParseHeader(struct soap* soap, const char* key, const char* value) {
  TransportTap* tap = tapOf(soap);
  const int result = tap->nextParseHeader(soap, key, value);
  if (key != nullptr && strcasecmp(key, "Content-Type") == 0 && isSingleByteCharset(value)) {
    tap->latinDeclared = true;
    soap->mode |= SOAP_ENC_LATIN;
    soap->imode |= SOAP_ENC_LATIN;  // taken up again when the body begins; cleared after the call
  }
  return result;
}

void tapDelete(struct soap*, struct soap_plugin* plugin) { delete static_cast<TransportTap*>(plugin->data); }

int tapCreate(struct soap* soap, struct soap_plugin* plugin, void*) {
  auto* tap = new TransportTap;
  tap->nextSend = soap->fsend;
  tap->nextRecv = soap->frecv;
  tap->nextParseHeader = soap->fparsehdr;
  soap->fsend = tapSend;
  soap->frecv = tapRecv;
  soap->fparsehdr = tapParseHeader;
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

// The toolkit hands every text over as UTF-8. Text it read as ISO-8859-1 (the
// answer declared a single-byte charset) holds one code point per byte: those
// bytes are the Windows-1252 text itself, “ ” and € (0x93, 0x94, 0x80) included,
// which a conversion by character would lose.
std::string bytesOfSingleByteText(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
      out += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += '?';  // beyond one byte: cannot have come from a single-byte text
    }
  }
  return out;
}

std::optional<std::string> readFromWire(const char* text, bool singleByte) {
  if (text == nullptr) return std::nullopt;
  return singleByte ? bytesOfSingleByteText(text) : util::utf8ToCp1252(text);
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

int explainEndOfInput(struct soap* soap, const TransportTap& tap) {
  // The toolkit words every end of input without a system error as a time-out
  // ("timed out (60 sec max recv delay)"), whatever the cause. Say what it was.
  if (soap->recv_maxlength != 0 && soap->count > soap->recv_maxlength) {
    const std::string text = "Response larger than the message size limit of " +
                             std::to_string(static_cast<unsigned long long>(soap->recv_maxlength)) + " bytes";
    return soap_set_sender_error(soap, soap_strdup(soap, text.c_str()), nullptr, kSoapResponseTooLarge);
  }
  if (soap->errnum != 0 || tap.readTimedOut) return SOAP_EOF;  // the toolkit's own text is right
  if (tap.deadlinePassed) {
    const long long seconds = timeoutMicros(soap->recv_timeout) / 1000000;
    const std::string text = "End of file or no input: no complete answer within " + std::to_string(seconds) +
                             (seconds == 1 ? " second" : " seconds");
    soap_set_sender_error(soap, soap_strdup(soap, text.c_str()), nullptr, SOAP_EOF);
  } else {
    soap_set_sender_error(soap, "End of file or no input: the answer ended before it was complete", nullptr,
                          SOAP_EOF);
  }
  return SOAP_EOF;
}

}  // namespace

CPexaClient::CPexaClient() : soap_(soap_new()) {
  // The system's socket buffer sizes (autotuned) instead of two setsockopt calls per connection.
  soap_->sndbuf = 0;
  soap_->rcvbuf = 0;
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

void CPexaClient::setMonotonicClock(MonotonicClock clock) { tapOf(soap_)->monotonicNs = std::move(clock); }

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

  TransportTap* tap = tapOf(soap_);
  tap->hasDeadline = soap_->recv_timeout != 0;
  tap->deadline = nowOf(*tap) + std::chrono::microseconds(tap->hasDeadline ? timeoutMicros(soap_->recv_timeout) : 0);
  tap->deadlinePassed = false;
  tap->readTimedOut = false;
  tap->latinDeclared = false;
  tap->receivedBytes = 0;

  int result = soap_call___korvid__PEXAService(soap_, endpoint.c_str(), action.empty() ? nullptr : action.c_str(),
                                              req, resp);
  const bool singleByte = tap->latinDeclared || (soap_->mode & SOAP_ENC_LATIN) != 0;
  soap_->imode &= ~SOAP_ENC_LATIN;
  tap->hasDeadline = false;
  if (result == SOAP_FAULT) result = soap_->error = classifyFault(soap_);
  if (result == SOAP_EOF) result = explainEndOfInput(soap_, *tap);
  if (response != nullptr) {
    // A failed call returns no transaction: what a broken answer left in the
    // object (a truncated message, say) must not pass for the insurer's reply.
    response->format = result == SOAP_OK ? readFromWire(resp->Format, singleByte) : std::nullopt;
    response->value = result == SOAP_OK ? readFromWire(resp->Value, singleByte) : std::nullopt;
  }
  return result;
}

// The statuses the layers above tell apart by name carry the toolkit's values.
static_assert(kSoapEndOfInput == SOAP_EOF && kSoapNoData == SOAP_NO_DATA && kSoapTcpError == SOAP_TCP_ERROR &&
                  kSoapSslError == SOAP_SSL_ERROR && kSoapVersionMismatch == SOAP_VERSIONMISMATCH,
              "toolkit statuses renumbered");

namespace {
// A connection in memory: a socket number that is never used as one.
SOAP_SOCKET memoryOpen(struct soap*, const char*, const char*, int) { return 1 << 20; }
int memoryClose(struct soap*) { return SOAP_OK; }
int memoryCloseSocket(struct soap*, SOAP_SOCKET) { return SOAP_OK; }
int memoryShutdown(struct soap*, SOAP_SOCKET, int) { return SOAP_OK; }
int memoryPoll(struct soap*) { return SOAP_OK; }
}  // namespace

void CPexaClient::useMemoryTransport(MemorySend send, MemoryRecv recv) {
  TransportTap* tap = tapOf(soap_);
  tap->nextSend = send;
  tap->nextRecv = recv;
  soap_->fopen = memoryOpen;
  soap_->fclose = memoryClose;
  soap_->fclosesocket = memoryCloseSocket;
  soap_->fshutdownsocket = memoryShutdown;
  soap_->fpoll = memoryPoll;
}

AnswerHeaders CPexaClient::answerHeaders() const {
  AnswerHeaders headers;
  // A verified answer binds by its signed parts only, read from the message as it was signed.
  std::vector<std::string> signedIds;
  if (lastMessageVerified(soap_, &signedIds)) {
    readSignedBindingHeaders(soap_->dom, signedIds, &headers);
    return headers;
  }
  const struct SOAP_ENV__Header* header = soap_->header;
  if (header == nullptr) return headers;
  if (header->wsa5__RelatesTo != nullptr && header->wsa5__RelatesTo->__item != nullptr) {
    headers.relatesTo = std::string(header->wsa5__RelatesTo->__item);
  }
  const struct _wsu__Timestamp* timestamp =
      header->wsse__Security != nullptr ? header->wsse__Security->wsu__Timestamp : nullptr;
  if (timestamp != nullptr) {
    if (timestamp->Created != nullptr) headers.created = std::string(timestamp->Created);
    if (timestamp->Expires != nullptr) headers.expires = std::string(timestamp->Expires);
  }
  return headers;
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
