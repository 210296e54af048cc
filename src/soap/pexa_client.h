// Client of the insurer's service: posts one CDAnet transaction (format name
// and message text) to an endpoint and reads the transaction that comes back.
//
// The client owns one toolkit context for its whole life (the driver keeps
// one for the run loop). A call leaves what it read in the context until
// reset(), so that the fault of a failed call can still be examined. Texts
// are Windows-1252 on our side and UTF-8 on the wire. Calls travel on a
// transport (soap_transport.h): the toolkit's own TCP and TLS connection, or
// one the caller supplies. Not thread-safe: one thread uses a client at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "soap/answer_binding.h"
#include "soap/soap_transport.h"

struct soap;

// One transaction object. An absent member travels as xsi:nil="true" and an
// absent or nil element comes back as an absent member.
struct PexaTransaction {
  std::optional<std::string> format;  // "CDANET4"...
  std::optional<std::string> value;   // the CDAnet message text
};

class CPexaClient {
 public:
  static constexpr const char* kDefaultAction = "urn:pexa:v1:PEXAService";

  // Calls go over the network: TCP, with TLS for https endpoints.
  CPexaClient();
  // Calls go over transport (not owned; it must outlive the client). Everything above the
  // transport (observers, time limits, TLS handshake watch) works as over the network.
  explicit CPexaClient(SoapTransport& transport);
  ~CPexaClient();
  CPexaClient(const CPexaClient&) = delete;
  CPexaClient& operator=(const CPexaClient&) = delete;

  // Time-outs in seconds for connecting, sending and receiving; 0 waits
  // without limit. The connect time-out bounds the TCP connect; the receive
  // time-out, counted from the moment the connection stands, is the call's one
  // deadline for all that follows: a TLS handshake not done by then ends the
  // call with 28 ("TLS handshake not completed within N seconds"), a call with
  // no complete answer by then ends with -1, however the peer trickles its
  // bytes (the send time-out only limits each write within it). A call ends
  // within the connect time-out plus the receive time-out.
  void setTimeouts(int connectSeconds, int sendSeconds, int receiveSeconds);
  int receiveTimeout() const;

  // Called with every block of bytes handed to or taken from the network
  // (HTTP headers included), on the calling thread, during post: a block to
  // send before it is sent, a block received after it came. Either may be
  // empty.
  using ByteObserver = std::function<void(const char* data, std::size_t size)>;
  void setTransportObservers(ByteObserver sent, ByteObserver received);

  // The monotonic clock (nanoseconds) the call's deadline is kept on: the program's own, so that
  // every deadline reads one clock. Without one, the process's steady clock.
  using MonotonicClock = std::function<std::int64_t()>;
  void setMonotonicClock(MonotonicClock clock);

  // Asked at every step of a TLS handshake (at least ten times a second while it waits): true ends
  // the handshake, and the call, with 30 ("The TLS handshake was ended by a stop request") before
  // any byte of the request is sent. A connection once open runs to the call's end or deadline.
  // Empty: never.
  using StopPredicate = std::function<bool()>;
  void setStopRequested(StopPredicate stopRequested);

  // Posts request to endpoint (an http or https URL) with the SOAP action
  // (empty: kDefaultAction) and reads the answer into *response; with a null
  // response only sends. After a failure *response holds no member. Returns the toolkit's error code, also kept in
  // errorCode(): 0 on success; an HTTP status of 300 and above; 1 or 2 for a
  // client or server fault (SOAP 1.1 Client/Server and their dotted
  // refinements, SOAP 1.2 Sender/Receiver), 8 MustUnderstand, 39
  // VersionMismatch, 12 for another fault code, 3-9 and 44 for XML
  // problems, 28 for a connection error, 30 for TLS, kSoapResponseTooLarge
  // (97, result_codes.h) for an answer over the message size limit, -1 when the
  // connection ended before a complete answer (at or after the call's
  // deadline when it was cut there; the fault string says which). An empty
  // endpoint is refused with 28 before any connection is tried. The answer's
  // text is read in the charset it declares (UTF-8, or Windows-1252 and
  // ISO-8859-1 in its XML declaration or HTTP header).
  int post(const std::string& endpoint, const std::string& action, const PexaTransaction& request,
           PexaTransaction* response);

  int errorCode() const;
  // Whether the last call returned at or after its deadline (false when it had
  // none: no connection was made, or there is no receive time-out).
  bool deadlinePassed() const;

  // What the header of the last answer said about the request it answers (RelatesTo, Timestamp);
  // members absent when the answer did not carry them. Of an answer whose signature was verified
  // only the signed headers are taken (see answer_binding.h). Valid after post until reset.
  AnswerHeaders answerHeaders() const;

  // The fault of the last call (see getSoapFault in soap_fault.h).
  std::string getSoapFault(std::string* faultClass, std::string* faultCode, std::string* faultString,
                           std::string* faultDetail);

  // Closes the connection and frees everything the last call read or built.
  void reset();

  // The toolkit context, for the set-up code of the SOAP layer (TLS,
  // WS-Addressing, WS-Security). Not owned by the caller.
  struct soap* context() { return soap_; }

 private:
  void setUp(SoapTransport& transport);

  struct soap* soap_;
  std::unique_ptr<SoapTransport> ownTransport_;  // the network's, when no transport was given
};
