// A received (or locally built) SOAP fault as four printable items, and the
// fault report the driver logs after a failed call.
#pragma once

#include <string>
#include <vector>

struct soap;
class CLogger;

// Reads the fault of the context's last call. Returns "" and sets nothing
// when the context's error code is 0. Otherwise (building the fault from the
// error code when none was received) fills the outputs given:
//  - faultClass: "Server" when the fault code contains "Server", else "Client"
//    (a SOAP 1.2 "Receiver" code is therefore "Client");
//  - faultCode: the code after the class word, without leading ". :\""
//    ("SOAP-ENV:Server.Busy" gives "Busy", "SOAP-ENV:Client" ""); an empty
//    code becomes the status of an HTTP status line that opens the fault
//    string ("HTTP/1.1 500 ..." gives "500");
//  - faultString and faultDetail: the fault's string and detail, when present.
// Returns the detail when it is not empty, else the fault string.
std::string getSoapFault(struct soap* soap, std::string* faultClass, std::string* faultCode,
                         std::string* faultString, std::string* faultDetail);

// The four lines of the fault report, each item trimmed of white space:
// "SOAP fault actor: " class, "SOAP fault code: ", "SOAP fault message: ",
// "SOAP fault detail: ".
std::vector<std::string> soapFaultReportLines(const std::string& faultClass, const std::string& faultCode,
                                              const std::string& faultString, const std::string& faultDetail);

// Writes those four lines at log level 2.
void logSoapFaultReport(CLogger& logger, const std::string& faultClass, const std::string& faultCode,
                        const std::string& faultString, const std::string& faultDetail);
