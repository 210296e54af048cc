// Field values: normalisation, character classes, padding and truncation.
#include "cdanet/cdanet_field.h"

#include <cstring>

#include "cdanet/cdanet_text.h"

namespace {

bool isLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Class A: names and short codes.
bool inClassA(unsigned char c) {
  return isLetter(c) || c == '-' || c == '\'' || c == ',' || c == ' ' || c == '.';
}
// Class AN: printable ASCII.
bool inClassAN(unsigned char c) { return c >= 0x20 && c <= 0x7E; }
// Class AE: names with the accented letters of Windows-1252 and a few signs.
bool inClassAE(unsigned char c) {
  return inClassA(c) || c == '(' || c == ')' || c == '#' || c == '/' || c >= 0x80;
}
// Class AEN: any printable byte of Windows-1252.
bool inClassAEN(unsigned char c) { return c >= 0x20 && c != 0x7F; }

template <typename Accepts>
bool allOf(const char* text, std::size_t size, Accepts accepts) {
  for (std::size_t i = 0; i < size; ++i) {
    if (!accepts(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// A "%" pattern gives one class letter per position; other letters and
// positions beyond the pattern are not checked.
bool patternAccepts(const char* pattern, const char* text, std::size_t size) {
  const std::size_t patternSize = std::char_traits<char>::length(pattern);
  for (std::size_t i = 0; i < size && i + 1 < patternSize; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (cdanet_text::toUpper(pattern[i + 1])) {
      case 'N':
      case 'D':
        if (!isDigit(c)) return false;
        break;
      case 'A':
        if (!inClassA(c)) return false;
        break;
      case 'E':
        if (!inClassAEN(c)) return false;
        break;
      default:
        break;
    }
  }
  return true;
}

// The format codes, told apart without building a string of the code.
enum class FormatClass { kNumeric, kA, kAN, kAE, kAEN, kPattern, kOther };

FormatClass classify(const char* format) {
  if (format == nullptr || format[0] == '\0') return FormatClass::kOther;
  if (format[0] == '%') return FormatClass::kPattern;
  using cdanet_text::toUpper;
  const char c0 = toUpper(format[0]);
  if (format[1] == '\0') {
    if (c0 == 'N' || c0 == 'D') return FormatClass::kNumeric;
    return c0 == 'A' ? FormatClass::kA : FormatClass::kOther;
  }
  if (c0 != 'A') return FormatClass::kOther;
  const char c1 = toUpper(format[1]);
  if (format[2] == '\0') {
    if (c1 == 'N') return FormatClass::kAN;
    return c1 == 'E' ? FormatClass::kAE : FormatClass::kOther;
  }
  if (c1 == 'E' && toUpper(format[2]) == 'N' && format[3] == '\0') return FormatClass::kAEN;
  return FormatClass::kOther;
}

bool formatAccepts(FormatClass formatClass, const char* format, const char* text, std::size_t size) {
  switch (formatClass) {
    case FormatClass::kNumeric: return allOf(text, size, isDigit);
    case FormatClass::kA: return allOf(text, size, inClassA);
    case FormatClass::kAN: return allOf(text, size, inClassAN);
    case FormatClass::kAE: return allOf(text, size, inClassAE);
    case FormatClass::kAEN: return allOf(text, size, inClassAEN);
    case FormatClass::kPattern: return patternAccepts(format, text, size);
    case FormatClass::kOther: break;
  }
  return true;
}

bool formatAccepts(FormatClass formatClass, const char* format, const std::string& text) {
  return formatAccepts(formatClass, format, text.data(), text.size());
}

// The check of CCDAnetFld::checkCharacters with the format class already known.
bool charactersValid(const CDAnetFieldDef* definition, fieldValidator validator, FormatClass formatClass,
                     const std::string& text) {
  bool valid = true;
  const int verdict = validator != nullptr ? validator(definition, text) : 0;
  if (verdict < 0) {
    valid = false;
  } else if (verdict == 0) {
    valid = formatAccepts(formatClass, definition->format, text);
  }
  // A value never starts with a space, whatever the hook says.
  if (!text.empty() && text[0] == ' ') valid = false;
  return valid;
}

}  // namespace

bool cdanetIsNumericFormat(const char* format) { return classify(format) == FormatClass::kNumeric; }

bool cdanetFormatAccepts(const char* format, const std::string& text) {
  return formatAccepts(classify(format), format, text);
}

CCDAnetFld::CCDAnetFld(const CDAnetFieldDef* definition, fieldValidator validator)
    : definition_(definition), validator_(validator) {
  describe();
}

void CCDAnetFld::describe() {
  key_ = cdanetFieldKey(definition_->id, std::char_traits<char>::length(definition_->id));
  formatClass_ = static_cast<int>(classify(definition_->format));
}

int CCDAnetFld::reuseWithValue(const CDAnetFieldDef* definition, fieldValidator validator, const std::string& value,
                               const std::string& defaultValue, int lengthOverride) {
  // A reused field mostly takes the definition it had in the last parse of the same message.
  if (definition != definition_) {
    definition_ = definition;
    describe();
  }
  validator_ = validator;
  length_ = 0;
  // setValue replaces the whole value on every path.
  return setValue(value, defaultValue, lengthOverride);
}

int CCDAnetFld::checkCharacters(const std::string& text) const {
  return charactersValid(definition_, validator_, static_cast<FormatClass>(formatClass_), text) ? 0 : -1;
}

int CCDAnetFld::setValue(const std::string& value, const std::string& defaultValue, int lengthOverride) {
  // The value is built in place in value_, whose storage a reused field keeps. A caller may pass
  // this field's own value: it is copied first.
  if (&value == &value_ || &defaultValue == &value_) {
    const std::string valueCopy = value;
    const std::string defaultCopy = defaultValue;
    return setValue(valueCopy, defaultCopy, lengthOverride);
  }
  const FormatClass formatClass = static_cast<FormatClass>(formatClass_);
  const bool numeric = formatClass == FormatClass::kNumeric;
  // Numbers lose their leading zeros, text its trailing white space.
  std::size_t start = 0;
  std::size_t end = value.size();
  bool trimmedSpacesOnly = true;  // the white space trimmed is plain spaces
  if (numeric) {
    while (start < end && value[start] == '0') ++start;
  } else {
    while (end > 0 && cdanet_text::isSpace(value[end - 1])) {
      if (value[end - 1] != ' ') trimmedSpacesOnly = false;
      --end;
    }
  }
  length_ = lengthOverride < 0 ? definition_->length : lengthOverride;

  // A value read from a message is mostly as wide as the field, and formatting gives it back
  // unchanged: the zeros stripped from a number come back as its padding, and so do the spaces
  // trimmed from text; an empty value without a default comes back as all padding. Such a value
  // is checked where it lies and stored in one copy.
  if (validator_ == nullptr && length_ > 0 && value.size() == static_cast<std::size_t>(length_) &&
      (start < end || defaultValue.empty()) && trimmedSpacesOnly) {
    if (value_.size() == value.size()) {
      std::memcpy(&value_[0], value.data(), value.size());
    } else {
      value_.assign(value);
    }
    if (start == end) return kFieldEmpty;
    const bool valid =
        formatAccepts(formatClass, definition_->format, value.data() + start, end - start) && value[start] != ' ';
    return valid ? kFieldStored : kFieldInvalid;
  }

  std::string& text = value_;
  text.assign(value, start, end - start);

  // The first condition detected wins; later steps only fill a status of 0.
  int status = kFieldStored;
  if (!charactersValid(definition_, validator_, formatClass, text)) status = kFieldInvalid;

  if (length_ == 0) {
    value_.clear();
    return kFieldStored;
  }
  const std::size_t width = static_cast<std::size_t>(length_);

  if (text.empty()) {
    if (!defaultValue.empty()) {
      text = defaultValue;
      if (status == kFieldStored) status = kFieldDefaulted;
    } else if (status == kFieldStored) {
      status = kFieldEmpty;
    }
  }

  if (numeric) {
    if (text.size() < width) {
      text.insert(0, width - text.size(), '0');
    } else if (text.size() > width) {
      std::size_t zeros = 0;
      while (text.size() - zeros > width && text[zeros] == '0') ++zeros;
      text.erase(0, zeros);
      if (text.size() > width) {
        text.resize(width);
        if (status == kFieldStored) status = kFieldTruncated;
      }
    }
  } else if (text.size() < width) {
    text.append(width - text.size(), ' ');
  } else if (text.size() > width) {
    text.resize(width);
    if (status == kFieldStored) status = kFieldTruncated;
  }
  return status;
}
