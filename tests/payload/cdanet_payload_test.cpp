// The CDAnet payload: version choice, reuse and replacement of the message object, properties,
// regeneration, translation with its fill-ins, the error and note texts, and bad input.
#include "payload/cdanet_payload.h"
#include "payload/payload.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_log.h"

namespace {

std::string sample(const std::string& name) {
  std::ifstream in(std::string(CDANET_SAMPLES_DIR) + "/" + name, std::ios::binary);
  std::ostringstream body;
  body << in.rdbuf();
  return body.str();
}

const char* const kSampleNames[] = {
    "v2_01_axxbill-red_1.txt", "v2_01_axxbill-red_2.txt", "v2_01_axxbill-red_3.txt",
    "v2_01_axxbill-red_4.txt", "v2_01_axxbill-red_5.txt", "v2_01_axxbill-red_6.txt",
    "v2_01_axxbill-red_7.txt", "v2_01_axxbill-red_8.txt", "v2_02_axxbill-red_1.txt",
    "v2_02_axxbill-red_2.txt", "v2_02_axxbill-red_3.txt", "v2_13_axxbill_1.txt",
    "v2_21_axxbill_1.txt",     "v4_01_axxbill-red_1.txt", "v4_01_axxbill-red_2.txt",
    "v4_01_axxbill-red_3.txt", "v4_02_axxbill-red_1.txt", "v4_11_patindex_1.txt",
    "v4_12_axxbill_1.txt",     "v4_13_patindex_1.txt",
};

// A claim of one procedure line (fee 44.00, no lab fees), language F.
const std::string& v4Claim() {
  static const std::string text = sample("v4_01_axxbill-red_2.txt");
  return text;
}
const std::string& v2Claim() {
  static const std::string text = sample("v2_01_axxbill-red_1.txt");
  return text;
}

std::string withVersionDigits(std::string text, const std::string& digits) {
  text.replace(18, 2, digits);
  return text;
}

std::vector<int> errorCodes(const CCDAnetMsg* message) {
  std::vector<int> codes;
  for (int i = 0; message != nullptr && i < message->errorCount(); ++i) {
    codes.push_back(message->errorAt(i, nullptr, nullptr, nullptr, 'E'));
  }
  return codes;
}

bool hasCode(const CCDAnetMsg* message, int code) {
  for (int c : errorCodes(message)) {
    if (c == code) return true;
  }
  return false;
}

TEST(CPayloadCDAnet, ChoosesTheMessageVersionFromTheText) {
  struct Case {
    std::string text;
    std::string validVersions;
    int result;
    int version;  // of the message object, 0 for none
  } cases[] = {
      {v4Claim().substr(0, 19), "432", 6012, 0},
      {v4Claim().substr(0, 20), "432", 0, 4},
      {v4Claim(), "432", 0, 4},
      {v2Claim(), "432", 0, 2},
      {withVersionDigits(v4Claim(), "03"), "432", 0, 3},
      {withVersionDigits(v4Claim(), "09"), "432", 0, 4},   // not a valid version: the default
      {withVersionDigits(v4Claim(), "xx"), "432", 0, 4},   // no number at all
      {withVersionDigits(v4Claim(), " 2"), "432", 0, 2},   // "%d" skips the blank
      {v4Claim(), "2", 0, 2},                               // 4 not accepted: the default 2
      {v4Claim(), "", 6012, 0},                             // no default version
      {v4Claim(), "9", 6012, 0},                            // a default without a message class
  };
  for (const Case& c : cases) {
    CPayloadCDAnet payload(0, nullptr, nullptr, "Destination D");
    payload.setProperty("ValidVersions", c.validVersions);
    EXPECT_EQ(c.result, payload.parse(c.text)) << c.text << " / " << c.validVersions;
    const CCDAnetMsg* message = payload.getMessage();
    EXPECT_EQ(c.version, message != nullptr ? message->getVersion() : 0) << c.text;
    if (message != nullptr) {
      EXPECT_EQ(c.version, payload.getPropertyInt("Version"));
    }
  }
}

TEST(CPayloadCDAnet, ReusesOrReplacesTheMessageObject) {
  TestLog log;
  ASSERT_EQ(0, log.openResult());
  CPayloadCDAnet payload(7, log.logger(), nullptr, "Destination D");

  ASSERT_EQ(0, payload.parse(v4Claim()));
  const CCDAnetMsg* first = payload.getMessage();
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(1, log.count("[7] Created new version object."));

  ASSERT_EQ(0, payload.parse(v4Claim()));
  EXPECT_EQ(first, payload.getMessage());
  EXPECT_EQ(1, log.count("[7] Reusing existing version object."));

  ASSERT_EQ(0, payload.parse(v2Claim()));
  EXPECT_EQ(1, log.count("[7] Deleting existing version object."));
  ASSERT_NE(nullptr, payload.getMessage());
  EXPECT_EQ(2, payload.getMessage()->getVersion());
  EXPECT_EQ(2, payload.getPropertyInt("Version"));

  // A version outside the valid ones leaves the object, but no current version.
  payload.setProperty("ValidVersions", "2");
  EXPECT_EQ(6012, payload.setVersion(4));
  EXPECT_EQ(1, log.count("[7] Invalid version 4."));
  ASSERT_NE(nullptr, payload.getMessage());
  EXPECT_EQ(2, payload.getMessage()->getVersion());
  EXPECT_EQ(0, payload.getPropertyInt("Version"));

  // Too short: the object goes, the version member stays as it was.
  payload.setProperty("Version", "2");
  EXPECT_EQ(6012, payload.parse(std::string("123456789012345678\r\n")));
  EXPECT_EQ(nullptr, payload.getMessage());
  EXPECT_EQ(2, payload.getPropertyInt("Version"));
  EXPECT_EQ("123456789012345678", payload.str());
  EXPECT_EQ("", payload.getPropertyStr("A02"));
  EXPECT_EQ(1, log.count("[7] CPayloadCDAnet::getPropertyStr(): CDAnetMsg NULL!."));
}

TEST(CPayloadCDAnet, TrailingLineEndsAreNotPartOfTheMessage) {
  CPayloadCDAnet payload(0, nullptr, nullptr, "Destination D");
  ASSERT_EQ(0, payload.parse(v4Claim() + "\r\n\n\r"));
  EXPECT_EQ(v4Claim(), payload.str());
  EXPECT_FALSE(hasCode(payload.getMessage(), 44));  // A07 matches once the line ends are gone
}

TEST(CPayloadCDAnet, FieldsAndSettingsAsProperties) {
  CPayloadCDAnet payload(0, nullptr, nullptr, "Destination D");
  payload.setProperty("messagedirection", "Request");
  ASSERT_EQ(0, payload.parse(v4Claim()));

  EXPECT_EQ("100160", payload.getPropertyStr("A02"));
  EXPECT_EQ(100160, payload.getPropertyInt("a02"));
  EXPECT_TRUE(payload.propertyExists("A02"));
  EXPECT_FALSE(payload.propertyExists("A02", 1));
  EXPECT_EQ("Request", payload.getPropertyStr("MessageDirection"));
  EXPECT_EQ(-1, payload.getMessage()->getDirection());
  EXPECT_EQ("432", payload.getPropertyStr("validversions"));
  EXPECT_EQ(4, payload.getPropertyInt("VERSION"));

  // The transaction code: read from A04 unless a code was preset.
  EXPECT_EQ(1, payload.getPropertyInt("TransactionCode"));
  payload.setProperty("TransactionCode", "2");
  EXPECT_EQ(2, payload.getPropertyInt("TransactionCode"));
  EXPECT_EQ(2, payload.getMessage()->getTransactionCode());
  payload.setProperty("TransactionCode", "x");
  EXPECT_EQ(1, payload.getPropertyInt("TransactionCode"));

  payload.setProperty("LocalProviderNumber", "123456789");
  EXPECT_EQ("123456789", payload.getPropertyStr("localprovidernumber"));

  // A new prefix regenerates into the text.
  payload.setProperty("A01", "PREFIX04");
  EXPECT_EQ(0, payload.generate());
  EXPECT_EQ("PREFIX04    " + v4Claim().substr(12, 8), payload.str().substr(0, 20));
  EXPECT_EQ(v4Claim().size(), payload.str().size());

  // "Error": a number records that code at the line given by the index; "" clears.
  payload.setProperty("Error", "");
  EXPECT_EQ(0, payload.getPropertyInt("errorCount"));
  payload.setProperty("Error", "41", 2);
  payload.setProperty("Error", "abc");
  EXPECT_EQ(1, payload.getPropertyInt("ERRORCOUNT"));
  int line = 0;
  EXPECT_EQ(41, payload.getMessage()->errorAt(0, &line, nullptr, nullptr, 'E'));
  EXPECT_EQ(2, line);

  // "Wire" replaces the message text without parsing it.
  payload.setProperty("Wire", "HD*");
  EXPECT_FALSE(payload.propertyExists("A02"));
  EXPECT_EQ(0, payload.generate());
  EXPECT_EQ("HD*", payload.str());

  // The office sequence number exactly as stored, leading zero included.
  ASSERT_EQ(0, payload.parse(sample("v2_02_axxbill-red_1.txt")));
  EXPECT_EQ("060967", payload.getPropertyStr("A02"));
}

TEST(CPayloadCDAnet, WithoutAMessageFieldsAreEmptyAndWritesDoNothing) {
  TestLog log;
  CPayloadCDAnet payload(0, log.logger(), nullptr, "Destination D");
  payload.str("unchanged");
  payload.setProperty("A01", "XXXXXXXXXXXX");
  payload.setProperty("Error", "41");
  payload.setProperty("Wire", "text");
  EXPECT_EQ("", payload.getPropertyStr("A01"));
  EXPECT_EQ(0, payload.getPropertyInt("errorCount"));
  EXPECT_EQ(0, payload.getPropertyInt("TransactionCode"));
  EXPECT_FALSE(payload.propertyExists("A01"));
  EXPECT_EQ(0, payload.validate());
  EXPECT_EQ("", payload.getErrorMessages());
  EXPECT_EQ("", payload.getNoteDetails());
  EXPECT_EQ(0, payload.generate());
  EXPECT_EQ("unchanged", payload.str());
  EXPECT_EQ(1, log.count("CPayloadCDAnet::getPropertyStr(): CDAnetMsg NULL!."));
  EXPECT_EQ(1, log.count("CPayloadCDAnet::getPropertyInt(): CDAnetMsg NULL!."));
  EXPECT_EQ(1, log.count("CPayloadCDAnet::fieldExists(): CDAnetMsg NULL!."));
}

TEST(CPayloadCDAnet, ClearEmptiesTheMessageButKeepsTheContent) {
  CPayloadCDAnet payload(0, nullptr, nullptr, "Destination D");
  ASSERT_EQ(0, payload.parse(v4Claim()));
  payload.setError(6012, "x");
  payload.clear();
  EXPECT_EQ(0, payload.getError());
  ASSERT_NE(nullptr, payload.getMessage());
  EXPECT_EQ(0, payload.getMessage()->fieldCount());
  EXPECT_EQ(v4Claim(), payload.str());
}

TEST(CPayloadCDAnet, CopyFromReplacesTheBytesOfEveryKindOfPart) {
  CMsgPart part(0, nullptr, nullptr, "Main");
  CPayload plain(0, nullptr, nullptr, "Main");
  CPayloadCDAnet cdanet(0, nullptr, nullptr, "Destination D");
  CMsgPart* const parts[] = {&part, &plain, &cdanet};
  for (CMsgPart* target : parts) {
    target->str("OLD");
    CBufStream source;
    source.str("NEW");
    target->copyFrom(source);
    EXPECT_EQ("NEW", target->str()) << target->getSectionName();
    *target << "+";  // later writes add to the copy
    EXPECT_EQ("NEW+", target->str()) << target->getSectionName();
  }
}

TEST(CPayloadCDAnet, CopyFromKeepsTheParsedMessage) {
  CPayloadCDAnet payload(0, nullptr, nullptr, "Destination D");
  ASSERT_EQ(0, payload.parse(v4Claim()));
  const int fields = payload.getMessage()->fieldCount();
  ASSERT_GT(fields, 0);
  CBufStream source;
  source.str(v2Claim());
  payload.copyFrom(source);
  EXPECT_EQ(v2Claim(), payload.str());
  ASSERT_NE(nullptr, payload.getMessage());
  EXPECT_EQ(fields, payload.getMessage()->fieldCount());
  // Parsing the copied bytes is what replaces the message.
  ASSERT_EQ(0, payload.parse());
  EXPECT_EQ(2, payload.getMessage()->getVersion());
}

TEST(CPayloadCDAnet, ErrorTextsAndValidation) {
  TestLog log;
  CPayloadCDAnet payload(0, log.logger(), nullptr, "Destination D");
  ASSERT_EQ(0, payload.parse(v4Claim()));
  payload.setProperty("Error", "");
  payload.setProperty("Error", "41", 1);
  payload.setProperty("Error", "41", 2);  // same code and text on another line
  payload.setProperty("Error", "48");     // tied to no field
  payload.setProperty("Error", "44");

  EXPECT_EQ("041: Missing/Invalid Dentist's Fee Claimed\n"
            "048: Please Submit Claim Manually\n"
            "044: Message Length Field did not match length of message received\n",
            payload.getErrorMessages());
  EXPECT_EQ(payload.getErrorMessages(), payload.getPropertyStr("ErrorMessages"));
  EXPECT_EQ("41:Missing/Invalid Dentist's Fee Claimed:F12:1|41:Missing/Invalid Dentist's Fee Claimed:F12:2|"
            "48:Please Submit Claim Manually::|"
            "44:Message Length Field did not match length of message received:A07:",
            payload.getErrorDetails());
  EXPECT_EQ(payload.getErrorDetails(), payload.getPropertyStr("errordetails"));

  EXPECT_EQ(4, payload.validate());
  EXPECT_EQ(1, log.count("CDAnet message errors:"));
  EXPECT_EQ(1, log.count("  1:041: Missing/Invalid Dentist's Fee Claimed."));
  EXPECT_EQ(1, log.count("  2:041: Missing/Invalid Dentist's Fee Claimed."));
  EXPECT_EQ(1, log.count("  0:048: Please Submit Claim Manually."));

  payload.setProperty("Error", "");
  EXPECT_EQ(0, payload.validate());
  EXPECT_EQ("", payload.getErrorMessages());
  EXPECT_EQ("", payload.getErrorDetails());
}

TEST(CPayloadCDAnet, NoteDetails) {
  struct Case {
    std::string count;
    std::string expected;
  } cases[] = {
      {"00", ""},
      {"", ""},
      {"01", "1:7:FIRST NOTE"},
      {"02", "1:7:FIRST NOTE|2:12:SECOND NOTE, WITH TEXT"},
      {"03", "1:7:FIRST NOTE|2:12:SECOND NOTE, WITH TEXT|::"},  // a count beyond the notes
  };
  for (const Case& c : cases) {
    CPayloadCDAnet payload(0, nullptr, nullptr, "Destination D");
    ASSERT_EQ(0, payload.setVersion(4));
    if (!c.count.empty()) payload.setProperty("G11", c.count);
    payload.setProperty("G41", "1", 0);
    payload.setProperty("G45", "7", 0);
    payload.setProperty("G26", "FIRST NOTE", 0);
    payload.setProperty("G41", "2", 1);
    payload.setProperty("G45", "12", 1);
    payload.setProperty("G26", "SECOND NOTE, WITH TEXT", 1);
    EXPECT_EQ(c.expected, payload.getNoteDetails()) << c.count;
    EXPECT_EQ(c.expected, payload.getPropertyStr("NotesDetails")) << c.count;
  }
}

// The samples are real traffic: whatever they hold, a parsed message regenerates to a text of the
// same length that parses to the same fields again.
TEST(CPayloadCDAnet, RealSamplesRegenerateStably) {
  for (const char* name : kSampleNames) {
    const std::string text = sample(name);
    ASSERT_FALSE(text.empty()) << name;
    CPayloadCDAnet payload(0, nullptr, nullptr, "Destination D");
    ASSERT_EQ(0, payload.parse(text)) << name;
    // A07 is read where the layout expects it (a carrier may still report error 44 in G08).
    EXPECT_EQ(text.size(), static_cast<std::size_t>(payload.getPropertyInt("A07"))) << name;
    ASSERT_EQ(0, payload.generate());
    const std::string regenerated = payload.str();
    EXPECT_EQ(text.size(), regenerated.size()) << name;
    EXPECT_EQ(text.substr(0, 20), regenerated.substr(0, 20)) << name;

    CPayloadCDAnet again(0, nullptr, nullptr, "Destination D");
    ASSERT_EQ(0, again.parse(regenerated)) << name;
    const CCDAnetMsg* a = payload.getMessage();
    const CCDAnetMsg* b = again.getMessage();
    ASSERT_EQ(a->fieldCount(), b->fieldCount()) << name;
    for (int i = 0; i < a->fieldCount(); ++i) {
      EXPECT_STREQ(a->fieldAt(i)->id(), b->fieldAt(i)->id()) << name << " #" << i;
      EXPECT_EQ(a->fieldAt(i)->value(), b->fieldAt(i)->value()) << name << " " << a->fieldAt(i)->id();
    }
    again.generate();
    EXPECT_EQ(regenerated, again.str()) << name;
  }
}

// A claim acknowledgement built from the claim: the response's total and language come from the
// claim when the acknowledgement itself leaves them blank.
TEST(CPayloadCDAnet, TranslatesAClaimIntoItsAcknowledgement) {
  CPayloadCDAnet request(0, nullptr, nullptr, "Destination D");
  request.setProperty("MessageDirection", "REQUEST");
  request.setProperty("LocalProviderNumber", "LOCAL1");
  ASSERT_EQ(0, request.parse(v4Claim()));

  CPayloadCDAnet response(0, nullptr, nullptr, "Destination D");
  response.setProperty("MessageDirection", "RESPONSE");
  response.setProperty("TransactionCode", "11");  // preset before the object exists
  response.setProperty("Version", "4");
  EXPECT_EQ(0, response.translate(request));

  const CCDAnetMsg* message = response.getMessage();
  ASSERT_NE(nullptr, message);
  EXPECT_EQ(11, message->getTransactionCode());
  EXPECT_EQ("11", response.getPropertyStr("A04"));
  EXPECT_EQ("LOCAL1      ", response.getPropertyStr("A01"));
  EXPECT_EQ(request.getPropertyStr("A02"), response.getPropertyStr("A02"));
  EXPECT_EQ("0004400", response.getPropertyStr("G04"));  // 44.00 + 0 + 0 of the one line
  EXPECT_EQ(request.getPropertyStr("D10"), response.getPropertyStr("G27"));
  EXPECT_EQ(response.str(), response.getMessage()->getText());
  EXPECT_EQ(response.str().size(), static_cast<std::size_t>(response.getPropertyInt("A07")));

  // Not a response built from a request: no fill-ins.
  CPayloadCDAnet plain(0, nullptr, nullptr, "Destination D");
  plain.setProperty("TransactionCode", "11");
  plain.setVersion(4);
  EXPECT_EQ(0, plain.translate(request));
  EXPECT_EQ(0, plain.getPropertyInt("G04"));
  EXPECT_EQ("LOCAL1      ", plain.getPropertyStr("A01"));
}

TEST(CPayloadCDAnet, TranslatesBetweenVersions) {
  CPayloadCDAnet request(0, nullptr, nullptr, "Destination D");
  ASSERT_EQ(0, request.parse(v4Claim()));

  // No message object yet: the default version of the valid ones.
  CPayloadCDAnet older(0, nullptr, nullptr, "Destination D");
  older.setProperty("ValidVersions", "24");
  EXPECT_EQ(0, older.translate(request));
  ASSERT_NE(nullptr, older.getMessage());
  EXPECT_EQ(2, older.getMessage()->getVersion());
  EXPECT_EQ("02", older.str().substr(18, 2));
  EXPECT_EQ(request.getPropertyStr("A02"), older.getPropertyStr("A02"));

  // The translation is a message of its own version that parses without a length error.
  CPayloadCDAnet reread(0, nullptr, nullptr, "Destination D");
  ASSERT_EQ(0, reread.parse(older.str()));
  EXPECT_EQ(2, reread.getMessage()->getVersion());
  EXPECT_FALSE(hasCode(reread.getMessage(), 44)) << older.str();

  // A source without a message gives nothing to translate.
  CPayloadCDAnet empty(0, nullptr, nullptr, "Destination D");
  CPayloadCDAnet target(0, nullptr, nullptr, "Destination D");
  EXPECT_EQ(6012, target.translate(empty));
  EXPECT_EQ("", target.str());
}

// Any text parses without a crash, whatever the direction, and can be checked, regenerated and
// translated to the other versions: every prefix of every sample, and the samples with their
// numbers and counts replaced by extremes.
TEST(CPayloadCDAnet, BadInputNeverBreaksTheCycle) {
  std::vector<std::string> texts;
  for (const char* name : kSampleNames) {
    const std::string text = sample(name);
    for (std::size_t n = 0; n <= text.size(); ++n) texts.push_back(text.substr(0, n));
    std::string nines = text;
    std::string blanks = text;
    for (std::size_t i = 20; i < text.size(); ++i) {
      if (text[i] >= '0' && text[i] <= '9') {
        nines[i] = '9';
        blanks[i] = ' ';
      }
    }
    texts.push_back(nines);
    texts.push_back(blanks);
    texts.push_back(text + std::string("\0\xff\x92", 3) + text);
  }
  // Directions and translation targets take turns, so that each text is read one way.
  const char* const directions[] = {"REQUEST", "RESPONSE", ""};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string& text = texts[i];
    CPayloadCDAnet payload(0, nullptr, nullptr, "Destination D");
    payload.setDirection(directions[i % 3]);
    const int result = payload.parse(text);
    if (text.size() < 20) {
      EXPECT_EQ(6012, result);
    }
    if (result != 0) continue;
    EXPECT_LE(payload.validate(), 10);
    payload.getErrorMessages();
    payload.getErrorDetails();
    payload.getNoteDetails();
    payload.generate();
    CPayloadCDAnet other(0, nullptr, nullptr, "Destination D");
    other.setDirection("RESPONSE");
    other.setVersion(2 + static_cast<int>(i / 3 % 3));
    EXPECT_EQ(0, other.translate(payload));
  }
}

}  // namespace
