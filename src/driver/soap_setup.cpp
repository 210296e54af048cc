// The SOAP context of the driver: created when the loop starts, set up for the destination before
// every attempt, and returned to idle after it.
#include "base/log_levels.h"
#include "base/result_codes.h"
#include "driver/tavrin.h"
#include "platform/service_watchdog.h"
#include "soap/client_setup.h"
#include "soap/pexa_client.h"
#include "soap/soap_fault.h"
#include "soap/tls_setup.h"
#include "soap/ws_security.h"
#include "util/url.h"
#include "util/uuid.h"

namespace {
const char kDefaultAction[] = "urn:pexa:v1:PEXAService";

}  // namespace

int CTavrin::initSoap() {
  registerHeaderPlugins(*soap_);
  // The transport hooks: every block that goes out or comes in is logged and, when dumping,
  // recorded for the entry being submitted.
  soap_->setTransportObservers(
      [this](const char* data, std::size_t size) {
        if (currentEntry_ == nullptr) return;
        logWithData("Sending " + std::to_string(size) + " bytes to destination " + currentEntry_->destination, data,
                    size);
        recordSent(data, size);
      },
      [this](const char* data, std::size_t size) {
        if (currentEntry_ == nullptr) return;
        logWithData("Received " + std::to_string(size) + " bytes from destination " + currentEntry_->destination,
                    data, size);
        recordReceived(data, size);
      });
  setServerCertificateVerifier(
      *soap_, [this](int ok, const TlsCertificateProblem& problem) { return verifyServerCertificate(ok, problem); });
  return 1;
}

int CTavrin::configureSoap() {
  log(kLogTrace, "CTavrin::configureSoap()");
  CSubmissionEntry& entry = *currentEntry_;
  const driver::DestinationSettings& destination = destinationSettings(entry.destination);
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
    soap_->setTimeouts(destination.connectTimeout, destination.readWriteTimeout, destination.readWriteTimeout);
    // The call cannot block longer than its time-outs: no hang for the service watchdog meanwhile.
    const int callBound = destination.connectTimeout + 2 * destination.readWriteTimeout;
    if (callBound > 0) platform::watchdogExpectBlocking(1000ULL * static_cast<unsigned>(callBound));

    setupTls();
  }
  if (entry.resultCode == 0) {
    if (!main_.proxyServer.empty()) log(kLogTrace, "Setting up proxy server");
    setProxy(*soap_, main_.proxyServer, main_.proxyPort, main_.proxyUserId, main_.proxyPassword);

    entry.messageId.clear();
    if (destination.wsAddressing) {
      log(kLogTrace, "Setting up WS-Addressing");
      entry.messageId = util::newUuidText();
      addWsAddressing(*soap_, entry.messageId, entry.endpoint, entry.soapAction, destination.fromAddress,
                      destination.replyToAddress, destination.faultToAddress);
    }

    if (destination.wsSecurity) {
      log(kLogTrace, "Setting up WS-Security");
      configureWsSecurity();
    }
  }

  if (entry.resultCode != 0 && soap_->errorCode() != 0) {
    std::string faultClass, faultCode, faultString, faultDetail;
    if (!soap_->getSoapFault(&faultClass, &faultCode, &faultString, &faultDetail).empty() && logger()) {
      logSoapFaultReport(*logger(), faultClass, faultCode, faultString, faultDetail);
    }
    log(kLogError, getSoapErrorText(kSoapErrorBase + static_cast<unsigned long>(soap_->errorCode()), "", true));
  }
  return entry.resultCode;
}

void CTavrin::resetSoap() {
  soap_->reset();
  resetTls(*soap_);
  if (wsSecurity_) wsSecurity_->reset();
}
