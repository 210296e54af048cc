// Error codes of the frame and the texts of every code below the result codes.
//
// One table of frame messages (warnings 5001-5006, errors 6001-6039), one of socket-layer messages
// (19001-19007); every other code below 19000 is a system error number (errno) and takes the C
// library's text. These codes leave the process as exit codes and in the log: never renumber them.
#pragma once

#include <string>

// Codes 5000..5999 are warnings: logged, never stored as the error code.
inline bool isWarningCode(unsigned long code) { return code >= 5000 && code <= 5999; }

// Frame error codes used by name in the code base.
enum : unsigned long {
  kErrInvalidCommandLine = 6001,
  kErrPayloadParse = 6012,
};

// Text of `code`: "" for 0 and for unknown frame codes (5000..6999); otherwise the text, with the
// "%s" of a frame message filled with `argument`. With `withPrefix`, "Warning (N): " or "Error (N): "
// comes first, N being the code (socket codes shown as 19000 + the low 12 bits of the rest).
std::string getErrorText(unsigned long code, const std::string& argument, bool withPrefix);

// Format of a frame message code, or nullptr when the catalogue has none.
const char* findFrameMessage(unsigned long code);

// Message for error number `code` from strerror_r, without trailing white space. Unknown numbers give
// the C library's "Unknown error N".
std::string systemErrorText(int code);
