/*
 * Keeps one CDAnet message object behind the generic message-part interface: the stream content is
 * the message text, and parse, generate and translate move text between that content and the
 * message object. The valid versions, direction, transaction code and field validator are stored
 * on the payload and pushed into the message when it is created or before each parse or
 * translation, so they outlive a replaced object. setVersion is the one place where a message
 * object is created or dropped, and parse and translate reach it through the version they pick.
 * The error and note texts are built on demand from the message's error list and note fields.
 */
#include "payload/cdanet_payload.h"

#include <algorithm>

#include "base/log_levels.h"
#include "cdanet/cdanet_text.h"
#include "cdanet/cdanet_versions.h"
#include "log/logger.h"
#include "util/format.h"

using cdanet_text::equalsNoCase;

namespace {

// The version field A03 follows A01 (12 characters) and A02 (6 characters).
constexpr std::size_t kVersionOffset = 18;
// Offsets 18 and 19 hold A03, so a text needs at least 20 bytes before its version can be read;
// parse rejects anything shorter.
constexpr std::size_t kMinimumLength = 20;

// A new, empty message object of that version, or null when there is no class for it.
std::unique_ptr<CCDAnetMsg> createMessage(int version) {
  switch (version) {
    case 2: return std::make_unique<CCDAnet2Msg>();
    case 3: return std::make_unique<CCDAnet3Msg>();
    case 4: return std::make_unique<CCDAnet4Msg>();
    default: return nullptr;
  }
}

// The "%ld" reading of a property text: the leading number, 0 when there is none.
long long leadingNumber(const std::string& text) {
  // A text with no leading number, such as an empty one, reads as 0; "000000" also reads as 0, and
  // that is how translate recognises an unfilled total.
  int value = 0;
  return cdanet_text::parseLeadingInt(text, &value) ? value : 0;
}

// An empty text also counts as blank here, so callers that must tell empty from spaces check for
// emptiness first.
bool isBlankText(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return cdanet_text::isSpace(c); });
}

}  // namespace

CPayloadCDAnet::CPayloadCDAnet(std::int32_t logTag, CLogger* logger, CConfigFile* configuration,
                               const std::string& sectionName)
    : CPayload(logTag, logger, configuration, sectionName) {
  trace("CPayloadCDAnet::CPayloadCDAnet()");
}

CPayloadCDAnet::~CPayloadCDAnet() = default;

bool CPayloadCDAnet::tracing() const {
  const CLogger* logger = getLogger();
  return logger != nullptr && logger->getLevel() >= kLogTrace;
}

void CPayloadCDAnet::trace(const std::string& text) {
  if (tracing()) log(kLogTrace, text);
}

void CPayloadCDAnet::clear() {
  if (message_) message_->setText(std::string());
  CMsgPart::clear();
}

// --- Properties -----------------------------------------------------------------------------------

bool CPayloadCDAnet::propertyExists(const std::string& name, int index) {
  if (tracing()) log(kLogTrace, "CPayloadCDAnet::propertyExists(" + name + ")");
  if (!message_) {
    trace("CPayloadCDAnet::fieldExists(): CDAnetMsg NULL!");
    return false;
  }
  return message_->hasField(name, index);
}

void CPayloadCDAnet::setProperty(const std::string& name, const char* value, int index) {
  // A null value is treated as an empty text, which for "Error" clears the message's errors.
  const std::string text = value != nullptr ? value : "";
  if (tracing()) log(kLogTrace, "CPayloadCDAnet::setProperty(" + name + ", " + text + ")");

  if (equalsNoCase(name, "Version")) {
    int number = 0;
    // A text with no leading number is ignored, and the result of setVersion is discarded: a
    // rejected version shows only as getPropertyInt("Version") returning 0.
    if (cdanet_text::parseLeadingInt(text, &number)) setVersion(number);
  } else if (equalsNoCase(name, "ValidVersions")) {
    validVersions_ = text;
    // The current message checks A03 against the same digits as the payload.
    if (message_) message_->setValidVersions(validVersions_);
  } else if (equalsNoCase(name, "MessageDirection")) {
    setDirection(text);
  } else if (equalsNoCase(name, "TransactionCode")) {
    setTransactionCode(text);
  } else if (equalsNoCase(name, "LocalProviderNumber")) {
    // Only stored: translate reads it from the source payload, and it is never written into this
    // payload's own message.
    localProviderNumber_ = text;
  } else if (equalsNoCase(name, "Wire")) {
    if (message_) message_->setText(text);
  } else if (equalsNoCase(name, "Error")) {
    if (!message_) return;
    int code = 0;
    if (text.empty()) {
      message_->clearErrors();
    } else if (cdanet_text::parseLeadingInt(text, &code)) {
      // The index passed along is the procedure line the error belongs to; a text that starts with
      // no number records nothing.
      message_->addErrorCode(code, false, index);
    }
  } else if (message_) {
    // Every other name is a field identifier; without a message object the value is dropped
    // silently.
    message_->setFieldValue(name, text, index);
  }
}

