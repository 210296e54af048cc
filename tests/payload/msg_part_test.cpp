/*
 * Tests the base message part, which keeps its content in a stream buffer and layers string,
 * integer and unsigned property access over a string getter and a const char* setter.
 * RecordingPart overrides those two and the parse hook, recording every call. This shows that
 * numeric and std::string setters end in the const char* form, and that numeric getters parse the
 * string result. Other tests cover the parse overloads and translate, error codes with their
 * descriptions and log lines, tagged logging with a hex dump, and cutting a long section name.
 */
#include "payload/msg_part.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "test_log.h"

namespace {

// A part whose properties are one text, recording what reaches the string and character forms.
class RecordingPart : public CMsgPart {
 public:
  // The defaults give an untagged part with no logger.
  RecordingPart(CLogger* logger = nullptr, std::int32_t tag = 0)
      : CMsgPart(tag, logger, nullptr, "Main") {}

  using CMsgPart::getPropertyStr;
  using CMsgPart::parse;
  using CMsgPart::setProperty;

  void setProperty(const std::string& name, const std::string& value, int index) override {
    stringCalls.push_back(name + "=" + value + "#" + std::to_string(index));
    // Forwarding to the base string setter is what reaches the const char* override, so both call
    // lists end up equal.
    CMsgPart::setProperty(name, value, index);
  }
  void setProperty(const std::string& name, const char* value, int index) override {
    textCalls.push_back(name + "=" + value + "#" + std::to_string(index));
  }
  // Name and index are ignored, so every numeric read parses propertyText.
  void getPropertyStr(std::string& result, const std::string& /*name*/, int /*index*/) override {
    result = propertyText;
  }
  int parse() override {
    ++parseCalls;
    return parseResult;
  }

