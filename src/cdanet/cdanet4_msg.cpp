// Version 4 messages: construction, and the rules and translation helpers that the layouts share.
#include "cdanet/cdanet4_msg.h"

#include <algorithm>

#include "cdanet/cdanet4_rules.h"
#include "cdanet/cdanet_text.h"
#include "cdanet/field_dictionary.h"

CCDAnet4Msg::CCDAnet4Msg() {
  version = 4;
  dictionary = cdanet4::Dictionary;
}

CCDAnet4Msg::CCDAnet4Msg(const std::string& message) : CCDAnetMsg(message) {
  version = 4;
  dictionary = cdanet4::Dictionary;
}

namespace cdanet4_rules {

std::string trimmedUpper(const std::string& raw) {
  std::string t = cdanet_text::trimRight(raw);
  std::size_t start = 0;
  while (start < t.size() && cdanet_text::isSpace(t[start])) ++start;
  return cdanet_text::toUpper(t.substr(start));
}

bool isNumber(const std::string& raw, int expected) {
  int value = 0;
  return cdanet_text::parseLeadingInt(raw, &value) && value == expected;
}

int numberOr(const std::string& raw, int fallback) {
  int value = 0;
  return cdanet_text::parseLeadingInt(raw, &value) ? value : fallback;
}

}  // namespace cdanet4_rules

using cdanet4_rules::trimmedUpper;

int CCDAnet4Msg::repeatCount(const std::string& raw, const std::string& countId) {
  int count = 0;
  if (!cdanet_text::parseLeadingInt(raw, &count) || count < 0) return 0;
  // A count field of width w cannot say more than w nines; a source of another shape cannot
  // make a group repeat more often than a text of this version could.
  int maximum = 1;
  for (int w = std::min(fieldDefLength(countId), 9); w > 0; --w) maximum *= 10;
  return std::min(count, maximum - 1);
}

bool CCDAnet4Msg::nothingMoreToRead() const {
  return source == nullptr && readPosition >= text.size() &&
         errorCount() >= static_cast<int>(CCDAnetErrorList::kMaxErrors);
}

int CCDAnet4Msg::boundedWidth(const std::string& id, int width, int occurrence) const {
  if (width < 0) width = 0;
  if (source == nullptr) return width;  // reads past the text are refused by the engine
  const CCDAnetFld* field = source->findField(id, occurrence);
  return field != nullptr ? std::min(width, field->length()) : 0;
}

bool CCDAnet4Msg::olderSource() const { return source != nullptr && source->getVersion() < 4; }

bool CCDAnet4Msg::sourceBelow3() const { return source != nullptr && source->getVersion() < 3; }

void CCDAnet4Msg::copyFromVersion2(const std::string& id, const std::string& sourceId, int occurrence) {
  if (!sourceBelow3()) return;
  // Version 2 knows one provider: it is the billing provider too.
  setFieldValue(id, source->getFieldValue(sourceId, occurrence), occurrence);
}

void CCDAnet4Msg::mapOlderValue(const std::string& id, const std::string& raw, const std::string& from,
                                const std::string& to) {
  if (olderSource() && trimmedUpper(raw) == from) setFieldValue(id, to);
}

void CCDAnet4Msg::checkNoEmbeddedSpace(const std::string& id, const std::string& raw) {
  if (trimmedUpper(raw).find(' ') != std::string::npos) addError(id, "Invalid", false, 0);
}

void CCDAnet4Msg::checkAge(const std::string& id, const std::string& raw) {
  const int age = ageInYears(raw);
  if (age < 0 || age > 150) addError(id, "Invalid", false, 0);
}

void CCDAnet4Msg::checkNotFuture(const std::string& id, const std::string& raw, int line) {
  // The invalid-date marker is below 0 too.
  if (daysBeforeToday(raw) < 0) addError(id, "Invalid", false, line);
}

void CCDAnet4Msg::checkPlacement(const std::string& answer, const std::string& dateId, const std::string& date) {
  const int days = daysBeforeToday(date);
  if (trimmedUpper(answer) == "N") {
    // Not an initial placement: the earlier placement must be dated.
    if (cdanet_text::stripLeadingZeros(date).empty() || days < 0) addError(dateId, "Invalid", false, 0);
  } else if (days < 0) {
    addError(dateId, "Invalid", false, 0);
  }
}

void CCDAnet4Msg::checkDateOfService(const std::string& raw, int line) {
  const int days = daysBeforeToday(raw);
  if (days == kCDAnetInvalidDate) {
    addError("F09", "invalid", false, line);
  } else if (days < 0) {
    addError("F09", "future", false, line);
  } else if (days > 365) {
    addError("F09", "more than", false, line);
  }
}
