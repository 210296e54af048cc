/*
 * Turns numeric codes into message text. Codes 5000 to 6999 look up a zero-ended catalogue whose
 * formats may hold one "%s". Codes from 19000 up look up a second table of socket messages. Any
 * other code, and any socket code without a row, takes the C library's text for that error number
 * through strerror_r. getErrorText chooses among these by range and can put a "Warning (N): " or
 * "Error (N): " prefix in front.
 */
#include "base/error_text.h"

#include <cstdio>
#include <cstring>


namespace {

// A row of a catalogue; a zero code ends the table, so no row can use code 0.
struct MessageDef {
  unsigned long code;
  const char* format;  // may hold one "%s"
};

// Ended by a zero code.
const MessageDef kFrameMessages[] = {
    {5001, "No transaction protocol, using default %s"},
    {5002, "%s disabled"},
    {5003, "Duplicate transaction"},
    {5004, "Record reversed"},
    {5005, "Request for pending responses"},
    {5006, "Received keepalive message"},
    {kErrInvalidCommandLine, "Invalid command line parameters"},
    {6002, "Cannot create or activate server session"},
    {6003, "Cannot connect to remote server"},
    {6004, "Cannot connect to database"},
    {6005, "Failure on database insertion"},
    {6006, "Failure on database select"},
    {6007, "Failure on database update"},
    {6008, "Failure on database deletion"},
    {6009, "Failure on database sequence"},
    {6010, "Too many retries"},
    {6011, "Invalid message format"},
    {kErrPayloadParse, "Payload parse error"},
    {6013, "Unexpected client response"},
    {6014, "Unexpected remote server response"},
    {6015, "Session terminated by remote client"},
    {6016, "Session terminated by remote server"},
    {6017, "Rule parse failure"},
    {6018, "Route parse failure"},
    {6019, "Cannot resolve destination"},
    {6020, "No destination section"},
    {6021, "No destination route"},
    {6022, "Invalid payload name"},
    {6023, "Invalid transaction protocol name"},
    {6024, "Unauthorized client host %s"},
    {6025, "Unauthorized client certificate"},
    {6026, "Failed execution of server application"},
    {6027, "Unexpected configuration section [%s]"},
    {6028, "Failure loading object library %s"},
    {6029, "Failure locating procedure %s"},
    {6030, "Failed call to external function %s"},
    {6031, "Encryption failure"},
    {6032, "Decryption failure"},
    {6033, "Invalid or unspecified database type"},
    {6034, "Error response from remote server"},
    {6035, "Invalid script %s"},
    {6036, "Payload validation error"},
    {6037, "Duplicate transaction"},
    {6038, "Unauthorized facility id %s"},
    {6039, "Relay execution terminated"},
    {0, nullptr},
};

// Ended by a zero code as well, which findIn relies on to stop.
const MessageDef kSocketMessages[] = {
    {19001, "SSL bad or missing certificate file."},
    {19002, "SSL bad or missing private key file."},
    {19003, "SSL private key does not match certificate."},
    {19004, "Unexpected input."},
    {19005, "Read timeout."},
    {19006, "Write timeout."},
    {19007, "SSL accept timeout."},
    {0, nullptr},
};

// Scans rows one by one until the zero end row and returns the first match. Because the scan stops
// at code 0, looking up 0 always gives nullptr.
const char* findIn(const MessageDef* table, unsigned long code) {
  for (; table->code != 0; ++table) {
    if (table->code == code) return table->format;
  }
  return nullptr;
}

// Fills the single "%s" of a catalogue format without handing the format to printf: a message
// argument can come from outside (a host name, a file name) and must never be read as a format.
std::string fillFormat(const char* format, const std::string& argument) {
  std::string text(format);
  // The format is searched once, before replacing, so a "%s" inside the argument stays as text. A
  // format without "%s" ignores the argument.
  const std::string::size_type at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, argument);
  return text;
}

// strerror_r comes in two shapes; overloads pick whichever this C library declares.
[[maybe_unused]] const char* pickText(int result, const char* buf) { return result == 0 ? buf : ""; }
// The char* form may return a static string rather than buf, so its result is used directly.
[[maybe_unused]] const char* pickText(const char* result, const char*) { return result ? result : ""; }

}  // namespace

std::string systemErrorText(int code) {
  // Zero-filled so that buf holds a terminated string whichever form writes it.
  char buf[1024] = {0};
  std::string text = pickText(strerror_r(code, buf, sizeof buf), buf);
  // Trailing spaces, tabs and line ends are removed so that the text can be placed inside a log
  // line.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' ||
                           text.back() == '\t')) {
    text.pop_back();
  }
  return text;
}

const char* findFrameMessage(unsigned long code) { return findIn(kFrameMessages, code); }

std::string getErrorText(unsigned long code, const std::string& argument, bool withPrefix) {
  if (code == 0) return std::string();
  // Codes below 19000 are shown as they are. For 23101 the rest is 4101 (0x1005); its low 12 bits
  // are 5, so 19005 is shown.
  const unsigned long shown = code < 19000 ? code : 19000 + ((code - 19000) & 0xFFF);
  std::string prefix;
  if (withPrefix) {
    char buf[48];
    std::snprintf(buf, sizeof buf, isWarningCode(code) ? "Warning (%ld): " : "Error (%ld): ",
                  static_cast<long>(shown));
    prefix = buf;
  }
  // An unknown code in this range gives "" even when a prefix was asked for.
  if (code >= 5000 && code <= 6999) {
    const char* format = findFrameMessage(code);
    return format ? prefix + fillFormat(format, argument) : std::string();
  }
  // A socket code without a row falls through to the system text below.
  if (code >= 19000) {
    if (const char* text = findIn(kSocketMessages, code)) return prefix + text;
  }
  return prefix + systemErrorText(static_cast<int>(code));
}
