/*
 * Turns numeric codes into display text and into the driver's result codes. getSoapErrorText
 * chooses a table by range. Codes 1000 to 1054 use the result-code table. Codes from
 * kSoapErrorBase to 599 above it use the toolkit/HTTP table by their offset. Any other code goes
 * to getErrorText. Both tables end in a {0, ""} row that findRow never reaches, because it is
 * given the row count before that row. getResultCode separately folds system, payload and toolkit
 * codes into the few result codes a caller reports.
 */
#include "soap/soap_errors.h"

#include <cstdio>

#include "frame/error_text.h"

// getSoapErrorText looks this table up only for codes 1000 to 1054. It returns an empty string for
// code 0 before any lookup, so the Success row is never returned. A code in range with no row,
// such as 1004, also gives an empty string.
const CodeText kResultCodeTable[kResultCodeRows + 1] = {
    {0, "Success"},
    {1001, "General error"},
    {1002, "Timeout"},
    {1003, "Interrupted"},
    {1011, "Encryption not allowed"},
    {1012, "Cannot encrypt"},
    {1013, "Encrypt key error"},
    {1021, "Dial error"},
    {1022, "No dial tone"},
    {1023, "Line busy"},
    {1024, "Carrier lost"},
    {1025, "No carrier"},
    {1026, "No answer"},
    {1027, "DATAPAC cleared"},
    {1028, "Script unsuccessful"},
    {1031, "Protocol error"},
    {1032, "Decompression error"},
    {1033, "Error reading input"},
    {1034, "Request invalid"},
    {1041, "ENQ timeout"},
    {1042, "Server timeout"},
    {1043, "Invalid characters"},
    {1044, "Bad LRC"},
    {1045, "Server disconnect"},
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
    {14, "No data in HTTP message"},
    {15, "HTTP GET operation not handled"},
    {16, "HTTP PUT method not handled"},
    {20, "Out of memory"},
    {23, "An element was null, while it is not supposed to be null"},
    {25, "Element ID missing for an HREF on the input"},
    {26, "Reference to object is incompatible with the object referred to"},
    {27, "Message too large to store in UDP packet"},
    {28, "A connection error occurred"},
    {29, "An HTTP error occurred"},
    {30, "An SSL error occurred"},
    {31, "A Zlib error occurred"},
    {32, "DIME parsing error"},
    {33, "DIME attachment has no href from SOAP body"},
    {34, "DIME version/transmission error"},
    {35, "End of DIME error"},
    {36, "MIME parsing error"},
    {39, "SOAP version mismatch or no SOAP message"},
    {40, "Failed to register plugin"},
    {41, "SOAP 1.2 DataEncodingUnknown fault"},
    {42, "Attributed required validation error"},
    {43, "Attributed prohibited validation error"},
    {44, "Element minOccurs/maxOccurs validation error"},
    {45, "Element length validation error"},
    {97, "Response larger than the message size limit"},
    {98, "Read timeout"},
    {99, "Server disconnect"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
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
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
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
    {505, "HTTP Version not supported"},
    {0, ""},
};

namespace {

// The row text as a format with one text argument: "%s" takes the argument,
// "%%" is a percent sign, anything else is copied.
std::string fillFormat(const char* format, const std::string& argument) {
  std::string out;
  for (const char* p = format; *p != '\0'; ++p) {
    // A '%' followed by anything else, or at the very end, is copied as is. p takes its extra step
    // only when two characters were used, so "%s%%" with argument "5" gives "5%".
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
  // The scan is linear and the first match wins. The end row lies outside the count, so a search
  // for 0 can only match a real row.
  for (std::size_t i = 0; i < rows; ++i) {
    if (table[i].code == code) return &table[i];
  }
  return nullptr;
}

std::string prefixFor(unsigned long code, bool withPrefix) {
  if (!withPrefix) return std::string();
  char buf[48];
  // The code is printed signed through long, so 1023 gives "Error (1023): ". 48 bytes hold the
  // fixed text with any long value.
  std::snprintf(buf, sizeof buf, "Error (%ld): ", static_cast<long>(code));
  return buf;
}

}  // namespace

std::string getSoapErrorText(unsigned long code, const std::string& argument, bool withPrefix) {
  // 0 means no error, so it gets no text at all, not even the prefix.
  if (code == 0) return std::string();
  if (code >= 1000 && code <= 1054) {
    const CodeText* row = findRow(kResultCodeTable, kResultCodeRows, code);
    if (row == nullptr) return std::string();
    return prefixFor(code, withPrefix) + fillFormat(row->text, argument);
  }
  // Toolkit and HTTP codes are kept as offsets from kSoapErrorBase. 599 above the base is the
  // highest offset tried, which covers every HTTP row.
  if (code >= kSoapErrorBase && code <= kSoapErrorBase + 599) {
    const unsigned long x = code - kSoapErrorBase;
    std::string text = prefixFor(code, withPrefix);
    const CodeText* row = findRow(kSoapHttpTable, kSoapHttpRows, x);
    // An offset with no row, such as 10, keeps the prefix but gets no "SOAP:" or "HTTP:" label.
    if (row == nullptr) return text + "Unknown SOAP error";
    // Only offsets 200 to 505 are labelled with their number. Without the prefix, kSoapErrorBase +
    // 404 gives "HTTP: 404 Not Found". Offset 98 gives "SOAP: Read timeout".
    if (x >= 200 && x <= 505) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "HTTP: %d ", static_cast<int>(x));
      text += buf;
    } else {
      text += "SOAP: ";
    }
    return text + fillFormat(row->text, argument);
  }
  // Every code outside both ranges, including 1055 to 1999, is handed to getErrorText unchanged.
  return getErrorText(code, argument, withPrefix);
}

// A code with no case here, including any toolkit status not listed, reports a general error.
// kSoapErrorBase plus 0 is the toolkit's no-error status, so it counts as success just as plain 0
// does.
int getResultCode(unsigned long internalCode) {
  switch (internalCode) {
    case 0:
    case kSoapErrorBase:
      return kResultSuccess;
    case 2:   // no such file
    case 9:   // bad file handle
    case 13:  // access denied
    case 21:  // is a directory
    case 24:  // too many open files
      return kResultErrorReadingInput;
    case 6012:  // payload parse error
      return kResultRequestInvalid;
    case kSoapErrorBase + 14:  // no data in the HTTP message
    case kSoapErrorBase + 39:  // version mismatch or no SOAP message
      return kResultInvalidCharacters;
    case kSoapErrorBase + 28:  // connection error
      return kResultNoAnswer;
    case kSoapErrorBase + 30:  // TLS error
    case kSoapErrorBase + kSoapServerDisconnect:
    case kSoapErrorBase + kSoapResponseTooLarge:  // as the disconnect it used to be reported as
      return kResultServerDisconnect;
    // A read that ran out of time becomes the server timeout, not the general Timeout result.
    case kSoapErrorBase + kSoapReadTimeout:
      return kResultServerTimeout;
    default:
      return kResultGeneralError;
  }
}
