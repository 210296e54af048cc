// Result codes reported to KORVID and the texts of every error code the
// driver logs: its own result codes (1000-1054), 7000 plus a SOAP runtime
// error code or an HTTP status (7000-7599), and everything else through the
// frame's error texts (error_text.h). The codes leave the process in response
// records: never renumber them.
#pragma once

#include <cstddef>
#include <string>

// Result codes this driver produces (the shared code set has more, see the
// table in result_codes.cpp).
enum : int {
  kResultSuccess = 0,
  kResultGeneralError = 1001,
  kResultEncryptKeyError = 1013,
  kResultNoAnswer = 1026,
  kResultErrorReadingInput = 1033,
  kResultRequestInvalid = 1034,
  kResultServerTimeout = 1042,
  kResultInvalidCharacters = 1043,
  kResultServerDisconnect = 1045,
};

// The range of the result code table.
constexpr unsigned long kResultCodeFirst = 1000;
constexpr unsigned long kResultCodeLast = 1054;

// Base of the SOAP and HTTP range: 7000 + toolkit error code or HTTP status.
constexpr unsigned long kSoapErrorBase = 7000;

// Statuses of the SOAP toolkit that the layers above it tell apart, with the
// toolkit's values (pinned against its header in the SOAP layer).
enum : int {
  kSoapOk = 0,                // the call was answered
  kSoapEndOfInput = -1,       // the connection ended before a complete answer
  kSoapNoData = 14,           // no data in the HTTP message
  kSoapTcpError = 28,         // connection error
  kSoapSslError = 30,         // TLS error
  kSoapVersionMismatch = 39,  // SOAP version mismatch or no SOAP message
};

// Codes of our own in the SOAP range, set by the submission cycle.
enum : int {
  kSoapResponseTooLarge = 97,  // the answer passed the message size limit (set by the client call)
  kSoapReadTimeout = 98,       // the connection ended at or after the deadline
  kSoapServerDisconnect = 99,  // the connection ended before an answer
};

// HTTP statuses and classes the driver tells apart. The SOAP call reports an
// HTTP status in place of a toolkit code from kHttpRedirectFirst on.
enum : int {
  kHttpOk = 200,
  kHttpAccepted = 202,
  kHttpSuccessLast = 299,
  kHttpRedirectFirst = 300,
  kHttpUnauthorized = 401,
  kHttpForbidden = 403,
  kHttpVersionNotSupported = 505,  // the last status with a text
  kHttpStatusLast = 599,
};

// Whether a SOAP call's error code is an HTTP success status (an answer
// without a usable SOAP message) or an HTTP error status.
inline bool isHttpSuccess(int status) { return status >= kHttpOk && status <= kHttpSuccessLast; }
inline bool isHttpError(int status) { return status >= kHttpRedirectFirst && status <= kHttpStatusLast; }

struct CodeText {
  unsigned long code;
  const char* text;
};

// The tables, each ended by {0, ""}. Result codes start with {0, "Success"}.
constexpr std::size_t kResultCodeRows = 28;   // without the end row
constexpr std::size_t kSoapHttpRows = 77;     // 39 SOAP rows and 38 HTTP statuses, without the end row
extern const CodeText kResultCodeTable[kResultCodeRows + 1];
extern const CodeText kSoapHttpTable[kSoapHttpRows + 1];

// Text of code. 0 gives "". With withPrefix the text starts "Error (N): ".
// 1000-1054: the result code's text ("" without prefix when the code has no
// row). 7000-7599: "SOAP: " or, for HTTP statuses 200-505, "HTTP: N " and the
// row's text, or "Unknown SOAP error" without a row. Any other code:
// getErrorText. A row text is a format whose only argument is argument.
std::string getSoapErrorText(unsigned long code, const std::string& argument, bool withPrefix);

// The result code KORVID receives for an internal code: 0 and 7000 give 0;
// missing or unreadable input files (system errors 2, 9, 13, 21, 24) 1033;
// payload parse error 6012 1034; no data or no SOAP message (7014, 7039)
// 1043; connection error 7028 1026; TLS error, server disconnect or an
// answer over the size limit (7030, 7099, 7097) 1045; read timeout 7098
// 1042; anything else 1001.
int getResultCode(unsigned long internalCode);
