// CPayloadCDAnet: the message part that holds one CDAnet message.
//
// The content is the message text. The payload owns a message object of the text's version
// (CCDAnet2Msg, CCDAnet3Msg or CCDAnet4Msg), chosen from the version digits at offsets 18-19
// (field A03), and gives access to its fields and to a few named settings through the property
// interface of CMsgPart:
//
//   "Version"              set: setVersion(number)          int: the current version (0 = none)
//   "ValidVersions"        the accepted version digits, the first one the default ("432")
//   "MessageDirection"     "REQUEST", "RESPONSE" or other; handed to the message at every parse
//   "TransactionCode"      set: setTransactionCode(text)    int: the preset code, else A04
//   "LocalProviderNumber"  kept for translation: a non-empty one becomes A01 of the translation
//   "Wire"                 set: the message's text without parsing it
//   "Error"                set: "" clears the message's errors, a number records that error code
//                          (the index is the procedure line)
//   "ErrorMessages", "ErrorDetails", "NotesDetails"   read: the texts built below
//   "errorCount"           int: the number of recorded errors
//   any other name         the CDAnet field of that identifier; the index selects the occurrence
//
// Names compare case-insensitively. Problems in the text are not failures of parse: they are
// recorded in the message's error list (at most ten) for the caller to read. A payload is used by
// one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/error_text.h"
#include "cdanet/cdanet_msg.h"
#include "payload/payload.h"

class CPayloadCDAnet : public CPayload {
 public:
  // Frame error code returned for a text that cannot become a message ("Payload parse error").
  static constexpr int kParseError = kErrPayloadParse;

  // No message object and version 0 until the first parse or setVersion.
  CPayloadCDAnet(std::int32_t logTag, CLogger* logger, CConfigFile* configuration,
                 const std::string& sectionName);
  ~CPayloadCDAnet() override;

  // Empties the message's text (fields and errors go with it), then resets the error state. The
  // content stays as it is.
  void clear() override;

  // Whether the message has that field occurrence; false without a message.
  bool propertyExists(const std::string& name, int index = 0) override;

  using CMsgPart::setProperty;
  // Named settings and message fields, see the table above.
  void setProperty(const std::string& name, const char* value, int index = 0) override;
  using CMsgPart::getPropertyStr;
  void getPropertyStr(std::string& result, const std::string& name, int index = 0) override;
  std::int32_t getPropertyInt(const std::string& name, int index = 0) override;

  using CMsgPart::parse;
  // Removes trailing CR and LF from the content, picks the version from A03 (the default version
  // when the digits do not name a valid one), creates or reuses the message object and parses the
  // content into it. Returns 0, or kParseError for a text shorter than 20 bytes or a version no
  // message class exists for; the payload then has no message object.
  int parse() override;
  // Logs the recorded errors at level 5 and returns their number (0 without a message).
  int validate() override;
  // Replaces the content by the text rebuilt from the message's fields; a message without text
  // leaves the content as it is. Returns 0.
  int generate() override;
  // Builds this payload's message from the source payload's message (normally a response from its
  // request): translation between versions, the local provider number into A01, and for a response
  // built from a request the total G04 and the language G27 when the layout left them blank. The
  // content becomes the new text. Without a message object here, one of the default version is
  // created first. Returns 0; kParseError when the source holds no CDAnet message or no message
  // object can be created here. A source that is not a CDAnet payload is parsed from its content.
  int translate(CMsgPart& source) override;

  // The hook handed to the message before every parse (null for none; not owned).
  void setFieldValidator(fieldValidator validator) override;

  // Makes version the payload's version: the message object of that version is kept when it is
  // already the current one, else replaced by a new, empty one. Returns 0, or kParseError for a
  // version that is not valid (an existing object then stays) or that no message class exists for
  // (the version becomes 0).
  virtual int setVersion(int version);
  // Presets the transaction code (the decimal number at the start of text, else 0) for the message:
  // a preset code replaces A04 and selects the layout in every later parse or translation.
  virtual void setTransactionCode(const std::string& text);
  // Stores the direction text ("REQUEST", "RESPONSE"); the message receives it at the next parse.
  virtual void setDirection(const std::string& text);

  // One line "%03d: " + English text per distinct recorded error, each ended by "\n".
  virtual std::string getErrorMessages();
  // Per recorded error "code:text:fields:line" (fields empty when the error names none, line empty
  // when 0), the items separated by "|".
  virtual std::string getErrorDetails();
  // Per note line (G11 of them) "G41:G45:G26" (G45 without leading zeros, G26 without trailing
  // white space), separated by "|"; empty when G11 is 0 or missing.
  virtual std::string getNoteDetails();

  // True when the valid versions text contains version written in decimal.
  virtual bool isValidVersion(int version) const;
  // The first valid version digit; 0 when the text is empty or does not start with a digit.
  virtual int getDefaultVersion() const;

  // The message object, or null before a successful parse or setVersion. Owned by the payload:
  // valid until the next parse, setVersion or destruction.
  CCDAnetMsg* getMessage() { return message_.get(); }
  const CCDAnetMsg* getMessage() const { return message_.get(); }
  int getVersion() const { return version_; }

 private:
  // True when a level 6 line would be written, so trace texts are built only when they are used.
  bool tracing() const;
  void trace(const std::string& text);

  std::unique_ptr<CCDAnetMsg> message_;
  std::string direction_;
  std::int32_t transactionCode_ = 0;
  std::int32_t version_ = 0;
  std::string validVersions_ = "432";
  std::string localProviderNumber_;
  fieldValidator validator_ = nullptr;
};
