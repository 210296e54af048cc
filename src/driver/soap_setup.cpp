// The SOAP context of the driver: created when the loop starts, set up for the destination before
// every attempt, and returned to idle after it.
#include "driver/tavrin.h"
#include "log/log_levels.h"
#include "soap/client_setup.h"
#include "soap/pexa_client.h"
#include "soap/soap_errors.h"
#include "soap/soap_fault.h"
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
    log(kLogError, getSoapErrorText(kSoapErrorBase + 28, "", true));
    entry.resultCode = kResultGeneralError;
    return entry.resultCode;
  }
  log(kLogDetail, "SOAP Endpoint=" + entry.endpoint);
  entry.soapAction = destination.action.empty() ? kDefaultAction : destination.action;
  log(kLogDetail, "SOAP Action=" + entry.soapAction);

  if (entry.resultCode == 0) {
    // The destination's own time-outs, else Main's (both resolved when the settings were read).
    soap_->setTimeouts(destination.connectTimeout, destination.readWriteTimeout, destination.readWriteTimeout);

    providerOidPrefix_ = destination.providerOidPrefix;
    officeOidPrefix_ = destination.officeOidPrefix;

    // TLS, client certificates, trusted authorities and revocation lists are set up here once the
    // driver speaks TLS.

    if (!main_.proxyServer.empty()) log(kLogTrace, "Setting up proxy server");
    setProxy(*soap_, main_.proxyServer, main_.proxyPort, main_.proxyUserId, main_.proxyPassword);

    if (destination.wsAddressing) {
      log(kLogTrace, "Setting up WS-Addressing");
      addWsAddressing(*soap_, util::newUuidText(), entry.endpoint, entry.soapAction, destination.fromAddress,
                      destination.replyToAddress, destination.faultToAddress);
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

void CTavrin::resetSoap() { soap_->reset(); }