void CPayloadCDAnet::getPropertyStr(std::string& result, const std::string& name, int index) {
  if (tracing()) log(kLogTrace, "CPayloadCDAnet::getPropertyStr(" + name + ")");

  // Only the payload's string settings and the built error and note texts are answered here; names
  // handled only by getPropertyInt, such as "Version", go to the message as field identifiers.
  if (equalsNoCase(name, "ValidVersions")) {
    result = validVersions_;
  } else if (equalsNoCase(name, "MessageDirection")) {
    result = direction_;
  } else if (equalsNoCase(name, "LocalProviderNumber")) {
    result = localProviderNumber_;
  } else if (equalsNoCase(name, "ErrorMessages")) {
    result = getErrorMessages();
  } else if (equalsNoCase(name, "ErrorDetails")) {
    result = getErrorDetails();
  } else if (equalsNoCase(name, "NotesDetails")) {
    result = getNoteDetails();
  } else if (message_) {
    result = message_->getFieldValue(name, index);
  } else {
    trace("CPayloadCDAnet::getPropertyStr(): CDAnetMsg NULL!");
    // Without a message the result is emptied rather than left holding the caller's old value.
    result.clear();
  }
}

std::int32_t CPayloadCDAnet::getPropertyInt(const std::string& name, int index) {
  if (tracing()) log(kLogTrace, "CPayloadCDAnet::getPropertyInt(" + name + ")");

  if (equalsNoCase(name, "Version")) return version_;
  if (equalsNoCase(name, "TransactionCode")) {
    // A preset code wins; otherwise A04 is parsed on each call, so an A04 of "11" answers 11 and a
    // non-numeric A04 answers 0.
    if (transactionCode_ != 0 || !message_) return transactionCode_;
    // Read from the message each time: a cached copy would outlive the next parse.
    int code = 0;
    return cdanet_text::parseLeadingInt(message_->getFieldValue("A04"), &code) ? code : 0;
  }
  if (equalsNoCase(name, "errorCount")) {
    if (!message_) {
      trace("CPayloadCDAnet::getPropertyInt(): CDAnetMsg NULL!");
      return 0;
    }
    return message_->errorCount();
  }
  // Names not handled here, including field identifiers, are left to the base part's integer
  // lookup.
  return CMsgPart::getPropertyInt(name, index);
}

// --- Settings -------------------------------------------------------------------------------------

void CPayloadCDAnet::setFieldValidator(fieldValidator validator) { validator_ = validator; }

void CPayloadCDAnet::setTransactionCode(const std::string& text) {
  if (tracing()) log(kLogTrace, "CPayloadCDAnet::setTransactionCode(" + text + ")");
  int code = 0;
  // A text like "01x" gives 1; a text without digits gives 0, which clears the preset so later
  // reads fall back to A04, and that 0 is still passed to an existing message.
  transactionCode_ = cdanet_text::parseLeadingInt(text, &code) ? code : 0;
  if (message_) message_->setTransactionCode(transactionCode_);
}

void CPayloadCDAnet::setDirection(const std::string& text) {
  if (tracing()) log(kLogTrace, "CPayloadCDAnet::setDirection(" + text + ")");
  direction_ = text;
}

bool CPayloadCDAnet::isValidVersion(int version) const {
  // Matching is by substring of the decimal text: with "432", versions 4, 3 and 2 are valid and 1
  // is not.
  return validVersions_.find(std::to_string(version)) != std::string::npos;
}

int CPayloadCDAnet::getDefaultVersion() const {
  // With "432" the default is 4; a text like "x4" or "" yields 0, for which createMessage has no
  // class, so a later setVersion(0) fails.
  if (validVersions_.empty() || validVersions_[0] < '0' || validVersions_[0] > '9') return 0;
  return validVersions_[0] - '0';
}

