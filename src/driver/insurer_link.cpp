#include "driver/insurer_link.h"

#include "certs/credential_cache.h"
#include "certs/revocation_list.h"
#include "platform/env.h"
#include "platform/stop_signal.h"
#include "soap/client_setup.h"
#include "soap/pexa_client.h"
#include "soap/tls_setup.h"
#include "soap/wsse_client.h"

namespace driver {

InsurerLink::InsurerLink(platform::Env& env, int crlPublishNid)
    : fs_(env.files()), crlPublishNid_(crlPublishNid), client_(std::make_unique<CPexaClient>()) {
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

void InsurerLink::reset() {
  client_->reset();
  resetTls(*client_);
  if (wsSecurity_) wsSecurity_->reset();
  // Last: the resets above find the callbacks they chained still in place.
  restoreClientBaseline(*client_);
}

}  // namespace driver