  std::vector<std::string> stringCalls;
  std::vector<std::string> textCalls;
  std::string propertyText;
  int parseCalls = 0;
  int parseResult = 0;
};

TEST(CMsgPart, BaseInterfaceIsEmptyAndKeepsContent) {
  CMsgPart part(0, nullptr, nullptr, "Main");
  EXPECT_STREQ("Main", part.getSectionName());
  // The base part stores no properties: a set is dropped and reads give empty text, 0 and 0u.
  EXPECT_FALSE(part.propertyExists("A01", 0));
  part.setProperty("A01", "value", 0);
  EXPECT_EQ("", part.getPropertyStr("A01"));
  EXPECT_EQ(0, part.getPropertyInt("A01"));
  EXPECT_EQ(0u, part.getPropertyUInt("A01"));

  // The explicit length of 17 keeps the zero byte after "message" in the text; the check after
  // generate shows the content survives byte for byte.
  const std::string text("message\0with zero", 17);
  EXPECT_EQ(0, part.parse(text));
  EXPECT_EQ(0, part.validate());
  EXPECT_EQ(0, part.generate());
  EXPECT_EQ(text, part.str());
  // A null pointer parses as empty content and still returns 0.
  EXPECT_EQ(0, part.parse(static_cast<const char*>(nullptr)));
  EXPECT_EQ("", part.str());

  // With no logger, log writes nothing and leaves the error at 0.
  part.log(2, "no logger: nothing happens");
  EXPECT_EQ(0, part.getError());
}

TEST(CMsgPart, NumericPropertiesTravelAsText) {
  RecordingPart part;
  part.setProperty("Version", static_cast<std::int32_t>(-5), 2);
  // It arrives as "4294967295", so the unsigned value is not formatted through a signed type.
  part.setProperty("Count", static_cast<std::uint32_t>(4294967295u), 0);
  part.setProperty("Name", std::string("abc"), 1);
  EXPECT_EQ((std::vector<std::string>{"Version=-5#2", "Count=4294967295#0", "Name=abc#1"}),
            part.stringCalls);
  EXPECT_EQ(part.stringCalls, part.textCalls);
}

TEST(CMsgPart, NumericReadsOfPropertyText) {
  struct Case {
    const char* text;
    std::int32_t asInt;
    std::uint32_t asUInt;
  };
  // Leading spaces and a sign are taken, reading stops at the first non-digit, and no digits give
  // 0. Signed reads saturate, e.g. "2147483648" gives 2147483647 and "-2147483649" gives
  // -2147483648. Unsigned reads saturate at 4294967295 above the range but wrap negatives modulo
  // 2^32, so "-7" gives 4294967289 and "-2147483649" gives 2147483647.
  const Case cases[] = {
      {"12ab", 12, 12},
      {"", 0, 0},
      {"ab", 0, 0},
      {"  -7", -7, 4294967289u},
      {"+8", 8, 8},
      {"007", 7, 7},
      {"-", 0, 0},
      {"2147483647", 2147483647, 2147483647u},
      {"2147483648", 2147483647, 2147483648u},
      {"-2147483649", -2147483647 - 1, 2147483647u},
      {"4294967296", 2147483647, 4294967295u},
      {"99999999999999999999999", 2147483647, 4294967295u},
  };
  RecordingPart part;
  for (const Case& c : cases) {
    part.propertyText = c.text;
    // The streamed text names the failing case in the test output.
    EXPECT_EQ(c.asInt, part.getPropertyInt("X", 0)) << "'" << c.text << "'";
    EXPECT_EQ(c.asUInt, part.getPropertyUInt("X", 0)) << "'" << c.text << "'";
  }
}

TEST(CMsgPart, ParseFormsAndTranslate) {
  RecordingPart part;
  part.parseResult = 6012;
  // parse(const char*) stores the text before running the parse hook and returns the hook's result
  // unchanged, even when it is nonzero.
  EXPECT_EQ(6012, part.parse("first"));
  EXPECT_EQ("first", part.str());
  EXPECT_EQ(6012, part.parse(std::string("second")));
  EXPECT_EQ("second", part.str());
  EXPECT_EQ(2, part.parseCalls);

  CMsgPart source(0, nullptr, nullptr, "Main");
  source.str("from the source");
  part.parseResult = 0;
  // translate takes the source's content and runs parse on it, which is why parseCalls becomes 3.
  EXPECT_EQ(0, part.translate(source));
  EXPECT_EQ("from the source", part.str());
  EXPECT_EQ(3, part.parseCalls);
}

TEST(CMsgPart, SetErrorRecordsDescribesAndLogs) {
  TestLog log;
  ASSERT_EQ(0, log.openResult());
  RecordingPart part(log.logger());

  // setError returns the code it was given, keeps the argument apart from the description, and
  // writes one log line naming both.
  EXPECT_EQ(6012, part.setError(6012, "bad text"));
  EXPECT_EQ(6012, part.getError());
  EXPECT_EQ("Error (6012): Payload parse error", part.getErrorDescription());
  EXPECT_EQ("bad text", part.getErrorArgument());
  EXPECT_EQ(1, log.count("CMsgPart::setError(6012, \"bad text\")."));

  // A frame message with an argument takes it into its text.
  part.setError(6024, "10.0.0.1");
  // For this code the argument is placed into the description text.
  EXPECT_EQ("Error (6024): Unauthorized client host 10.0.0.1", part.getErrorDescription());

  const std::size_t linesBefore = log.lines().size();
  // Code 0 gives no description and no log line, yet the argument is still kept.
  EXPECT_EQ(0, part.setError(0, "anything"));
  EXPECT_EQ(0, part.getError());
  EXPECT_EQ("", part.getErrorDescription());
  EXPECT_EQ("anything", part.getErrorArgument());
  EXPECT_EQ(linesBefore, log.lines().size());

  // clear resets the error state and keeps the content.
  part.str("content");
  part.setError(6036, "x");
  // clear empties code, description and argument but leaves the stream content alone.
  part.clear();
  EXPECT_EQ(0, part.getError());
  EXPECT_EQ("", part.getErrorDescription());
  EXPECT_EQ("", part.getErrorArgument());
  EXPECT_EQ("content", part.str());
}

TEST(CMsgPart, LogUsesTheTagAndDumpsTheStream) {
  TestLog log;
  ASSERT_EQ(0, log.openResult());
  CMsgPart tagged(7, log.logger(), nullptr, "Main");
  // A nonzero tag is written as a bracketed prefix, and the message ends with a period.
  tagged.log(5, "with tag");
  EXPECT_EQ(1, log.count("[7] with tag."));

  CMsgPart untagged(0, log.logger(), nullptr, "Main");
  untagged.str("ABC");
  // Passing a stream adds a line of its bytes in hex after the message, so "ABC" dumps as "41 42
  // 43" on the last line.
  untagged.log(5, "dump follows:", &untagged);
  const std::vector<std::string> lines = log.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(std::string::npos, lines[lines.size() - 2].find("> dump follows:"));
  EXPECT_NE(std::string::npos, lines.back().find("41 42 43")) << lines.back();

  // Above the logger's level nothing is written.
  log.logger()->setLevel(4);
  const std::size_t before = log.lines().size();
  untagged.log(5, "detail");
  EXPECT_EQ(before, log.lines().size());
}

TEST(CMsgPart, SectionNameIsCut) {
  const std::string longName = "Destination " + std::string(40, 'n');
  CMsgPart part(0, nullptr, nullptr, longName);
  // kSectionNameSize counts the terminating zero, so at most kSectionNameSize - 1 characters of
  // the 52-character name are kept.
  EXPECT_EQ(longName.substr(0, CMsgPart::kSectionNameSize - 1), part.getSectionName());
}

}  // namespace
