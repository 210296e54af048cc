// The set-up of the SOAP client for an attempt of a claim: the destination's endpoint and action,
// TLS, proxy, WS-Addressing and WS-Security. The call's time-outs are the insurer link's.
#include "base/log_levels.h"
#include "base/result_codes.h"
#include "driver/claim_pipeline.h"
#include "driver/insurer_link.h"
#include "soap/client_setup.h"
#include "soap/pexa_client.h"
#include "soap/soap_fault.h"
#include "util/url.h"
#include "util/uuid.h"

namespace {
const char kDefaultAction[] = "urn:pexa:v1:PEXAService";

}  // namespace

namespace driver {

// The destination's Action, or kDefaultAction when none is set.
std::string ClaimPipeline::soapAction() const {
  return destination_.action.empty() ? kDefaultAction : destination_.action;
}

// Steps run in order: endpoint check, TLS preparation and setup, proxy, WS-Addressing, then
// WS-Security. Each step after TLS runs only while status stays OK. messageId is set to an empty
// value once TLS succeeds, and it gets a fresh UUID only under WS-Addressing.
Status ClaimPipeline::configureSoap(std::optional<std::string>* messageId) {
  log(kLogTrace, "CTavrin::configureSoap()");
  const DestinationSettings& destination = destination_;
  const MainSettings& main = services_.main;
  CPexaClient& soap = services_.link.client();

  // A missing endpoint is reported as a TCP error text and a general error, before any TLS work is
  // done.
  if (endpoint().empty()) {
    log(kLogError, "No SOAP endpoint defined");
    log(kLogError, getSoapErrorText(kSoapErrorBase + kSoapTcpError, "", true));
    return Status(kResultGeneralError);
  }
  // User info is removed so that credentials in the URL never reach the log.
  log(kLogDetail, "SOAP Endpoint=" + util::withoutUserInfo(endpoint()));
  const std::string action = soapAction();
  log(kLogDetail, "SOAP Action=" + action);
  Status status = prepareTls();
  if (status.isOk()) status = setupTls();
  if (status.isOk()) {
    if (!main.proxyServer.empty()) log(kLogTrace, "Setting up proxy server");
    setProxy(soap, main.proxyServer, main.proxyPort, main.proxyUserId, main.proxyPassword);

    // Emplaced empty first, so without WS-Addressing the caller sees a message ID that is present
    // but empty.
    messageId->emplace();
    if (destination.wsAddressing) {
      log(kLogTrace, "Setting up WS-Addressing");
      **messageId = util::newUuidText();
      addWsAddressing(soap, **messageId, endpoint(), action, destination.fromAddress, destination.replyToAddress,
                      destination.faultToAddress);
    }

    if (destination.wsSecurity) {
      log(kLogTrace, "Setting up WS-Security");
      status = configureWsSecurity();
    }
  }

  // Fault details and SOAP error text are logged only when the client holds an error code; a
  // failure that left no code on the client logs nothing more here.
  if (!status.isOk() && soap.errorCode() != 0) {
    std::string faultClass, faultCode, faultString, faultDetail;
    if (!soap.getSoapFault(&faultClass, &faultCode, &faultString, &faultDetail).empty() && services_.logger) {
      logSoapFaultReport(*services_.logger, faultClass, faultCode, faultString, faultDetail);
    }
    log(kLogError, getSoapErrorText(kSoapErrorBase + static_cast<unsigned long>(soap.errorCode()), "", true));
  }
  return status;
}

}  // namespace driver
