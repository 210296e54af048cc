// CCDAnetFld: the value of one field occurrence in a CDAnet message, formatted
// to its width (numbers right-justified with zeros, text left-justified with
// spaces), and the character classes that the format codes stand for.
#pragma once

#include <string>

#include "cdanet/field_dictionary.h"

// A message's validation hook. Returns 0 when the standard character check
// applies, a negative value for invalid text, a positive value for text that
// is valid without the standard check.
using fieldValidator = int (*)(const CDAnetFieldDef* definition, const std::string& text);

// Status values of CCDAnetFld::setValue.
enum CDAnetFieldStatus {
  kFieldInvalid = -1,    // characters the format does not allow (stored all the same)
  kFieldStored = 0,      // stored as given
  kFieldTruncated = 1,   // stored, cut to the width
  kFieldEmpty = 2,       // empty, no default: zeros for N and D, spaces otherwise
  kFieldDefaulted = 3,   // empty, the default was stored instead
};

// True for the numeric format codes N and D (case-insensitive).
bool cdanetIsNumericFormat(const char* format);

// Applies the character class of a format code to every byte of text; true
// when all are accepted. Unknown codes accept everything. The leading-space
// rule is not part of the class (see CCDAnetFld::checkCharacters).
bool cdanetFormatAccepts(const char* format, const std::string& text);

class CCDAnetFld {
 public:
  // definition must not be null and must outlive the field (dictionaries are
  // static); validator may be null.
  CCDAnetFld(const CDAnetFieldDef* definition, fieldValidator validator);

  // Normalises, checks and formats value to the width in force: the dictionary
  // width when lengthOverride is negative, else lengthOverride. Returns the
  // first CDAnetFieldStatus detected; the value is always stored.
  int setValue(const std::string& value, const std::string& defaultValue = std::string(),
               int lengthOverride = -1);

  // 0 when text is acceptable for this field, -1 otherwise: the validator (if
  // any) or the format's character class decides, and a non-empty text that
  // starts with a space is always invalid.
  int checkCharacters(const std::string& text) const;

  // Makes this field a field of definition with validator and stores value as
  // setValue(value, defaultValue, lengthOverride) does, keeping the storage of
  // the old value: it is overwritten where it lies, so a value of the old width
  // takes no more than a copy of its bytes. Returns setValue's status.
  int reuseWithValue(const CDAnetFieldDef* definition, fieldValidator validator, const std::string& value,
                     const std::string& defaultValue, int lengthOverride);

  const CDAnetFieldDef* definition() const { return definition_; }
  const char* id() const { return definition_->id; }
  // cdanetFieldKey of the identifier: fields are looked up by it.
  int key() const { return key_; }
  const std::string& value() const { return value_; }
  int length() const { return length_; }

 private:
  // The key and the character class of the format, worked out once per definition.
  void describe();

  const CDAnetFieldDef* definition_;
  std::string value_;
  int length_ = 0;
  int key_ = kNoFieldKey;
  int formatClass_ = 0;
  fieldValidator validator_;
};
