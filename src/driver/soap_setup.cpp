// The SOAP context of the driver: created when the loop starts, set up for the destination before
// every attempt, and returned to idle after it.
#include "driver/tavrin.h"
#include "soap/client_setup.h"
#include "soap/pexa_client.h"
#include "soap/soap_errors.h"
#include "soap/soap_fault.h"
#include "soap/tls_setup.h"
#include "util/uuid.h"

namespace {
const char kDefaultAction[] = "urn:pexa:v1:PEXAService";

// A non-empty identifier prefix always ends with a full stop.
std::string withFullStop(std::string prefix) {
  if (!prefix.empty() && prefix.back() != '.') prefix += '.';
  return prefix;
}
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
  log(6, "CTavrin::configureSoap()");
  CSubmissionEntry& entry = *currentEntry_;
  CConfigFile& cfg = config();
  const std::string section = sectionOf(entry);
  entry.resultCode = 0;

  entry.endpoint = cfg.getString(section, "endPoint");
  if (entry.endpoint.empty()) {
    log(2, "No SOAP endpoint defined");
    log(2, getSoapErrorText(kSoapErrorBase + 28, "", true));
    entry.resultCode = kResultGeneralError;
    return entry.resultCode;
  }
  log(5, "SOAP Endpoint=" + entry.endpoint);
  entry.soapAction = cfg.getString(section, "action");
  if (entry.soapAction.empty()) entry.soapAction = kDefaultAction;
  log(5, "SOAP Action=" + entry.soapAction);
  prepareTls(section);

  if (entry.resultCode == 0) {
    const int readWrite = cfg.getInt(section, "ReadWriteTimeout");
    const int connect = cfg.getInt(section, "ConnectTimeout");
    const int ioSeconds = readWrite > 0 ? readWrite : readWriteTimeout_;
    soap_->setTimeouts(connect > 0 ? connect : connectTimeout_, ioSeconds, ioSeconds);

    providerOidPrefix_ = withFullStop(cfg.getString(section, "ProviderOidPrefix"));
    officeOidPrefix_ = withFullStop(cfg.getString(section, "OfficeOidPrefix"));

    setupTls(section);
  }
  if (entry.resultCode == 0) {
    if (!proxyServer_.empty()) log(6, "Setting up proxy server");
    setProxy(*soap_, proxyServer_, proxyPort_, proxyUserId_, proxyPassword_);

    if (cfg.getInt(section, "WS-Addressing") != 0) {
      log(6, "Setting up WS-Addressing");
      addWsAddressing(*soap_, util::newUuidText(), entry.endpoint, entry.soapAction,
                      cfg.getString(section, "FromAddress"), cfg.getString(section, "ReplyToAddress"),
                      cfg.getString(section, "FaultToAddress"));
    }
  }

  if (entry.resultCode != 0 && soap_->errorCode() != 0) {
    std::string faultClass, faultCode, faultString, faultDetail;
    if (!soap_->getSoapFault(&faultClass, &faultCode, &faultString, &faultDetail).empty() && logger()) {
      logSoapFaultReport(*logger(), faultClass, faultCode, faultString, faultDetail);
    }
    log(2, getSoapErrorText(kSoapErrorBase + static_cast<unsigned long>(soap_->errorCode()), "", true));
  }
  return entry.resultCode;
}

void CTavrin::resetSoap() {
  soap_->reset();
  resetTls(*soap_);
}
