/*
 * Tests a message envelope that passes its text to an optional inner part and rebuilds its text
 * around that part. MapPart stands in as the body: it stores properties in a map and turns its
 * parsed text into upper case on generate. FramingEnvelope adds header and trailer hooks that
 * count their calls and return results the test sets. The tests check four things: parse runs
 * header, body and trailer in that order and stops at the first nonzero result; generate writes
 * header, body text and trailer; properties, validation and clearing reach the inner part; and an
 * envelope with no inner part still works.
 */
#include "payload/msg_envelope.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "payload/payload.h"
#include "test_log.h"

namespace {

// An inner part with named properties, an upper-cased structured form, and settable results.
class MapPart : public CPayload {
 public:
  MapPart() : CPayload(0, nullptr, nullptr, "Main") {}

  using CMsgPart::getPropertyStr;
  using CMsgPart::setProperty;

  bool propertyExists(const std::string& name, int index) override {
    return values.count(key(name, index)) != 0;
  }
  void setProperty(const std::string& name, const char* value, int index) override {
    values[key(name, index)] = value;
  }
  void getPropertyStr(std::string& result, const std::string& name, int index) override {
    const auto it = values.find(key(name, index));
    result = it == values.end() ? std::string() : it->second;
  }
  int parse() override {
    ++parseCalls;
    // Keeps the text the envelope handed over, so generate later builds its output from it rather
    // than from whatever the stream holds then.
    parsed = str();
    return parseResult;
  }
  int validate() override { return validateResult; }
  int generate() override {
    ++generateCalls;
    // A nonzero generateResult leaves the content untouched, which is why the last generate test
    // sees only the header in the envelope.
    if (generateResult == 0) {
      std::string text = parsed;
      // Only ASCII a to z are shifted down by 32, e.g. 'b' (98) becomes 'B' (66), so "body"
      // generates as "BODY".
      for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      str(text);
    }
    return generateResult;
  }

  // Joins name and index, so ("B01", 0) is stored under "B01#0", the key the property test reads
  // back directly.
  static std::string key(const std::string& name, int index) {
    return name + "#" + std::to_string(index);
  }

  std::map<std::string, std::string> values;
  std::string parsed;
  int parseCalls = 0;
  int generateCalls = 0;
  int parseResult = 0;
  int validateResult = 0;
  int generateResult = 0;
};

// An envelope that frames its body with a header and a trailer.
class FramingEnvelope : public CMsgEnvelope {
 public:
  explicit FramingEnvelope(CLogger* logger = nullptr) : CMsgEnvelope(0, logger, nullptr, "Main") {}

  int parseHeader() override {
    ++headerCalls;
    return headerResult;
  }
  int parseTrailer() override {
    ++trailerCalls;
    return 0;
  }
  // The hooks stream their text into the envelope's own content.
  int generateHeader() override {
    *this << "<h>";
    return 0;
  }
  // The trailer text is written before the result is returned, so it is in place even when
  // trailerResult is nonzero.
  int generateTrailer() override {
    *this << "</h>";
    return trailerResult;
  }

