// What the driver keeps between attempts to reach the insurers: the SOAP client, the WS-Security
// state, the parsed credentials, the TLS client context and the parsed revocation lists. Each is
// made on first use and read again when its files change; nothing of one claim is kept here.
//
// Used on the loop thread only.
#pragma once

#include <memory>
#include <string>

#include "driver/attempt_outcome.h"
#include "soap/pexa_client.h"

class CPexaClient;
class CTlsContextKeeper;
class CWsSecurity;
namespace certs {
class CCredentialCache;
class CCrlCache;
}
namespace platform {
class Env;
class FileSystem;
}

namespace driver {

// One call to the insurer: where to, what, and its time-outs.
struct CallRequest {
  std::string endpoint;
  std::string action;  // empty: the service's default action
  PexaTransaction transaction;
  std::string messageId;  // the WS-Addressing MessageID the set-up gave the request; empty: none
  int connectTimeout = 0;    // seconds, for the TCP connect
  int readWriteTimeout = 0;  // seconds, for all that follows it
};

class InsurerLink {
 public:
  // env is not owned and outlives the link (its files, and its monotonic clock for the calls'
  // deadlines); crlPublishNid: OpenSSL's number of the "Next CRL Publish" extension.
  InsurerLink(platform::Env& env, int crlPublishNid);
  ~InsurerLink();
  InsurerLink(const InsurerLink&) = delete;
  InsurerLink& operator=(const InsurerLink&) = delete;

  CPexaClient& client() { return *client_; }

  // Posts the request with the client as the attempt's set-up left it and returns what came of the
  // call, as a fresh outcome (called, and the call's code, fault, deadline, time, answer). The call
  // ends within connectTimeout + readWriteTimeout, which the service watchdog is told beforehand.
  AttemptOutcome call(const CallRequest& request);
  CWsSecurity& wsSecurity();
  certs::CCredentialCache& credentials();
  CTlsContextKeeper& tlsContexts();
  certs::CCrlCache& crlCache();

  // Returns the client to idle after an attempt, whatever became of it: connection, TLS and
  // WS-Security state dropped, the toolkit context's callbacks and modes as they were when the link
  // was made; the kept credentials and TLS context left as they are.
  void reset();

 private:
  platform::Env& env_;
  platform::FileSystem& fs_;
  int crlPublishNid_;
  // In this order: the WS-Security object refers to the client and the credentials, and goes first.
  std::unique_ptr<CPexaClient> client_;
  std::unique_ptr<certs::CCredentialCache> credentials_;
  std::unique_ptr<CWsSecurity> wsSecurity_;
  std::unique_ptr<CTlsContextKeeper> tlsContexts_;
  std::unique_ptr<certs::CCrlCache> crlCache_;
};

}  // namespace driver
