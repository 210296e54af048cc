#include "payload/payload.h"

#include <gtest/gtest.h>

#include <string>

namespace {

int rejectAll(const CDAnetFieldDef*, const std::string&) { return -1; }

TEST(CPayload, KeepsItsContentExactly) {
  CPayload payload(0, nullptr, nullptr, "Main");
  payload.setFieldValidator(&rejectAll);  // a plain payload has no fields to check

  // Line ends, a BEL and zero bytes are content like any other byte.
  const std::string texts[] = {
      std::string("123456123456000001040101\r\n", 26),
      std::string("\0\x07\xff\x80 x\0", 7),
      std::string(),
  };
  for (const std::string& text : texts) {
    EXPECT_EQ(0, payload.parse(text));
    EXPECT_EQ(text, payload.str());
    EXPECT_EQ(0, payload.validate());
    EXPECT_EQ(0, payload.generate());
    EXPECT_EQ(text, payload.str());

    payload.setProperty("A01", "XXXXXXXXXXXX", 0);
    EXPECT_FALSE(payload.propertyExists("A01", 0));
    EXPECT_EQ("", payload.getPropertyStr("A01"));
    EXPECT_EQ(text, payload.str());
  }

  EXPECT_EQ(0, payload.parse("plain text"));
  EXPECT_EQ("plain text", payload.str());
}

// Held through its bases, the way the driver holds request and response bodies.
TEST(CPayload, UsableThroughTheBaseClasses) {
  CMsgPart* part = new CPayload(0, nullptr, nullptr, "Main");
  EXPECT_EQ(0, part->parse("abc"));
  CBufStream* buffer = part;
  EXPECT_EQ(3u, buffer->size());
  std::iostream* stream = part;
  delete stream;  // destruction through the stream base releases the whole part
}

}  // namespace