  int headerCalls = 0;
  int trailerCalls = 0;
  int headerResult = 0;
  int trailerResult = 0;
};

TEST(CMsgEnvelope, ParseHandsTheContentToTheInnerPart) {
  TestLog log;
  ASSERT_EQ(0, log.openResult());
  MapPart inner;
  CMsgEnvelope envelope(0, log.logger(), nullptr, "Main");
  envelope.setInnerPart(&inner);
  EXPECT_EQ(&inner, envelope.getInnerPart());

  EXPECT_EQ(0, envelope.parse("body text"));
  EXPECT_EQ("body text", inner.str());
  EXPECT_EQ("body text", inner.parsed);
  // count matches the whole text after the time stamp, so one such line is expected per parse
  // call: 1 after the first, 2 after the second.
  EXPECT_EQ(1, log.count("CMsgEnvelope::parse()."));

  // A nonzero result from the inner parse comes back from the envelope unchanged.
  inner.parseResult = 6012;
  EXPECT_EQ(6012, envelope.parse(std::string("other")));
  EXPECT_EQ(2, log.count("CMsgEnvelope::parse()."));

  inner.validateResult = 3;
  // The envelope's validate returns the inner part's result.
  EXPECT_EQ(3, envelope.validate());
}

TEST(CMsgEnvelope, HooksRunInOrderAndStopAtTheFirstFailure) {
  MapPart inner;
  FramingEnvelope envelope;
  envelope.setInnerPart(&inner);

  EXPECT_EQ(0, envelope.parse("abc"));
  EXPECT_EQ(1, envelope.headerCalls);
  EXPECT_EQ(1, envelope.trailerCalls);
  EXPECT_EQ(1, inner.parseCalls);

  envelope.headerResult = 6011;
  EXPECT_EQ(6011, envelope.parse("def"));
  EXPECT_EQ(1, inner.parseCalls);  // the body is not parsed after a failed header
  EXPECT_EQ(1, envelope.trailerCalls);

  envelope.headerResult = 0;
  inner.parseResult = 6012;
  EXPECT_EQ(6012, envelope.parse("ghi"));
  EXPECT_EQ(1, envelope.trailerCalls);  // nor the trailer after a failed body
}

TEST(CMsgEnvelope, GenerateRebuildsTheContentAroundTheBody) {
  MapPart inner;
  FramingEnvelope envelope;
  envelope.setInnerPart(&inner);
  ASSERT_EQ(0, envelope.parse("body"));

  EXPECT_EQ(0, envelope.generate());
  // "body" is parsed, upper-cased by MapPart and placed between the hooks' text; the inner part
  // keeps the generated form too.
  EXPECT_EQ("<h>BODY</h>", envelope.str());
  EXPECT_EQ("BODY", inner.str());

  // Generating again gives the same bytes, also after the content was read to its end.
  std::string word;
  // "<h>BODY</h>" holds no spaces, so the first read takes it all and the second hits the end and
  // fails the stream.
  envelope >> word >> word;
  ASSERT_FALSE(envelope.isGood());
  // The test expects the same bytes, so generate neither appends to the old text nor is stopped by
  // the failed read.
  EXPECT_EQ(0, envelope.generate());
  EXPECT_EQ("<h>BODY</h>", envelope.str());

  envelope.trailerResult = 7;
  // The trailer's nonzero result becomes generate's result.
  EXPECT_EQ(7, envelope.generate());

  // A body that cannot be generated is not written and its result is returned.
  envelope.trailerResult = 0;
  inner.generateResult = 6012;
  EXPECT_EQ(6012, envelope.generate());
  // Only the header was written before the body failed; neither the body text nor the trailer
  // follows it.
  EXPECT_EQ("<h>", envelope.str());
}

TEST(CMsgEnvelope, PropertiesAndClearReachTheInnerPart) {
  MapPart inner;
  CMsgEnvelope envelope(0, nullptr, nullptr, "Main");
  envelope.setInnerPart(&inner);

  // Every setProperty form reaches the inner part as text, so -5 and 42 are stored as "-5" and
  // "42".
  envelope.setProperty("A02", "000123", 0);
  envelope.setProperty("F07", static_cast<std::int32_t>(-5), 1);
  envelope.setProperty("G04", static_cast<std::uint32_t>(42u), 2);
  envelope.setProperty("B01", std::string("123456789"), 0);
  EXPECT_TRUE(envelope.propertyExists("A02", 0));
  EXPECT_FALSE(envelope.propertyExists("A02", 1));
  EXPECT_EQ("000123", envelope.getPropertyStr("A02"));
  // "000123" reads as 123, with the leading zeros dropped.
  EXPECT_EQ(123, envelope.getPropertyInt("A02"));
  EXPECT_EQ(-5, envelope.getPropertyInt("F07", 1));
  EXPECT_EQ(42u, envelope.getPropertyUInt("G04", 2));
  EXPECT_EQ("123456789", inner.values["B01#0"]);

  inner.setError(6036, "inner");
  envelope.setError(6012, "outer");
  // One clear on the envelope resets the error on both the envelope and its inner part.
  envelope.clear();
  EXPECT_EQ(0, inner.getError());
  EXPECT_EQ(0, envelope.getError());
}

TEST(CMsgEnvelope, WithoutAnInnerPart) {
  CMsgEnvelope envelope(0, nullptr, nullptr, "Main");
  EXPECT_EQ(nullptr, envelope.getInnerPart());
  // With no inner part, parse still keeps the text in the envelope and returns 0.
  EXPECT_EQ(0, envelope.parse("text"));
  EXPECT_EQ("text", envelope.str());
  EXPECT_EQ(0, envelope.validate());
  // Properties are dropped, so reads give empty text or 0.
  envelope.setProperty("A01", "x", 0);
  EXPECT_FALSE(envelope.propertyExists("A01", 0));
  EXPECT_EQ("", envelope.getPropertyStr("A01"));
  EXPECT_EQ(0, envelope.getPropertyInt("A01"));
  EXPECT_EQ(0, envelope.generate());
  // With no hooks and no body, generate leaves the content empty even though parse had stored
  // "text".
  EXPECT_EQ("", envelope.str());
  envelope.clear();
  EXPECT_EQ(0, envelope.getError());
}

}  // namespace
