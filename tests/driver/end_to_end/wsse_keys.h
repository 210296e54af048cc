// The WS-Security keys and certificates of the end-to-end tests (tests/fixtures/make-wsse-keys.sh,
// whose path the test binary gets as WSSE_KEYS_SCRIPT), made once per test binary.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/process_runner.h"

namespace wsse_keys {

inline constexpr char kKeyPassword[] = "client-key-pw";  // set by the key script
inline constexpr char kInsurerSubject[] = "2.5.4.3=Test Insurer, 2.5.4.10=TAVRIN Tests";

// The directory of the keys.
inline const std::string& keys() {
  static testsupport::TempDir dir;
  static const bool made =
      testsupport::runProcess("/bin/bash", {WSSE_KEYS_SCRIPT, dir.path()}, dir.path()).exitStatus == 0;
  EXPECT_TRUE(made) << "make-wsse-keys.sh failed";
  return dir.path();
}

inline std::string key(const std::string& name) { return keys() + "/" + name; }

}  // namespace wsse_keys
