// System error texts: the C library's message for an errno value.
#pragma once

#include <string>

namespace platform {

// Message for error number `code` from strerror_r, without trailing white space. Unknown numbers give
// the C library's "Unknown error N".
std::string systemErrorText(int code);

}  // namespace platform