int CPayloadCDAnet::setVersion(int version) {
  if (tracing()) log(kLogTrace, "CPayloadCDAnet::setVersion(" + std::to_string(version) + ")");
  // Validity is checked only when a message object already exists; the first creation accepts any
  // version that createMessage knows.
  if (message_) {
    // The same version keeps the object and its parsed fields, so parsing again at that version
    // reuses it.
    if (version == version_) {
      trace("Reusing existing version object");
      return 0;
    }
    if (!isValidVersion(version)) {
      version_ = 0;
      if (tracing()) log(kLogTrace, util::formatValue("Invalid version %d", version));
      return kParseError;
    }
    trace("Deleting existing version object");
    // The old object is destroyed before the new one is made, so pointers obtained from
    // getMessage() are no longer valid after this line.
    message_.reset();
  }

  version_ = version;
  message_ = createMessage(version);
  if (!message_) {
    version_ = 0;
    return kParseError;
  }
  trace("Created new version object");
  // Settings held on the payload are copied in because the fresh object starts without them.
  message_->setValidVersions(validVersions_);
  // A code preset before the object existed applies to it as well.
  if (transactionCode_ != 0) message_->setTransactionCode(transactionCode_);
  return 0;
}

// --- Parse, validate, generate ---------------------------------------------------------------------

int CPayloadCDAnet::parse() {
  trace("CPayloadCDAnet::parse()");

  // Example: a content ending in "\r\n" loses both bytes, and the stream is rewritten so that
  // later reads of str() see the trimmed text.
  std::string content = str();
  std::size_t end = content.size();
  while (end > 0 && (content[end - 1] == '\r' || content[end - 1] == '\n')) --end;
  if (end != content.size()) {
    content.resize(end);
    str(content);
  }

  if (content.size() < kMinimumLength) {
    // Dropping the object means that a failed parse leaves no fields of an earlier message
    // readable through the properties.
    message_.reset();
    return kParseError;
  }

  int version = 0;
  // Unreadable or unlisted digits fall back to the default: with "432", a text whose A03 is "07"
  // is parsed as version 4.
  if (!cdanet_text::parseLeadingInt(content.data() + kVersionOffset, 2, &version) || !isValidVersion(version)) {
    version = getDefaultVersion();
  }

  // An existing object of a matching version is kept; a failure here also drops any existing
  // object in the lines below.
  const int result = setVersion(version);
  if (result != 0) {
    message_.reset();
    return result;
  }

  // The validator and direction are pushed before every parse, since setVersion may just have
  // created an object that has neither.
  message_->setFieldValidator(validator_);
  message_->setDirection(direction_);
  // Problems in the text stay in the message's error list for the caller.
  message_->parse(content);
  return 0;
}

int CPayloadCDAnet::validate() {
  // The count is taken first and returned even when there is no logger, so callers can use it as
  // the error total.
  const int count = message_ ? message_->errorCount() : 0;
  trace("CPayloadCDAnet::validate()");
  if (count > 0 && getLogger() != nullptr) {
    log(kLogDetail, "CDAnet message errors:");
    for (int i = 0; i < count; ++i) {
      int line = 0;
      std::string text;
      const int code = message_->errorAt(i, &line, &text, nullptr, 'E');
      log(kLogDetail, util::formatValue("  %d:", line) + util::formatValue("%03d: ", code) + text);
    }
  }
  return count;
}

int CPayloadCDAnet::generate() {
  trace("CPayloadCDAnet::generate()");
  if (message_) {
    const std::string& text = message_->getText();
    // An empty message text leaves the content untouched instead of blanking it.
    if (!text.empty()) str(text);
  }
  return 0;
}

