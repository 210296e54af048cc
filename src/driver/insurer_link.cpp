/*
 * Holds the SOAP client for the link's whole life and builds the credential cache, WS-Security
 * object, TLS context keeper and revocation list cache only when first asked for. call() sets the
 * client's time-outs, tells the service watchdog how long the post may block, times the post, and
 * fills a fresh AttemptOutcome with the answer or the failure's code and fault parts. reset() runs
 * after each attempt and puts the client back to the baseline it had when the link was made.
 */
#include "driver/insurer_link.h"

#include "base/result_codes.h"
#include "certs/credential_cache.h"
#include "certs/revocation_list.h"
#include "platform/env.h"
#include "platform/service_watchdog.h"
#include "platform/stop_signal.h"
#include "soap/client_setup.h"
#include "soap/pexa_client.h"
#include "soap/tls_setup.h"
#include "soap/wsse_client.h"

namespace driver {

// Header plugins are registered once, here, so reset() can restore that state. The clock lambda
// keeps a reference to env, which must outlive the link.
InsurerLink::InsurerLink(platform::Env& env, int crlPublishNid)
    : env_(env), fs_(env.files()), crlPublishNid_(crlPublishNid), client_(std::make_unique<CPexaClient>()) {
  registerHeaderPlugins(*client_);
  client_->setMonotonicClock([&env] { return env.monotonicNs(); });
  client_->setStopRequested([] { return platform::stopSignal() != 0; });
}

InsurerLink::~InsurerLink() = default;

certs::CCredentialCache& InsurerLink::credentials() {
  if (!credentials_) credentials_ = std::make_unique<certs::CCredentialCache>(fs_);
  return *credentials_;
}

CWsSecurity& InsurerLink::wsSecurity() {
  // credentials() is called first so that the cache exists before the WS-Security object that
  // refers to it.
  if (!wsSecurity_) wsSecurity_ = std::make_unique<CWsSecurity>(*client_, credentials());
  return *wsSecurity_;
}

CTlsContextKeeper& InsurerLink::tlsContexts() {
  if (!tlsContexts_) tlsContexts_ = std::make_unique<CTlsContextKeeper>();
  return *tlsContexts_;
}

certs::CCrlCache& InsurerLink::crlCache() {
  if (!crlCache_) crlCache_ = std::make_unique<certs::CCrlCache>(fs_, crlPublishNid_);
  return *crlCache_;
}

AttemptOutcome InsurerLink::call(const CallRequest& request) {
  AttemptOutcome outcome;
  outcome.called = true;
  outcome.messageId = request.messageId;
  // The read/write value is passed for both the second and the third time-out.
  client_->setTimeouts(request.connectTimeout, request.readWriteTimeout, request.readWriteTimeout);
  // The call cannot block longer than its time-outs: no hang for the service watchdog meanwhile.
  const long bound = static_cast<long>(request.connectTimeout) + request.readWriteTimeout;
  // With connect 10 and read/write 30, the bound is 40 and the watchdog is given 40000. When both
  // are zero, nothing is announced.
  if (bound > 0) platform::watchdogExpectBlocking(1000ULL * static_cast<unsigned long long>(bound));

  PexaTransaction response;
  const std::int64_t start = env_.monotonicNs();
  // Only the post is timed; the set-up before it is not part of callNs.
  outcome.callError = client_->post(request.endpoint, request.action, request.transaction, &response);
  outcome.callNs = env_.monotonicNs() - start;
  // On success the answer and its headers are kept. The fault fields and deadlinePassed keep their
  // defaults.
  if (outcome.callError == kSoapOk) {
    outcome.answer = std::move(response.value);
    outcome.answerHeaders = client_->answerHeaders();
    return outcome;
  }
  outcome.deadlinePassed = client_->deadlinePassed();
  // An HTTP status brings no SOAP fault to read, so fault parts are asked for only for other
  // failures.
  if (!isHttpError(outcome.callError)) {
    outcome.faultText = client_->getSoapFault(&outcome.faultClass, &outcome.faultCode, &outcome.faultString,
                                              &outcome.faultDetail);
  }
  return outcome;
}

void InsurerLink::reset() {
  client_->reset();
  resetTls(*client_);
  // The WS-Security state is reset only if it was ever built.
  if (wsSecurity_) wsSecurity_->reset();
  // Last: the resets above find the callbacks they chained still in place.
  restoreClientBaseline(*client_);
}

}  // namespace driver
