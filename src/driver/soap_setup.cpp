// The set-up of the SOAP client for an attempt of a claim: the destination's endpoint and action,
// TLS, time-outs, proxy, WS-Addressing and WS-Security.
#include "base/log_levels.h"
#include "base/result_codes.h"
#include "driver/claim_pipeline.h"
#include "driver/insurer_link.h"
#include "platform/service_watchdog.h"
#include "soap/client_setup.h"
#include "soap/pexa_client.h"
#include "soap/soap_fault.h"
#include "util/url.h"
#include "util/uuid.h"

namespace {
const char kDefaultAction[] = "urn:pexa:v1:PEXAService";

}  // namespace

namespace driver {

int ClaimPipeline::configureSoap() {
  log(kLogTrace, "CTavrin::configureSoap()");
  CSubmissionEntry& entry = this->entry();
  const DestinationSettings& destination = destination_;
  const MainSettings& main = services_.main;
  CPexaClient& soap = services_.link.client();
  entry.resultCode = 0;

  entry.endpoint = destination.endpoint;
  if (entry.endpoint.empty()) {
    log(kLogError, "No SOAP endpoint defined");
    log(kLogError, getSoapErrorText(kSoapErrorBase + kSoapTcpError, "", true));
    entry.resultCode = kResultGeneralError;
    return entry.resultCode;
  }
  log(kLogDetail, "SOAP Endpoint=" + util::withoutUserInfo(entry.endpoint));
  entry.soapAction = destination.action.empty() ? kDefaultAction : destination.action;
  log(kLogDetail, "SOAP Action=" + entry.soapAction);
  prepareTls();

  if (entry.resultCode == 0) {
    // The destination's own time-outs, else Main's (both resolved when the settings were read).
    soap.setTimeouts(destination.connectTimeout, destination.readWriteTimeout, destination.readWriteTimeout);
    // The call cannot block longer than its time-outs: no hang for the service watchdog meanwhile.
    const int callBound = destination.connectTimeout + 2 * destination.readWriteTimeout;
    if (callBound > 0) platform::watchdogExpectBlocking(1000ULL * static_cast<unsigned>(callBound));

    setupTls();
  }
  if (entry.resultCode == 0) {
    if (!main.proxyServer.empty()) log(kLogTrace, "Setting up proxy server");
    setProxy(soap, main.proxyServer, main.proxyPort, main.proxyUserId, main.proxyPassword);

    entry.messageId.clear();
    if (destination.wsAddressing) {
      log(kLogTrace, "Setting up WS-Addressing");
      entry.messageId = util::newUuidText();
      addWsAddressing(soap, entry.messageId, entry.endpoint, entry.soapAction, destination.fromAddress,
                      destination.replyToAddress, destination.faultToAddress);
    }

    if (destination.wsSecurity) {
      log(kLogTrace, "Setting up WS-Security");
      configureWsSecurity();
    }
  }

  if (entry.resultCode != 0 && soap.errorCode() != 0) {
    std::string faultClass, faultCode, faultString, faultDetail;
    if (!soap.getSoapFault(&faultClass, &faultCode, &faultString, &faultDetail).empty() && services_.logger) {
      logSoapFaultReport(*services_.logger, faultClass, faultCode, faultString, faultDetail);
    }
    log(kLogError, getSoapErrorText(kSoapErrorBase + static_cast<unsigned long>(soap.errorCode()), "", true));
  }
  return entry.resultCode;
}

}  // namespace driver
