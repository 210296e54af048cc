#include "soap/pexa_client.h"

#include <sys/socket.h>
#include <strings.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <exception>
#include <new>
#include <optional>

#include "base/call_deadline.h"
#include "base/result_codes.h"
#include "soap/message_trust.h"
#include "soap/soap_context.h"
#include "soap/soap_fault.h"
#include "util/cp1252.h"

// The statuses the layers above tell apart by name carry the toolkit's values.
static_assert(kSoapOk == SOAP_OK && kSoapEndOfInput == SOAP_EOF && kSoapNoData == SOAP_NO_DATA &&
                  kSoapTcpError == SOAP_TCP_ERROR && kSoapSslError == SOAP_SSL_ERROR &&
                  kSoapVersionMismatch == SOAP_VERSIONMISMATCH,
              "toolkit statuses renumbered");

namespace {

// The transport tap: a small plug-in that sits between the toolkit and the
// client's transport (its connection callbacks lead there) and shows every
// block to the observers. A plug-in keeps its data in the context without
// using the context's user pointer, which belongs to the application.
const char kTapId[] = "tavrin-transport-tap";

//
// The tap also bounds the whole call: the toolkit's time-outs apply to each
// read and write, so a peer that sends one byte now and then would hold a call
// for ever. A call has one deadline, the receive time-out after its connection
// was made (the TCP connect before it has the connect time-out): the TLS
// handshake (made by the toolkit inside its open function, from the moment the
// connection stands), every write of the request and every read of the answer
// end by it. Every read and write is given at most the time left until then,
// and none starts after it; a stop request ends a handshake at once.
//
// Every function the toolkit or OpenSSL calls back is a C boundary: nothing may
// be thrown through it. What fails in our code there (an observer that throws,
// memory) ends the call with an error status and a text that says so.
using Clock = std::chrono::steady_clock;

struct TransportTap {
  CPexaClient::ByteObserver sent;
  CPexaClient::ByteObserver received;
  CPexaClient::StopPredicate stopRequested;  // empty: never
  SoapTransport* transport = nullptr;        // not owned
  int (*nextParseHeader)(struct soap*, const char*, const char*) = nullptr;
  int (*nextSslAuth)(struct soap*) = nullptr;

