// Splitting a URL into scheme, host, port and path, as needed to name and fetch revocation lists.
#pragma once

#include <string>

namespace util {

struct UrlParts {
  std::string scheme;  // text before "://", empty when there is none
  std::string host;
  std::string path;    // always begins with "/"
  int port = 0;        // 80 for http, 443 for https, an explicit port wins; 0 when unknown
};

// Split `url` of the form [scheme "://"] host [":" port] [path].
//
// The host ends at the first ":" or "/" after the scheme; a ":" there starts the port text, which
// runs to the next "/" and is read as a decimal number from its first character (a text that does
// not begin with a digit, or a number above 65535, leaves the scheme's default port). An empty path
// becomes "/". A URL without "://" is read the same way, with an empty scheme and port 0 unless a
// port is given.
UrlParts splitUrl(const std::string& url);

// `url` without the user information of its authority ("user:password@"), for every place a URL
// is shown or sent other than the HTTP Authorization header: logs, dumps, WS-Addressing headers.
// The authority runs from after "://" (or from the start without a scheme) to the first "/", "?"
// or "#"; its last "@" ends the user information. A URL without one is returned unchanged.
std::string withoutUserInfo(const std::string& url);

}  // namespace util
