/*
 * Extracts the fault of a failed toolkit call as class, code, string and detail, and formats those
 * four items as the log report. getSoapFault reads the context's fault record. When that record
 * has no code, it first has the toolkit fill one from the error code, and it converts the texts to
 * Windows-1252. The caller passes the items on to soapFaultReportLines or logSoapFaultReport.
 */
#include "soap/soap_fault.h"

#include <cstdio>

#include "base/log_levels.h"
#include "log/logger.h"
#include "soap/soap_context.h"
#include "util/cp1252.h"
#include "util/text.h"

namespace {

// The code that names the fault: the SOAP 1.2 code value when the message was
// SOAP 1.2 and carries one, else the SOAP 1.1 faultcode.
const char* faultCodeText(const struct soap* soap) {
  const struct SOAP_ENV__Fault* fault = soap->fault;
  if (fault == nullptr) return nullptr;
  if (soap->version == 2 && fault->SOAP_ENV__Code != nullptr && fault->SOAP_ENV__Code->SOAP_ENV__Value != nullptr) {
    return fault->SOAP_ENV__Code->SOAP_ENV__Value;
  }
  return fault->faultcode;
}

}  // namespace

std::string getSoapFault(struct soap* soap, std::string* faultClass, std::string* faultCode,
                         std::string* faultString, std::string* faultDetail) {
  if (soap == nullptr || soap->error == SOAP_OK) return std::string();

  const char* rawCode = faultCodeText(soap);
  if (rawCode == nullptr || *rawCode == '\0') {
    // This fills the fault from the error code, so a locally raised error still gets a code and a
    // string. rawCode is read again because the fill replaces the fault fields.
    soap_set_fault(soap);
    rawCode = faultCodeText(soap);
  }
  const std::string code = rawCode != nullptr ? rawCode : "";

  const std::string cls = code.find("Server") != std::string::npos ? "Server" : "Client";
  if (faultClass != nullptr) *faultClass = cls;

  const char* str = soap_fault_string(soap);
  const char* detail = soap_fault_detail(soap);
  // Fault texts arrive as UTF-8; our logs hold Windows-1252.
  const std::string stringText = str != nullptr ? util::utf8ToCp1252(str) : "";
  const std::string detailText = detail != nullptr ? util::utf8ToCp1252(detail) : "";

  if (faultCode != nullptr) {
    std::string subcode = code;
    const std::size_t at = subcode.find(cls);
    // When the class word is absent the whole code stays. "SOAP-ENV:Receiver" contains no
    // "Client", so faultCode becomes "SOAP-ENV:Receiver".
    if (at != std::string::npos) subcode.erase(0, at + cls.size());
    std::size_t skip = 0;
    while (skip < subcode.size() &&
           (subcode[skip] == '.' || subcode[skip] == ' ' || subcode[skip] == ':' || subcode[skip] == '"')) {
      ++skip;
    }
    subcode.erase(0, skip);
    int major = 0;
    int minor = 0;
    int status = 0;
    // The status comes from the converted fault string. "HTTP/1.1 503 Service Unavailable" yields
    // three fields and faultCode "503". Any other string leaves faultCode empty.
    if (subcode.empty() && std::sscanf(stringText.c_str(), "HTTP/%d.%d %d ", &major, &minor, &status) == 3) {
      subcode = std::to_string(status);
    }
    *faultCode = subcode;
  }
  // Unlike faultCode, these two outputs are left untouched when the fault has no string or detail.
  if (faultString != nullptr && str != nullptr) *faultString = stringText;
  if (faultDetail != nullptr && detail != nullptr) *faultDetail = detailText;
  return detailText.empty() ? stringText : detailText;
}

std::vector<std::string> soapFaultReportLines(const std::string& faultClass, const std::string& faultCode,
                                              const std::string& faultString, const std::string& faultDetail) {
  return {
      "SOAP fault actor: " + util::trim(faultClass),
      "SOAP fault code: " + util::trim(faultCode),
      "SOAP fault message: " + util::trim(faultString),
      "SOAP fault detail: " + util::trim(faultDetail),
  };
}

void logSoapFaultReport(CLogger& logger, const std::string& faultClass, const std::string& faultCode,
                        const std::string& faultString, const std::string& faultDetail) {
  for (const std::string& line : soapFaultReportLines(faultClass, faultCode, faultString, faultDetail)) {
    logger.log(kLogError, line);
  }
}
