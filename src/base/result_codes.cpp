/*
 * Holds the table of result codes, the table of SOAP toolkit codes and HTTP statuses, and the two
 * functions that read them. getSoapErrorText picks a table by the code's range: 1000 to 1054 for
 * result codes, 7000 to 7599 for toolkit codes and HTTP statuses. Codes in neither range go to
 * getErrorText. getResultCode folds internal codes (system error numbers, frame codes and
 * 7000-based codes) into the few result codes that are reported. Each table ends with a {0, ""}
 * row, and the row counts in the header must match the rows before it.
 */
#include "base/result_codes.h"

#include <cerrno>
#include <cstdio>

#include "base/error_text.h"

// The row for 0 is never searched by getSoapErrorText, which returns "" for 0 first and searches
// only codes 1000 to 1054.
const CodeText kResultCodeTable[kResultCodeRows + 1] = {
    {0, "Success"},
    {kResultGeneralError, "General error"},
    {1002, "Timeout"},
    {1003, "Interrupted"},
    {1011, "Encryption not allowed"},
    {1012, "Cannot encrypt"},
    {kResultEncryptKeyError, "Encrypt key error"},
    {1021, "Dial error"},
    {1022, "No dial tone"},
    {1023, "Line busy"},
    {1024, "Carrier lost"},
    {1025, "No carrier"},
    {kResultNoAnswer, "No answer"},
    {1027, "DATAPAC cleared"},
    {1028, "Script unsuccessful"},
    {1031, "Protocol error"},
    {1032, "Decompression error"},
    {kResultErrorReadingInput, "Error reading input"},
    {kResultRequestInvalid, "Request invalid"},
    {1041, "ENQ timeout"},
    {kResultServerTimeout, "Server timeout"},
    {kResultInvalidCharacters, "Invalid characters"},
    {1044, "Bad LRC"},
    {kResultServerDisconnect, "Server disconnect"},
    {1051, "COM open error"},
    {1052, "COM parameter error"},
    {1053, "COM write error"},
    {1054, "COM read error"},
    {0, ""},
};