int CPayloadCDAnet::translate(CMsgPart& source) {
  trace("CPayloadCDAnet::translate()");
  // The content is emptied first, so the early kParseError returns below leave this payload with
  // no text.
  str(std::string());

  CPayloadCDAnet* cdanetSource = dynamic_cast<CPayloadCDAnet*>(&source);
  if (cdanetSource == nullptr) return CMsgPart::translate(source);
  if (cdanetSource->getMessage() == nullptr) return kParseError;
  if (!message_) {
    // The default version is used without looking at the source's version; translateFrom bridges
    // the two.
    const int result = setVersion(getDefaultVersion());
    if (result != 0) return result;
  }

  message_->setFieldValidator(validator_);
  message_->setDirection(direction_);
  message_->translateFrom(cdanetSource->getMessage());

  const std::string providerNumber = source.getPropertyStr("LocalProviderNumber");
  // "A01" is not one of the named settings, so setProperty stores it as a field of the new
  // message.
  if (!providerNumber.empty()) setProperty("A01", providerNumber);

  // Only a response built from a request gets its total and language filled in; any other pair of
  // directions keeps the layout's values.
  if (equalsNoCase(getPropertyStr("MessageDirection"), "RESPONSE") &&
      equalsNoCase(source.getPropertyStr("MessageDirection"), "REQUEST")) {
    const std::string total = getPropertyStr("G04");
    // Example: with F06 = 2, F12/F13/F36 of 100/0/20 on the first line and 50/0/0 on the second,
    // the sum 170 replaces a G04 of "000000" as "170".
    if (!total.empty() && leadingNumber(total) == 0) {
      // No occurrence can lie beyond the source's field count, whatever F06 claims.
      const long long lines =
          std::min<long long>(source.getPropertyInt("F06"), cdanetSource->getMessage()->fieldCount());
      long long sum = 0;
      for (int i = 0; i < lines; ++i) {
        sum += source.getPropertyInt("F12", i);
        sum += source.getPropertyInt("F13", i);
        sum += source.getPropertyInt("F36", i);
      }
      // A sum of zero leaves G04 as it was.
      if (sum != 0) setProperty("G04", util::formatValue("%ld", sum));
    }
    const std::string language = getPropertyStr("G27");
    // A G27 of spaces only takes the request's D10; an empty G27 is left alone.
    if (!language.empty() && isBlankText(language)) setProperty("G27", source.getPropertyStr("D10"));
  }

  // The content is rebuilt from the message so that it matches the translated fields.
  str(message_->getText());
  return 0;
}

// --- Error and note texts ------------------------------------------------------------------------------

std::string CPayloadCDAnet::getErrorMessages() {
  trace("CPayloadCDAnet::getErrorMessages()");
  std::string result;
  if (!message_) return result;
  const int count = message_->errorCount();
  for (int i = 0; i < count; ++i) {
    std::string text;
    const int code = message_->errorAt(i, nullptr, &text, nullptr, 'E');
    // Example: code 5 with text T gives "005: T\n"; a second error 5 with the same text on another
    // procedure line is then skipped.
    const std::string line = util::formatValue("%03d: ", code) + text + "\n";
    // Whole lines only: the same error on several procedure lines is listed once.
    const bool listed = result.compare(0, line.size(), line) == 0 || result.find("\n" + line) != std::string::npos;
    if (!listed) result += line;
  }
  return result;
}

std::string CPayloadCDAnet::getErrorDetails() {
  trace("CPayloadCDAnet::getErrorDetails()");
  std::string result;
  if (!message_) return result;
  const int count = message_->errorCount();
  for (int i = 0; i < count; ++i) {
    int line = 0;
    std::string text;
    std::string fieldIds;
    const int code = message_->errorAt(i, &line, &text, &fieldIds, 'E');
    if (i > 0) result += "|";
    result += util::formatValue("%d:", code) + text + ":" + fieldIds + ":";
    if (line != 0) result += std::to_string(line);
  }
  return result;
}

std::string CPayloadCDAnet::getNoteDetails() {
  trace("CPayloadCDAnet::getNoteDetails()");
  std::string result;
  if (!message_) return result;
  unsigned long count = 0;
  // Leading zeros are removed before the count is read, so a G11 of "02" gives 2; a G11 that
  // yields no number gives an empty result.
  if (!cdanet_text::parseLeadingUnsigned(cdanet_text::stripLeadingZeros(message_->getFieldValue("G11")), &count)) {
    return result;
  }
  // No occurrence can lie beyond the field count, whatever G11 claims.
  count = std::min<unsigned long>(count, static_cast<unsigned long>(message_->fieldCount()));
  for (unsigned long i = 0; i < count; ++i) {
    const int occurrence = static_cast<int>(i);
    if (i > 0) result += "|";
    // Occurrence i of each of G41, G45 and G26 forms item i, so the note fields line up by index.
    result += message_->getFieldValue("G41", occurrence) + ":" +
              cdanet_text::stripLeadingZeros(message_->getFieldValue("G45", occurrence)) + ":" +
              cdanet_text::trimRight(message_->getFieldValue("G26", occurrence));
  }
  return result;
}
