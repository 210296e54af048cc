#include "util/url.h"

#include "util/text.h"

namespace util {

namespace {

// Port text read as a decimal number from its first character on, as "%d" reads it: true and the
// number when it begins with a digit and the number is at most 65535.
bool readPort(const std::string& text, int& port) {
  long value = 0;
  std::string::size_type i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > 65535) return false;
  }
  if (i == 0) return false;
  port = static_cast<int>(value);
  return true;
}

}  // namespace

UrlParts splitUrl(const std::string& url) {
  UrlParts parts;
  std::string rest = url;

  const std::string::size_type schemeEnd = url.find("://");
  if (schemeEnd != std::string::npos) {
    parts.scheme = url.substr(0, schemeEnd);
    rest = url.substr(schemeEnd + 3);
    const std::string scheme = toLower(parts.scheme);
    if (scheme == "http") parts.port = 80;
    if (scheme == "https") parts.port = 443;
  }

  // The host ends at whichever of ":" and "/" comes first, so that a ":" inside the path is not
  // taken for the port separator; a rest with neither is all host.
  const std::string::size_type hostEnd = rest.find_first_of(":/");
  parts.host = rest.substr(0, hostEnd);
  rest = hostEnd == std::string::npos ? std::string() : rest.substr(hostEnd);

  if (!rest.empty() && rest[0] == ':') {
    const std::string::size_type portEnd = rest.find('/');
    readPort(rest.substr(1, portEnd == std::string::npos ? std::string::npos : portEnd - 1),
             parts.port);
    rest = portEnd == std::string::npos ? std::string() : rest.substr(portEnd);
  }

  parts.path = rest;
  if (parts.path.empty() || parts.path[0] != '/') parts.path.insert(0, "/");
  return parts;
}

std::string withoutUserInfo(const std::string& url) {
  const std::string::size_type schemeEnd = url.find("://");
  const std::string::size_type authority = schemeEnd == std::string::npos ? 0 : schemeEnd + 3;
  const std::string::size_type authorityEnd = url.find_first_of("/?#", authority);
  const std::string::size_type at = url.rfind('@', authorityEnd == std::string::npos ? std::string::npos : authorityEnd);
  if (at == std::string::npos || at < authority) return url;
  return url.substr(0, authority) + url.substr(at + 1);
}

}  // namespace util