// Toolkit error codes, our codes 97 to 99, then the HTTP statuses of RFC 2616
// with its reason phrases (three of them worded without the hyphen).
const CodeText kSoapHttpTable[kSoapHttpRows + 1] = {
    {1, "The service returned a client fault"},
    {2, "The service returned a server fault"},
    {3, "An XML element didn't correspond to anything expected"},
    {4, "An XML schema type mismatch"},
    {5, "An XML syntax error occurred on the input"},
    {6, "Beginning of an element expected, but not found"},
    {7, "Array index out of bounds"},
    {8, "An element needs to be ignored that needs to be understood"},
    {9, "Namespace name mismatch"},
    {11, "Internal error"},
    {12, "An exception raised by the service"},
    {13, "The dispatcher did not find a matching operation for the request"},
    {kSoapNoData, "No data in HTTP message"},
    {15, "HTTP GET operation not handled"},
    {16, "HTTP PUT method not handled"},
    {20, "Out of memory"},
    {23, "An element was null, while it is not supposed to be null"},
    {25, "Element ID missing for an HREF on the input"},
    {26, "Reference to object is incompatible with the object referred to"},
    {27, "Message too large to store in UDP packet"},
    {kSoapTcpError, "A connection error occurred"},
    {29, "An HTTP error occurred"},
    {kSoapSslError, "An SSL error occurred"},
    {31, "A Zlib error occurred"},
    {32, "DIME parsing error"},
    {33, "DIME attachment has no href from SOAP body"},
    {34, "DIME version/transmission error"},
    {35, "End of DIME error"},
    {36, "MIME parsing error"},
    {kSoapVersionMismatch, "SOAP version mismatch or no SOAP message"},
    {40, "Failed to register plugin"},
    {41, "SOAP 1.2 DataEncodingUnknown fault"},
    {42, "Attributed required validation error"},
    {43, "Attributed prohibited validation error"},
    {44, "Element minOccurs/maxOccurs validation error"},
    {45, "Element length validation error"},
    {kSoapResponseTooLarge, "Response larger than the message size limit"},
    {kSoapReadTimeout, "Read timeout"},
    {kSoapServerDisconnect, "Server disconnect"},
    {kHttpOk, "OK"},
    {201, "Created"},
    {kHttpAccepted, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {400, "Bad Request"},
    {kHttpUnauthorized, "Unauthorized"},
    {402, "Payment Required"},
    {kHttpForbidden, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request URI Too Large"},
    {415, "Unsupported Media Type"},
    {416, "Requested range not satisfiable"},
    {417, "Expectation Failed"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {kHttpVersionNotSupported, "HTTP Version not supported"},
    {0, ""},
};

namespace {

// The row text as a format with one text argument: "%s" takes the argument,
// "%%" is a percent sign, anything else is copied.
std::string fillFormat(const char* format, const std::string& argument) {
  // With "%s failed 100%%" and the argument "x", the result is "x failed 100%". A "%" followed by
  // any other character, or at the end, is copied as it is. Every "%s" takes the argument.
  std::string out;
  for (const char* p = format; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      out += argument;
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      out += '%';
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

// The first row with code among the rows before the end row.
const CodeText* findRow(const CodeText* table, std::size_t rows, unsigned long code) {
  // Only the given number of rows is searched, so the {0, ""} end row is never matched.
  for (std::size_t i = 0; i < rows; ++i) {
    if (table[i].code == code) return &table[i];
  }
  return nullptr;
}

std::string prefixFor(unsigned long code, bool withPrefix) {
  if (!withPrefix) return std::string();
  char buf[48];
  // Always "Error", unlike getErrorText, which writes "Warning" for 5000 to 5999.
  std::snprintf(buf, sizeof buf, "Error (%ld): ", static_cast<long>(code));
  return buf;
}

}  // namespace

std::string getSoapErrorText(unsigned long code, const std::string& argument, bool withPrefix) {
  if (code == 0) return std::string();
  if (code >= kResultCodeFirst && code <= kResultCodeLast) {
    const CodeText* row = findRow(kResultCodeTable, kResultCodeRows, code);
    // A result code without a row gives "", even with a prefix.
    if (row == nullptr) return std::string();
    return prefixFor(code, withPrefix) + fillFormat(row->text, argument);
  }
  if (code >= kSoapErrorBase && code <= kSoapErrorBase + kHttpStatusLast) {
    // x is the toolkit code or HTTP status; 7000 itself gives x = 0, which has no row, so it reads
    // "Unknown SOAP error".
    const unsigned long x = code - kSoapErrorBase;
    std::string text = prefixFor(code, withPrefix);
    const CodeText* row = findRow(kSoapHttpTable, kSoapHttpRows, x);
    // The prefix is kept. Statuses 506 to 599 have no row and end here.
    if (row == nullptr) return text + "Unknown SOAP error";
    // 7404 gives "Error (7404): HTTP: 404 Not Found" with the prefix, while 7030 gives "Error
    // (7030): SOAP: An SSL error occurred".
    if (x >= kHttpOk && x <= kHttpVersionNotSupported) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "HTTP: %d ", static_cast<int>(x));
      text += buf;
    } else {
      text += "SOAP: ";
    }
    return text + fillFormat(row->text, argument);
  }
  // Everything else, including 5000 to 5999, which getErrorText prefixes as a warning.
  return getErrorText(code, argument, withPrefix);
}

int getResultCode(unsigned long internalCode) {
  switch (internalCode) {
    case 0:
    // 7000 is the toolkit's code 0, an answered call, and so counts as success.
    case kSoapErrorBase:
      return kResultSuccess;
    // These system error numbers come from opening or reading an input file.
    case ENOENT:
    case EBADF:
    case EACCES:
    case EISDIR:
    case EMFILE:
      return kResultErrorReadingInput;
    case kErrPayloadParse:
      return kResultRequestInvalid;
    case kSoapErrorBase + kSoapNoData:
    case kSoapErrorBase + kSoapVersionMismatch:
      return kResultInvalidCharacters;
    case kSoapErrorBase + kSoapTcpError:
      return kResultNoAnswer;
    case kSoapErrorBase + kSoapSslError:
    case kSoapErrorBase + kSoapServerDisconnect:
    case kSoapErrorBase + kSoapResponseTooLarge:  // as the disconnect it used to be reported as
      return kResultServerDisconnect;
    case kSoapErrorBase + kSoapReadTimeout:
      return kResultServerTimeout;
    // Any code not listed, including every HTTP status, reports the general error.
    default:
      return kResultGeneralError;
  }
}
