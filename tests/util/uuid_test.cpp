#include "util/uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace {

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

TEST(NewUuidText, StandardLowerCaseFormAndFresh) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string text = util::newUuidText();
    ASSERT_EQ(36u, text.size()) << text;
    for (std::size_t k = 0; k < text.size(); ++k) {
      if (k == 8 || k == 13 || k == 18 || k == 23) {
        EXPECT_EQ('-', text[k]) << text;
      } else {
        EXPECT_TRUE(isLowerHex(text[k])) << text;
      }
    }
    EXPECT_TRUE(seen.insert(text).second) << "repeated " << text;
  }
}

}  // namespace
