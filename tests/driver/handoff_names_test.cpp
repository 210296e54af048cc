// Base names that would make two files of a transaction meet are refused; the others give the
// described names.
#include <gtest/gtest.h>

#include "driver/handoff_names.h"

namespace {

// The processed request is the input base name with its first character replaced by "_", and the
// temporary response is the output base treated the same way; each name then takes "." and the
// extension, so "out" with "E" gives "_ut.E".
TEST(HandoffNames, DerivedNames) {
  const driver::HandoffNames names("input", "out");
  EXPECT_EQ("input.E", names.request("E"));
  EXPECT_EQ("_nput.E", names.processed("E"));
  EXPECT_EQ("out.E", names.response("E"));
  EXPECT_EQ("_ut.E", names.temporary("E"));
  EXPECT_EQ("", names.conflict());
}

// Refused pairs are matched on a fragment of the reason, not the whole text. "i" and "o" collide
// because replacing their only character leaves "_" for both. "req" against "Req" is refused, so
// names that differ only in case count as the same.
TEST(HandoffNames, CollidingBaseNamesAreRefused) {
  const struct {
    const char* input;
    const char* output;
    const char* expected;  // part of the reason, empty when accepted
  } cases[] = {
      {"input", "output", ""},
      {"req", "out", ""},
      {"_in", "output", "InputFilename \"_in\" must not begin with \"_\""},
      {"input", "_out", "OutputFilename \"_out\" must not begin with \"_\""},
      {"in/put", "output", "must not hold \"/\""},
      {"i", "o", "the processed request and the temporary response the same name \"_.E\""},
      {"req", "Req", "the request and the response the same name"},
      {"same", "same", "the request and the response the same name"},
      {"input", "xnput", "the processed request and the temporary response the same name \"_nput.E\""},
      {"input", "input.x", "make the response \"input.x.E\" look like a request"},
      {"send_dump", "output", "the request and the send dump the same name"},
      {"in.x", "xn", "make the processed request \"_n.x.E\" look like a temporary response"},
  };
  for (const auto& c : cases) {
    const std::string conflict = driver::HandoffNames(c.input, c.output).conflict();
    // An empty expected fragment means the pair must give no conflict at all.
    if (*c.expected == '\0') {
      EXPECT_EQ("", conflict) << c.input << " " << c.output;
    } else {
      EXPECT_NE(std::string::npos, conflict.find(c.expected)) << c.input << " " << c.output << ": " << conflict;
    }
  }
}

TEST(HandoffNames, UsableExtensions) {
  // An empty extension and a non-ASCII byte are accepted; a comma, a newline, a tab, a slash and
  // DEL are not.
  for (const char* good : {"001", "E", "", "a b", "ÿ"}) EXPECT_TRUE(driver::HandoffNames::isUsableExtension(good)) << good;
  for (const char* bad : {"0,1", "a\nb", "a\tb", "a/b", "\x7f"}) {
    EXPECT_FALSE(driver::HandoffNames::isUsableExtension(bad)) << bad;
  }
}

}  // namespace
