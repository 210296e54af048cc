// The texts of frame and socket codes and of system error numbers.
#include "base/error_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ErrorTextTest, Table) {
  const struct {
    unsigned long code;
    const char* argument;
    bool withPrefix;
    const char* expected;
  } cases[] = {
      {0, "", true, ""},
      {6099, "", true, ""},  // frame range, not in the catalogue
      {5999, "", false, ""},
      {19005, "", true, "Error (19005): Read timeout."},
      {19001, "", false, "SSL bad or missing certificate file."},
      {6024, "host1", false, "Unauthorized client host host1"},
      {6027, "Main", true, "Error (6027): Unexpected configuration section [Main]"},
      {5001, "CDAnet", true, "Warning (5001): No transaction protocol, using default CDAnet"},
      {5003, "ignored", true, "Warning (5003): Duplicate transaction"},
      {6012, "", true, "Error (6012): Payload parse error"},
      {6039, "", false, "Relay execution terminated"},
      {2, "", true, "Error (2): No such file or directory"},
      {13, "", false, "Permission denied"},
      // The socket range shows 19000 plus the low 12 bits; unknown socket codes take the system text.
      {19000 + 0x1005, "", true, "Error (19005): Unknown error 23101"},
      {19008, "", true, "Error (19008): Unknown error 19008"},
      // An argument is data, never a format.
      {6028, "%s%n%x", false, "Failure loading object library %s%n%x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, getErrorText(c.code, c.argument, c.withPrefix)) << "code " << c.code;
  }
}

TEST(ErrorTextTest, CatalogueIsComplete) {
  for (unsigned long code = 5001; code <= 5006; ++code) EXPECT_NE(nullptr, findFrameMessage(code)) << code;
  for (unsigned long code = 6001; code <= 6039; ++code) EXPECT_NE(nullptr, findFrameMessage(code)) << code;
  EXPECT_EQ(nullptr, findFrameMessage(5007));
  EXPECT_EQ(nullptr, findFrameMessage(6040));
}

TEST(SystemErrorTest, TextsComeFromTheCLibrary) {
  EXPECT_EQ("No such file or directory", systemErrorText(2));
  EXPECT_EQ("Unknown error 23101", systemErrorText(23101));
}

}  // namespace
