#include "platform/system_error.h"

#include <cstring>

namespace platform {

namespace {
// strerror_r comes in two shapes; overloads pick whichever this C library declares.
[[maybe_unused]] const char* pickText(int result, const char* buf) { return result == 0 ? buf : ""; }
[[maybe_unused]] const char* pickText(const char* result, const char*) { return result ? result : ""; }
}  // namespace

std::string systemErrorText(int code) {
  char buf[1024] = {0};
  std::string text = pickText(strerror_r(code, buf, sizeof buf), buf);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' ||
                           text.back() == '\t')) {
    text.pop_back();
  }
  return text;
}

}  // namespace platform
