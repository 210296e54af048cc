#include "util/path.h"

#include <gtest/gtest.h>

namespace {

TEST(JoinPath, Cases) {
  struct Case {
    const char* name;
    const char* directory;
    const char* expected;
  };
  const Case cases[] = {
      {"certs/provider.p12", "/data/dest1", "/data/dest1/certs/provider.p12"},
      {"a.txt", "/dir/", "/dir/a.txt"},  // no doubled separator
      {"a.txt", "dir", "dir/a.txt"},
      {"a.txt", "/", "/a.txt"},
      {"./x.pem", "/data", "./x.pem"},
      {"../x.pem", "/data", "../x.pem"},
      {".hidden", "/data", ".hidden"},
      {"/etc/ssl/ca.pem", "/data", "/etc/ssl/ca.pem"},
      {"STDERR", "/data", "STDERR"},
      {"stderr", "/data", "stderr"},
      {"Stdout", "/data", "Stdout"},
      {"stdin", "/data", "stdin"},
      {"stderr.log", "/data", "/data/stderr.log"},
      {"", "/data", ""},
      {"sub/tavrin.ini", "", "sub/tavrin.ini"},
      {"tavrin.ini", "", "tavrin.ini"},
      {"D:x.txt", "/data", "/data/D:x.txt"},  // no drives here: an ordinary relative name
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, util::joinPath(c.name, c.directory))
        << "name '" << c.name << "' directory '" << c.directory << "'";
  }
}

}  // namespace