  // Per call.
  long long exchangeMicros = 0;          // the receive time-out; 0: none
  std::optional<CallDeadline> deadline;  // set once the connection stands
  bool deadlinePassed = false;  // the call was cut at its deadline
  bool endedPastDeadline = false;  // the call returned at or after its deadline
  bool readTimedOut = false;    // a read waited its whole time-out for nothing
  bool latinDeclared = false;   // the answer declared a single-byte charset
  std::size_t receivedBytes = 0;
  std::string internalFailure;  // our own code failed inside a callback: why
  // The handshake in progress (inside the open function).
  long long handshakeBudgetMicros = 0;  // 0: none
  bool handshakeHasDeadline = false;
  Clock::time_point handshakeDeadline;
  bool handshakeStarted = false;
  Clock::time_point handshakeStart;  // the TCP connection stands
  enum class Cut { kNone, kDeadline, kStop } handshakeCut = Cut::kNone;
  CPexaClient::MonotonicClock monotonicNs;  // empty: the steady clock
};

Clock::time_point nowOf(const TransportTap& tap) {
  return tap.monotonicNs ? Clock::time_point(std::chrono::nanoseconds(tap.monotonicNs())) : Clock::now();
}

// The call's deadline counts from the moment its connection stands.
void startDeadline(TransportTap* tap, Clock::time_point connectedAt) {
  if (tap->exchangeMicros != 0) {
    tap->deadline.emplace(connectedAt, std::chrono::microseconds(tap->exchangeMicros));
  } else {
    tap->deadline.reset();
  }
}

// Notes what failed in a callback; the first failure of a call is the one told.
void noteInternalFailure(TransportTap* tap, const char* where, const char* what) noexcept {
  if (tap == nullptr || !tap->internalFailure.empty()) return;
  try {
    tap->internalFailure = std::string("Internal error in the ") + where + ": " + (what != nullptr ? what : "unknown");
  } catch (...) {
    // No memory for the text: the status still tells.
  }
}

// The toolkit honours an XML declaration of ISO-8859-1 but reads one of
// Windows-1252 as UTF-8. The declaration is renamed in place (same length, so
// that the HTTP body length still holds); the bytes then reach us one for one.
// Only a declaration within the answer's first block is seen. Every index is
// checked against the block: the bytes are the peer's.
constexpr std::size_t kDeclarationSearchBytes = 4096;

char lowerAscii(char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

// Where needle (lower case) starts in [from, to) of buffer, case-insensitively; to when absent.
std::size_t findFolded(const char* buffer, std::size_t from, std::size_t to, const char* needle) {
  const std::size_t length = std::strlen(needle);
  for (std::size_t i = from; i < to && to - i >= length; ++i) {
    std::size_t k = 0;
    while (k < length && lowerAscii(buffer[i + k]) == needle[k]) ++k;
    if (k == length) return i;
  }
  return to;
}

void renameWindows1252Declaration(TransportTap* tap, char* buffer, std::size_t n) {
  static const char kLabel[] = "windows-1252";
  static const char kLatin[] = "ISO-8859-1";  // two characters shorter
  constexpr std::size_t kLabelLength = sizeof kLabel - 1;
  constexpr std::size_t kLatinLength = sizeof kLatin - 1;
  static_assert(kLatinLength + 2 == kLabelLength, "the new label, its quote and two spaces fill the old one");
  const char* opener = static_cast<const char*>(memmem(buffer, n, "<?xml", 5));  // XML's names are case-sensitive
  if (opener == nullptr) return;
  const std::size_t start = static_cast<std::size_t>(opener - buffer);
  const std::size_t end = findFolded(buffer, start, n, "?>");  // the declaration is [start, end)
  if (end == n) return;
  std::size_t at = findFolded(buffer, start, end, "encoding=");
  if (at == end) return;
  at += std::strlen("encoding=");
  // The quote, the label and the closing quote, all inside the declaration.
  if (end - at < kLabelLength + 2) return;
  const char quote = buffer[at];
  if (quote != '"' && quote != '\'') return;
  for (std::size_t k = 0; k < kLabelLength; ++k) {
    if (lowerAscii(buffer[at + 1 + k]) != kLabel[k]) return;
  }
  if (buffer[at + 1 + kLabelLength] != quote) return;
  std::memcpy(buffer + at + 1, kLatin, kLatinLength);
  buffer[at + 1 + kLatinLength] = quote;
  buffer[at + 1 + kLatinLength + 1] = ' ';
  buffer[at + 1 + kLatinLength + 2] = ' ';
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
  if (!tap->deadline) {
    transfer();
    return true;
  }
  const Clock::time_point now = nowOf(*tap);
  if (tap->deadline->passed(now)) {
    tap->deadlinePassed = true;
    return false;
  }
  const long long left = std::chrono::duration_cast<std::chrono::microseconds>(tap->deadline->left(now)).count();
  const int saved = *timeout;
  if (left < timeoutMicros(saved)) *timeout = -static_cast<int>(left > 0 ? left : 1);
  transfer();
  *timeout = saved;
  return true;
}

int tapSend(struct soap* soap, const char* data, size_t size) noexcept {
  TransportTap* tap = tapOf(soap);
  if (tap == nullptr) return SOAP_EOM;
  try {
    // Shown before it goes out, so that the log holds what was about to be sent even when sending fails.
    if (tap->sent) tap->sent(data, size);
    int result = SOAP_EOF;
    if (!withinDeadline(tap, &soap->send_timeout, [&] { result = tap->transport->send(soap, data, size); })) {
      soap->errnum = 0;
      return SOAP_EOF;
    }
    return result;
  } catch (const std::exception& e) {
    noteInternalFailure(tap, "send observer", e.what());
  } catch (...) {
    noteInternalFailure(tap, "send observer", nullptr);
  }
  soap->errnum = 0;
  return SOAP_EOF;
}

size_t tapRecv(struct soap* soap, char* buffer, size_t capacity) noexcept {
  TransportTap* tap = tapOf(soap);
  if (tap == nullptr) return 0;
  try {
    size_t n = 0;
    const Clock::time_point start = nowOf(*tap);
    const int perRead = soap->recv_timeout;
    if (!withinDeadline(tap, &soap->recv_timeout, [&] { n = tap->transport->receive(soap, buffer, capacity); })) {
      soap->errnum = 0;
      return 0;
    }
    if (n > capacity) n = 0;  // a transport that claims more than the buffer holds has failed
    if (n == 0 && soap->errnum == 0) {
      // Nothing came: the peer closed, or the wait ran out. Which one decides the text of the error.
      const Clock::time_point now = nowOf(*tap);
      if (tap->deadline && tap->deadline->passed(now)) {
        tap->deadlinePassed = true;
      } else if (perRead != 0 && std::chrono::duration_cast<std::chrono::microseconds>(now - start).count() >=
                                     timeoutMicros(perRead)) {
        tap->readTimedOut = true;
      }
    }
    if (n > 0 && tap->received) tap->received(buffer, n);
    if (n > 0 && tap->receivedBytes < kDeclarationSearchBytes) renameWindows1252Declaration(tap, buffer, n);
    tap->receivedBytes += n;
    return n;
  } catch (const std::exception& e) {
    noteInternalFailure(tap, "receive observer", e.what());
  } catch (...) {
    noteInternalFailure(tap, "receive observer", nullptr);
  }
  soap->errnum = 0;
  return 0;
}

// The answer's Content-Type names its charset. The toolkit reads anything but
// UTF-8 as ISO-8859-1 only when the XML declaration says so; a charset given in
// the HTTP header alone must switch it too.
bool isSingleByteCharset(const char* contentType) {
  if (contentType == nullptr) return false;
  std::string text = contentType;
  for (char& c : text) c = lowerAscii(c);
  std::size_t at = text.find("charset=");
  if (at == std::string::npos) return false;
  at += std::strlen("charset=");
  if (at < text.size() && text[at] == '"') ++at;
  if (at > text.size()) return false;
  const std::size_t stop = text.find_first_of("\"; ", at);
  const std::string label = text.substr(at, stop == std::string::npos ? std::string::npos : stop - at);
  return label == "windows-1252" || label == "cp1252" || label == "iso-8859-1" || label == "latin1";
}

int tapParseHeader(struct soap* soap, const char* key, const char* value) noexcept {
  TransportTap* tap = tapOf(soap);
  if (tap == nullptr) return SOAP_EOM;
  const int result = tap->nextParseHeader(soap, key, value);
  try {
    if (key != nullptr && strcasecmp(key, "Content-Type") == 0 && isSingleByteCharset(value)) {
      tap->latinDeclared = true;
      soap->mode |= SOAP_ENC_LATIN;
      soap->imode |= SOAP_ENC_LATIN;  // taken up again when the body begins; cleared after the call
    }
  } catch (const std::exception& e) {
    noteInternalFailure(tap, "header reader", e.what());
    return SOAP_EOM;
  } catch (...) {
    noteInternalFailure(tap, "header reader", nullptr);
    return SOAP_EOM;
  }
  return result;
}

// The TLS handshake runs inside the toolkit's open function, which calls SSL_connect again after
// every wait (a tenth of a second at most) while the handshake is unfinished, but counts only the
// waits that saw nothing: a peer that drips its handshake byte by byte would hold it for ever.
// OpenSSL tells each return of SSL_connect to this callback; once the handshake's time is up or a
// stop is requested, the socket's reading side is shut, the next read sees the end and the toolkit
// gives up. The callback finds the tap of the handshake in progress on its own thread.
thread_local TransportTap* gHandshakeTap = nullptr;

bool stopRequested(TransportTap* tap) noexcept {
  if (!tap->stopRequested) return false;
  try {
    return tap->stopRequested();
  } catch (...) {
    return false;  // a predicate that fails has not asked for a stop; the deadline still holds
  }
}

void handshakeWatch(const SSL* ssl, int where, int ret) noexcept {
  TransportTap* tap = gHandshakeTap;
  if (tap == nullptr) return;
  if ((where & SSL_CB_HANDSHAKE_START) != 0 && !tap->handshakeStarted) {
    tap->handshakeStarted = true;
    tap->handshakeStart = nowOf(*tap);
    if (tap->handshakeBudgetMicros != 0) {
      // With a receive time-out this is the call's deadline, counted from the same moment.
      tap->handshakeHasDeadline = true;
      tap->handshakeDeadline = tap->handshakeStart + std::chrono::microseconds(tap->handshakeBudgetMicros);
    }
  }
  if ((where & SSL_CB_CONNECT_EXIT) != SSL_CB_CONNECT_EXIT || ret > 0 ||
      tap->handshakeCut != TransportTap::Cut::kNone) {
    return;
  }
  if (stopRequested(tap)) {
    tap->handshakeCut = TransportTap::Cut::kStop;
  } else if (tap->handshakeHasDeadline && nowOf(*tap) >= tap->handshakeDeadline) {
    tap->handshakeCut = TransportTap::Cut::kDeadline;
  } else {
    return;
  }
  const int fd = SSL_get_fd(ssl);
  if (fd >= 0) ::shutdown(fd, SHUT_RD);
}

int tapSslAuth(struct soap* soap) noexcept {
  TransportTap* tap = tapOf(soap);
  if (tap == nullptr || tap->nextSslAuth == nullptr) return SOAP_SSL_ERROR;
  const int result = tap->nextSslAuth(soap);
  if (result == SOAP_OK && soap->ctx != nullptr) SSL_CTX_set_info_callback(soap->ctx, handshakeWatch);
  return result;
}

SOAP_SOCKET tapOpen(struct soap* soap, const char* endpoint, const char* host, int port) noexcept {
  TransportTap* tap = tapOf(soap);
  if (tap == nullptr) {
    soap->error = SOAP_EOM;
    return SOAP_INVALID_SOCKET;
  }
  // A context made before this call (kept between calls) gets the watch here; one the toolkit makes
  // inside the open function gets it through tapSslAuth.
  if (soap->ctx != nullptr) SSL_CTX_set_info_callback(soap->ctx, handshakeWatch);
  tap->handshakeCut = TransportTap::Cut::kNone;
  tap->handshakeHasDeadline = false;  // set when the handshake starts
  tap->handshakeStarted = false;
  // The receive time-out; without one the connect time-out, so that no handshake waits for ever.
  const int handshakeTimeout = soap->recv_timeout != 0 ? soap->recv_timeout : soap->connect_timeout;
  tap->handshakeBudgetMicros = handshakeTimeout != 0 ? timeoutMicros(handshakeTimeout) : 0;
  gHandshakeTap = tap;
  const SOAP_SOCKET socket = tap->transport->open(soap, endpoint, host, port);
  gHandshakeTap = nullptr;
  if (soap_valid_socket(socket)) startDeadline(tap, tap->handshakeStarted ? tap->handshakeStart : nowOf(*tap));
  if (tap->handshakeCut == TransportTap::Cut::kNone) return socket;
  if (soap_valid_socket(socket)) {
    // The handshake finished all the same (its last bytes were in already): the call goes on, and a
    // reading side that was shut ends it at its first read.
    tap->handshakeCut = TransportTap::Cut::kNone;
    return socket;
  }
  if (tap->handshakeCut == TransportTap::Cut::kStop) {
    soap_set_sender_error(soap, "Stopped", "The TLS handshake was ended by a stop request", SOAP_SSL_ERROR);
  } else {
    const long long seconds = tap->handshakeBudgetMicros / 1000000;
    const std::string text = "TLS handshake not completed within " + std::to_string(seconds) +
                             (seconds == 1 ? " second" : " seconds");
    soap_set_sender_error(soap, "Timeout", soap_strdup(soap, text.c_str()), SOAP_TCP_ERROR);
  }
  soap->errnum = 0;
  return SOAP_INVALID_SOCKET;
}

// The rest of a connection's life goes to the transport as it is. Once the tap is gone (the
// context is being freed, its connection already closed) there is nothing left to act on.
int tapPoll(struct soap* soap) noexcept {
  TransportTap* tap = tapOf(soap);
  return tap != nullptr ? tap->transport->poll(soap) : SOAP_EOF;
}

int tapClose(struct soap* soap) noexcept {
  TransportTap* tap = tapOf(soap);
  return tap != nullptr ? tap->transport->close(soap) : SOAP_OK;
}

int tapShutdownSocket(struct soap* soap, SOAP_SOCKET socket, int how) noexcept {
  TransportTap* tap = tapOf(soap);
  return tap != nullptr ? tap->transport->shutdownSocket(soap, socket, how) : SOAP_OK;
}

int tapCloseSocket(struct soap* soap, SOAP_SOCKET socket) noexcept {
  TransportTap* tap = tapOf(soap);
  return tap != nullptr ? tap->transport->closeSocket(soap, socket) : SOAP_OK;
}

void tapDelete(struct soap*, struct soap_plugin* plugin) noexcept { delete static_cast<TransportTap*>(plugin->data); }

// arg: the client's transport (not null).
int tapCreate(struct soap* soap, struct soap_plugin* plugin, void* arg) noexcept {
  auto* tap = new (std::nothrow) TransportTap;
  if (tap == nullptr) return SOAP_EOM;
  tap->transport = static_cast<SoapTransport*>(arg);
  tap->nextParseHeader = soap->fparsehdr;
  tap->nextSslAuth = soap->fsslauth;
  soap->fopen = tapOpen;
  soap->fsend = tapSend;
  soap->frecv = tapRecv;
  soap->fpoll = tapPoll;
  soap->fclose = tapClose;
  soap->fshutdownsocket = tapShutdownSocket;
  soap->fclosesocket = tapCloseSocket;
  soap->fparsehdr = tapParseHeader;
  soap->fsslauth = tapSslAuth;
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
  // The toolkit's own connection, taken before the tap replaces its callbacks.
  ownTransport_ = socketTransport(soap_);
  setUp(*ownTransport_);
}

CPexaClient::CPexaClient(SoapTransport& transport) : soap_(soap_new()) { setUp(transport); }

void CPexaClient::setUp(SoapTransport& transport) {
  // The system's socket buffer sizes (autotuned) instead of two setsockopt calls per connection.
  soap_->sndbuf = 0;
  soap_->rcvbuf = 0;
  setupPexaContext(soap_);
  soap_register_plugin_arg(soap_, tapCreate, &transport);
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
  if (tap == nullptr) return;
  tap->sent = std::move(sent);
  tap->received = std::move(received);
}

void CPexaClient::setMonotonicClock(MonotonicClock clock) {
  if (TransportTap* tap = tapOf(soap_)) tap->monotonicNs = std::move(clock);
}

void CPexaClient::setStopRequested(StopPredicate stopRequested) {
  if (TransportTap* tap = tapOf(soap_)) tap->stopRequested = std::move(stopRequested);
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

  TransportTap* tap = tapOf(soap_);
  if (tap == nullptr) return soap_set_sender_error(soap_, "The transport tap could not be set up", nullptr, SOAP_EOM);
  tap->exchangeMicros = soap_->recv_timeout != 0 ? timeoutMicros(soap_->recv_timeout) : 0;
  // A connection kept open from an earlier call stands already; a new one starts the deadline anew.
  tap->deadline.reset();
  if (soap_valid_socket(soap_->socket)) startDeadline(tap, nowOf(*tap));
  tap->deadlinePassed = false;
  tap->endedPastDeadline = false;
  tap->readTimedOut = false;
  tap->latinDeclared = false;
  tap->receivedBytes = 0;
  tap->internalFailure.clear();
  tap->handshakeCut = TransportTap::Cut::kNone;

  int result = soap_call___korvid__PEXAService(soap_, endpoint.c_str(), action.empty() ? nullptr : action.c_str(),
                                              req, resp);
  const bool singleByte = tap->latinDeclared || (soap_->mode & SOAP_ENC_LATIN) != 0;
  soap_->imode &= ~SOAP_ENC_LATIN;
  tap->endedPastDeadline = tap->deadline && tap->deadline->passed(nowOf(*tap));
  tap->deadline.reset();
  if (!tap->internalFailure.empty()) {
    // Our own code failed under the toolkit: that, not what the toolkit made of it, is the error.
    soap_->errnum = 0;
    result = soap_set_sender_error(soap_, soap_strdup(soap_, tap->internalFailure.c_str()), nullptr, SOAP_EOM);
  }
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

bool CPexaClient::deadlinePassed() const {
  const TransportTap* tap = tapOf(soap_);
  return tap != nullptr && tap->endedPastDeadline;
}

std::string CPexaClient::getSoapFault(std::string* faultClass, std::string* faultCode, std::string* faultString,
                                      std::string* faultDetail) {
  return ::getSoapFault(soap_, faultClass, faultCode, faultString, faultDetail);
}

void CPexaClient::reset() {
  soap_closesock(soap_);
  soap_destroy(soap_);
  soap_end(soap_);
}
