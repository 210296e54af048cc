/*
 * Implements the base message part, whose defaults read every property as empty, ignore writes and
 * succeed without touching the content. Every property write ends in the const char* overload and
 * every read in the filling getPropertyStr; the numeric reads parse that text with two local
 * helpers. The parse overloads load the stream content with str() before calling the virtual
 * parse(), so a derived parse() always sees the new text. setError keeps the code, the argument
 * and the description together, and a zero code clears the description.
 */
#include "payload/msg_part.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/error_text.h"
#include "base/log_levels.h"
#include "log/logger.h"
#include "util/format.h"

namespace {

// The leading "%ld" number of text as a 32-bit value: strtol's reading (leading white space and a
// sign accepted), clamped to the 32-bit range; 0 when text does not begin with a number.
std::int32_t readSigned32(const std::string& text) {
  // strtoll reads into long long so that a value beyond 32 bits can be seen and clamped:
  // "3000000000" gives 2147483647, "-3000000000" gives -2147483648, and "abc" gives 0.
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

// The leading "%lu" number of text as a 32-bit value: a negative number wraps as the C library's
// unsigned reading does ("-1" is 4294967295); a number beyond 32 bits gives the largest value.
std::uint32_t readUnsigned32(const std::string& text) {
  // Blanks and the sign are handled here so that a text without a digit after them gives 0 and the
  // sign can be applied after the 32-bit check.
  const char* p = text.c_str();
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  if (*p < '0' || *p > '9') return 0;
  // strtoull reports overflow only through ERANGE, so errno must be cleared first.
  errno = 0;
  const unsigned long long value = std::strtoull(p, nullptr, 10);
  if (errno == ERANGE || value > std::numeric_limits<std::uint32_t>::max()) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  const std::uint32_t magnitude = static_cast<std::uint32_t>(value);
  // The magnitude is negated in unsigned arithmetic, so "-5" gives 4294967291 and "-0" gives 0.
  return negative ? static_cast<std::uint32_t>(0u - magnitude) : magnitude;
}

}  // namespace

CMsgPart::CMsgPart(std::int32_t logTag, CLogger* logger, CConfigFile* configuration,
                   const std::string& sectionName)
    : logTag_(logTag), logger_(logger), configuration_(configuration) {
  // A name longer than 31 characters keeps its first 31, and the terminator goes at index 31.
  const std::size_t length = std::min(sectionName.size(), kSectionNameSize - 1);
  std::memcpy(sectionName_, sectionName.data(), length);
  sectionName_[length] = '\0';
}

void CMsgPart::clear() { setError(0, std::string()); }

void CMsgPart::log(int level, const std::string& text, std::istream* stream) {
  if (logger_ != nullptr) logger_->log(level, text, stream, logTag_);
}

bool CMsgPart::propertyExists(const std::string& /*name*/, int /*index*/) { return false; }

void CMsgPart::setProperty(const std::string& name, std::uint32_t value, int index) {
  // The numeric forms go through the virtual string overload, so a derived class that overrides
  // only the const char* form still receives them.
  setProperty(name, util::formatValue("%lu", value), index);
}

void CMsgPart::setProperty(const std::string& name, std::int32_t value, int index) {
  setProperty(name, util::formatValue("%ld", value), index);
}

void CMsgPart::setProperty(const std::string& name, const std::string& value, int index) {
  setProperty(name, value.c_str(), index);
}

void CMsgPart::setProperty(const std::string& /*name*/, const char* /*value*/, int /*index*/) {}

// Built on the filling form, so a derived class that overrides that one gets this form as well.
std::string CMsgPart::getPropertyStr(const std::string& name, int index) {
  std::string result;
  getPropertyStr(result, name, index);
  return result;
}

void CMsgPart::getPropertyStr(std::string& result, const std::string& /*name*/, int /*index*/) {
  result.clear();
}

std::int32_t CMsgPart::getPropertyInt(const std::string& name, int index) {
  std::string text;
  getPropertyStr(text, name, index);
  return readSigned32(text);
}

std::uint32_t CMsgPart::getPropertyUInt(const std::string& name, int index) {
  std::string text;
  getPropertyStr(text, name, index);
  return readUnsigned32(text);
}

int CMsgPart::parse(const char* text) {
  // A null text becomes empty content, which is then parsed like any other.
  str(text == nullptr ? std::string() : std::string(text));
  return parse();
}

int CMsgPart::parse(const std::string& text) {
  str(text);
  return parse();
}

int CMsgPart::parse() { return 0; }

int CMsgPart::validate() { return 0; }

int CMsgPart::generate() { return 0; }

// Only the source's raw content is used: its properties and error state do not carry over.
int CMsgPart::translate(CMsgPart& source) { return parse(source.str()); }

int CMsgPart::setError(int code, const std::string& message) {
  // A code of 0 is never logged.
  if (code != 0 && logger_ != nullptr) {
    log(kLogTrace, util::formatValue("CMsgPart::setError(%ld, ", code) + "\"" + message + "\")");
  }
  errorCode_ = code;
  // The message is kept even when the code is 0.
  errorArgument_ = message;
  if (code != 0) {
    errorDescription_ = getErrorText(static_cast<unsigned long>(code), message, true);
    return code;
  }
  errorDescription_.clear();
  return 0;
}

int CMsgPart::getError() { return errorCode_; }

std::string CMsgPart::getErrorDescription() { return errorDescription_; }

std::string CMsgPart::getErrorArgument() { return errorArgument_; }
