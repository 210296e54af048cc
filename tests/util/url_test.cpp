#include "util/url.h"

#include <gtest/gtest.h>

namespace {

TEST(SplitUrl, Cases) {
  struct Case {
    const char* url;
    const char* scheme;
    const char* host;
    int port;
    const char* path;
  };
  const Case cases[] = {
      {"http://h/ca/root.crl", "http", "h", 80, "/ca/root.crl"},
      {"https://h:8443/x", "https", "h", 8443, "/x"},
      {"https://crl.example.org/a/b.crl", "https", "crl.example.org", 443, "/a/b.crl"},
      {"HTTP://h/x", "HTTP", "h", 80, "/x"},
      {"HtTpS://h/x", "HtTpS", "h", 443, "/x"},
      {"http://h:81/", "http", "h", 81, "/"},
      {"http://h:81", "http", "h", 81, "/"},
      {"http://h", "http", "h", 80, "/"},  // host without a path
      {"http://h/", "http", "h", 80, "/"},
      {"ldap://h/cn=x", "ldap", "h", 0, "/cn=x"},
      {"ftp://h:21/pub", "ftp", "h", 21, "/pub"},
      {"http://h/a:b/c.crl", "http", "h", 80, "/a:b/c.crl"},  // ":" inside the path
      {"http://h:/x", "http", "h", 80, "/x"},                  // empty port text
      {"http://h:abc/x", "http", "h", 80, "/x"},               // port text that does not read
      {"http://h:99999/x", "http", "h", 80, "/x"},             // port out of range
      {"http://h:8080abc/x", "http", "h", 8080, "/x"},         // read as far as it is a number
      {"h:8080/x", "", "h", 8080, "/x"},
      {"h/x", "", "h", 0, "/x"},
      {"/ca/root.crl", "", "", 0, "/ca/root.crl"},
      {"", "", "", 0, "/"},
      {"http://", "http", "", 80, "/"},
  };
  for (const Case& c : cases) {
    const util::UrlParts parts = util::splitUrl(c.url);
    EXPECT_EQ(c.scheme, parts.scheme) << c.url;
    EXPECT_EQ(c.host, parts.host) << c.url;
    EXPECT_EQ(c.port, parts.port) << c.url;
    EXPECT_EQ(c.path, parts.path) << c.url;
  }
}

TEST(WithoutUserInfo, Cases) {
  struct Case {
    const char* url;
    const char* expected;
  } cases[] = {
      {"https://user:pass@host/NVB1/PEXAService", "https://host/NVB1/PEXAService"},
      {"https://user:pass@host:8443/x?y=1", "https://host:8443/x?y=1"},
      {"http://user@host", "http://host"},
      {"https://us%40er:p@ss@host/x", "https://host/x"},  // the last "@" of the authority counts
      {"user:pass@host/x", "host/x"},
      {"https://host/a@b", "https://host/a@b"},           // "@" in the path is no user information
      {"https://host/x?to=a@b", "https://host/x?to=a@b"},
      {"https://host?to=a@b", "https://host?to=a@b"},
      {"https://host", "https://host"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(util::withoutUserInfo(c.url), c.expected) << c.url;
}

}  // namespace
