// The CDAnet message engine: header, layout dispatch, reading primitives,
// translation between versions and the length check.
#include "cdanet/cdanet_msg.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "cdanet/cdanet_text.h"

using cdanet_text::equalsNoCase;
using cdanet_text::parseLeadingInt;

namespace {

// True when field's identifier equals id ignoring ASCII case. Equal identifiers have equal keys,
// and a letter with two digits is all a key stands for, so keys decide when id has one; other
// identifiers (no dictionary has them, but a field added from elsewhere may) compare as text.
bool fieldMatches(const CCDAnetFld& field, const CDAnetFieldId& id) {
  // A keyed id matches exactly the fields with the same key; any field without a key fails this
  // test.
  if (id.key() != kNoFieldKey) return field.key() == id.key();
  // Here id has no key, so a keyed field cannot share its identifier, because equal identifiers
  // would have equal keys.
  if (field.key() != kNoFieldKey) return false;
  const char* fieldId = field.id();
  std::size_t i = 0;
  while (i < id.size() && fieldId[i] != '\0' && cdanet_text::toUpper(fieldId[i]) == cdanet_text::toUpper(id.data()[i])) ++i;
  // Both texts must end together: an id "A01X" stops at i == 3 against field "A01", and 3 != 4
  // gives false.
  return i == id.size() && fieldId[i] == '\0';
}

// Shared empty value that getFieldValue returns by reference when no field exists; it has static
// lifetime, so that reference never dangles.
const std::string kNoValue;

// True when text[0, size) equals the NUL-terminated entry ignoring ASCII case.
bool equalsEntry(const char* text, std::size_t size, const char* entry) {
  // The entry ending before size characters is a mismatch, so a shorter entry never matches a
  // prefix of the text.
  for (std::size_t i = 0; i < size; ++i) {
    if (entry[i] == '\0' || cdanet_text::toUpper(entry[i]) != cdanet_text::toUpper(text[i])) return false;
  }
  // The entry must also end here: text "A" of size 1 against entry "AB" fails because entry[1] is
  // 'B'.
  return entry[size] == '\0';
}

// True for an empty string as well, so an empty province code counts as blank in readPostalCode.
bool isBlank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' '; });
}

// ASCII-only tests, independent of locale; readPostalCode applies them to the upper-cased code.
bool isUpperLetter(char c) { return c >= 'A' && c <= 'Z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A province code from this list makes readPostalCode treat the code as Canadian even when it
// holds no letter.
const char* const kCanadianProvinces[] = {"AB", "BC", "LB", "MB", "NB", "NF", "NL", "NS",
                                          "NT", "NU", "ON", "PE", "PQ", "QC", "SK", "YT"};

// First letters of the postal codes of each province; "" when not checked.
const char* postalLettersOf(const std::string& province) {
  static const struct {
    const char* province;
    const char* letters;
  } kMap[] = {{"AB", "T"},  {"BC", "V"},   {"LB", "A"}, {"NF", "A"}, {"NL", "A"},   {"MB", "R"},
              {"NB", "E"},  {"NS", "B"},   {"NT", "X"}, {"NU", "X"}, {"ON", "KLMNP"}, {"PE", "C"},
              {"PQ", "GHJ"}, {"QC", "GHJ"}, {"SK", "S"}, {"YT", "Y"}};
  // Case-insensitive linear search; "ON" yields "KLMNP", so a code starting with K passes the
  // first-letter check.
  for (const auto& m : kMap) {
    if (equalsNoCase(province, m.province)) return m.letters;
  }
  // An unknown province gives "", and readPostalCode then skips the first-letter check.
  return "";
}

}  // namespace

CCDAnetMsg::CCDAnetMsg() = default;

// Stores the text only; nothing is read until parse or process runs.
CCDAnetMsg::CCDAnetMsg(const std::string& message) { setText(message); }

CCDAnetMsg::~CCDAnetMsg() = default;

void CCDAnetMsg::clearContent() {
  // Only forgets the fields: the objects stay in fields for reuse by addField.
  fieldsInUse = 0;
  errors.clearErrors();
  // Every parse reads from the start of the text.
  readPosition = 0;
}

void CCDAnetMsg::setText(const std::string& message) {
  text = message;
  textLength = text.size();
  clearContent();
  // With no source, the next process reads from text.
  source = nullptr;
}

void CCDAnetMsg::setSource(const CCDAnetMsg* message) {
  source = message;
  clearContent();
  text.clear();
  textLength = 0;
}

int CCDAnetMsg::parse(const std::string& message) {
  setText(message);
  return process();
}

// Leaves source untouched: after setSource, this translates from the source again rather than
// reading text.
int CCDAnetMsg::parse() {
  clearContent();
  return process();
}

int CCDAnetMsg::translateFrom(const CCDAnetMsg* message) {
  setSource(message);
  // Runs the layouts with every read drawn from the source.
  const int result = process();
  // A layout may read A07 wider than the dictionary (the attachment's seven digits): the length
  // keeps the width it was read with, or the text would no longer match it.
  CCDAnetFld* length = findField("A07");
  // A null here means the layout never read A07.
  if (length == nullptr) {
    // A layout that does not read A07 gets it at the end. It must exist before the length is
    // computed, or the length would leave out A07's own width.
    appendField("A07", std::string());
    length = findField("A07");
  }
  // Passing the field's own width keeps that width, so the sum computedLength just returned is
  // still the message length after A07 changes.
  if (length != nullptr) length->setValue(std::to_string(computedLength()), std::string(), length->length());
  return result;
}

const std::string& CCDAnetMsg::getText() {
  // Without fields the stored text is returned unchanged.
  if (fieldsInUse != 0) {
    std::size_t size = 0;
    for (std::size_t i = 0; i < fieldsInUse; ++i) size += fields[i]->value().size();
    // The size is summed first, so the text is resized once before the values are copied end to
    // end.
    text.resize(size);
    char* out = &text[0];
    for (std::size_t i = 0; i < fieldsInUse; ++i) {
      const std::string& v = fields[i]->value();
      std::memcpy(out, v.data(), v.size());
      out += v.size();
    }
    // Runs on every call that rebuilds the text.
    loadReportedErrors();
  }
  return text;
}

int CCDAnetMsg::computedLength() const {
  // Without fields the length is the stored text's size, clamped to int.
  if (fieldsInUse == 0) return static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
  // A long long sum cannot overflow across many int widths; the result is clamped to INT_MAX.
  long long sum = 0;
  for (std::size_t i = 0; i < fieldsInUse; ++i) sum += fields[i]->length();
  return static_cast<int>(std::min<long long>(sum, INT_MAX));
}

int CCDAnetMsg::process() {
  // Must come first: the header may set transactionCode, and dispatchLayout chooses by it.
  parseHeader();
  dispatchLayout();
  if (source != nullptr) {
    // Errors met while reading the source are the source's, not ours.
    errors.clearErrors();
  } else if (!errors.hasCode(4) && !errors.hasCode(124)) {
    unsigned long declared = 0;
    // A07 must parse and equal the byte count: a 120-byte text needs A07 to read 120, and an empty
    // or non-numeric A07 fails.
    if (!cdanet_text::parseLeadingUnsigned(getFieldValue("A07"), &declared) || declared != text.size()) {
      addError("A07", "", true, 0);
    }
  }
  // Runs for translations as well, after the source's errors were cleared, so the errors a carrier
  // reports stay recorded.
  loadReportedErrors();
  return errorCount();
}

int CCDAnetMsg::dispatchLayout() {
  // Code 0 or an unknown number such as 10 or 17 takes the default and reads nothing past the
  // header.
  switch (transactionCode) {
    case 1: return layout01();
    case 2: return layout02();
    case 3: return layout03();
    case 4: return layout04();
    case 5: return layout05();
    case 6: return layout06();
    case 7: return layout07();
    case 8: return layout08();
    case 9: return layout09();
    case 11: return layout11();
    case 12: return layout12();
    case 13: return layout13();
    case 14: return layout14();
    case 15: return layout15();
    case 16: return layout16();
    case 18: return layout18();
    case 19: return layout19();
    case 21: return layout21();
    case 23: return layout23();
    case 24: return layout24();
    default: return errorCount();
  }
}

void CCDAnetMsg::parseHeader() {
  // Up to three two-character version strings such as "04", each NUL-terminated by the zero
  // initialisation.
  char accepted[3][3] = {};
  // The fourth slot stays null and ends the list for readFieldInList.
  const char* list[4] = {nullptr, nullptr, nullptr, nullptr};
  std::size_t n = 0;
  // Characters other than 2, 3 and 4 are skipped: "24" gives {"02", "04"}, and an empty setting
  // leaves a list with no entries, under which every A03 is recorded Invalid.
  for (std::size_t i = 0; i < validVersions.size() && i < 3; ++i) {
    const char c = validVersions[i];
    if (c == '2' || c == '3' || c == '4') {
      accepted[n][0] = '0';
      accepted[n][1] = c;
      list[n] = accepted[n];
      ++n;
    }
  }

  readField("A01", true);
  readField("A02", true);

  int number = 0;
  // A parsed A03 that differs from version is overwritten, so a version-4 message that reads "02"
  // stores 4.
  const std::string a03 = readFieldInList("A03", true, list);
  // A message always carries its own version number.
  if (parseLeadingInt(a03, &number) && number != version) setFieldInt("A03", version);

  const std::string a04 = readField("A04", true);
  // A preset code wins over A04, and A04 is rewritten to it.
  if (transactionCode != 0) {
    setFieldInt("A04", transactionCode);
  } else if (parseLeadingInt(a04, &number)) {
    if (isValidTransactionCode(number)) {
      transactionCode = number;
    } else {
      // The code read is not stored, so transactionCode stays 0 and dispatchLayout reads nothing
      // further.
      addError("A04", "", false, 0);
    }
  }
}

// --- Transaction codes ------------------------------------------------------

bool CCDAnetMsg::isValidTransactionCode(int code) const {
  // A request message accepts request codes only; direction 0 or 1 accepts both kinds.
  if (direction == -1) return isRequestCode(code);
  return isRequestCode(code) || isResponseCode(code);
}

bool CCDAnetMsg::isRequestCode(int code) const {
  // 0 stands for the current code, so with transactionCode still 0 an A04 of "00" is rejected.
  if (code == 0) code = transactionCode;
  return code >= 1 && code <= 9;
}

bool CCDAnetMsg::isResponseCode(int code) const {
  if (code == 0) code = transactionCode;
  switch (code) {
    case 11: case 12: case 13: case 14: case 15: case 16:
    case 18: case 19: case 21: case 23: case 24:
      return true;
    default:
      return false;
  }
}

void CCDAnetMsg::setDirection(const std::string& name) {
  if (equalsNoCase(name, "REQUEST")) {
    direction = -1;
  } else if (equalsNoCase(name, "RESPONSE")) {
    direction = 1;
  } else {
    direction = 0;
  }
}

void CCDAnetMsg::setDirection(int value) { direction = (value == -1 || value == 1) ? value : 0; }

void CCDAnetMsg::setTransactionCode(int code) {
  // A code of 0 yields 0 whatever the current code, because the stored value is code itself.
  transactionCode = (isRequestCode(code) || isResponseCode(code)) ? code : 0;
}

void CCDAnetMsg::setTransactionCode(const std::string& value) {
  int code = 0;
  if (parseLeadingInt(value, &code)) {
    setTransactionCode(code);
  } else {
    // Non-numeric text clears the code.
    transactionCode = 0;
  }
}

// --- Base layouts -------------------------------------------------------------

namespace {
// The marker of a transaction this version has no layout for.
void notSupported(CCDAnetMsg* msg) { msg->addError("A04", "supported", true, 0); }
}  // namespace

// The request layouts and layout19 record "supported" as a priority error; process then skips the
// length check.
int CCDAnetMsg::layout01() { notSupported(this); return errorCount(); }
int CCDAnetMsg::layout02() { notSupported(this); return errorCount(); }
int CCDAnetMsg::layout03() { notSupported(this); return errorCount(); }
int CCDAnetMsg::layout04() { notSupported(this); return errorCount(); }
int CCDAnetMsg::layout05() { notSupported(this); return errorCount(); }
int CCDAnetMsg::layout06() { notSupported(this); return errorCount(); }
int CCDAnetMsg::layout07() { notSupported(this); return errorCount(); }
int CCDAnetMsg::layout08() { notSupported(this); return errorCount(); }
int CCDAnetMsg::layout09() { notSupported(this); return errorCount(); }
// The base response layouts read nothing, so only the header fields exist.
int CCDAnetMsg::layout11() { return errorCount(); }
int CCDAnetMsg::layout12() { return errorCount(); }
int CCDAnetMsg::layout13() { return errorCount(); }
int CCDAnetMsg::layout14() { return errorCount(); }
int CCDAnetMsg::layout15() { return errorCount(); }
int CCDAnetMsg::layout16() { return errorCount(); }
int CCDAnetMsg::layout18() { return errorCount(); }
int CCDAnetMsg::layout19() { notSupported(this); return errorCount(); }
int CCDAnetMsg::layout21() { return errorCount(); }
int CCDAnetMsg::layout23() { return errorCount(); }
int CCDAnetMsg::layout24() { return errorCount(); }

// --- Field access -----------------------------------------------------------

CCDAnetFld* CCDAnetMsg::findField(const CDAnetFieldId& id, int occurrence) {
  // The object is non-const here, so casting away const on the shared lookup's result is sound.
  return const_cast<CCDAnetFld*>(static_cast<const CCDAnetMsg*>(this)->findField(id, occurrence));
}

const CCDAnetFld* CCDAnetMsg::findField(const CDAnetFieldId& id, int occurrence) const {
  // A negative occurrence never matches.
  if (occurrence < 0) return nullptr;
  const int key = id.key();
  if (key != kNoFieldKey) {
    // The common case in a tight loop: keys decide (see fieldMatches).
    const std::unique_ptr<CCDAnetFld>* field = fields.data();
    const std::unique_ptr<CCDAnetFld>* const end = field + fieldsInUse;
    for (; field != end; ++field) {
      // occurrence counts down over matching fields: 1 returns the second field with the key.
      if ((*field)->key() == key && occurrence-- == 0) return field->get();
    }
    return nullptr;
  }
  // Only a keyless id gets here, and fieldMatches then matches keyless fields by text.
  for (std::size_t i = 0; i < fieldsInUse; ++i) {
    if (fieldMatches(*fields[i], id)) {
      if (occurrence == 0) return fields[i].get();
      --occurrence;
    }
  }
  return nullptr;
}

const std::string& CCDAnetMsg::getFieldValue(const CDAnetFieldId& id, int occurrence) const {
  const CCDAnetFld* f = findField(id, occurrence);
  return f != nullptr ? f->value() : kNoValue;
}

bool CCDAnetMsg::hasField(const CDAnetFieldId& id, int occurrence) const { return findField(id, occurrence) != nullptr; }

int CCDAnetMsg::setFieldValue(const CDAnetFieldId& id, const std::string& value, int occurrence) {
  CCDAnetFld* f = findField(id, occurrence);
  // An existing field is rewritten at the dictionary width.
  if (f != nullptr) return f->setValue(value, std::string(), -1);
  // Appended at the end whatever occurrence was asked: asking for occurrence 3 when one exists
  // adds a second, not a fourth.
  return appendField(id, value, std::string(), -1);
}

int CCDAnetMsg::setFieldInt(const CDAnetFieldId& id, long long number, int occurrence) {
  return setFieldValue(id, std::to_string(number), occurrence);
}

int CCDAnetMsg::fieldDefLength(const CDAnetFieldId& id) const {
  const CDAnetFieldDef* def = findFieldDef(id);
  return def != nullptr ? def->length : 0;
}

int CCDAnetMsg::appendField(const CDAnetFieldId& id, const std::string& value, const std::string& defaultValue,
                            int lengthOverride) {
  const CDAnetFieldDef* def = findFieldDef(id);
  // Unknown identifiers create nothing and report kFieldInvalid.
  if (def == nullptr) return kFieldInvalid;
  return addField(def, value, defaultValue, lengthOverride);
}

int CCDAnetMsg::addField(const CDAnetFieldDef* definition, const std::string& value, const std::string& defaultValue,
                         int lengthOverride) {
  // A slot forgotten by clearContent is reused, overwriting its storage in place.
  if (fieldsInUse < fields.size()) {
    return fields[fieldsInUse++]->reuseWithValue(definition, validator, value, defaultValue, lengthOverride);
  }
  // Only when every slot is in use does a new field get allocated.
  fields.push_back(std::make_unique<CCDAnetFld>(definition, validator));
  return fields[fieldsInUse++]->setValue(value, defaultValue, lengthOverride);
}

const CCDAnetFld* CCDAnetMsg::fieldAt(int index) const {
  // Slots past fieldsInUse hold old fields and are never returned.
  if (index < 0 || static_cast<std::size_t>(index) >= fieldsInUse) return nullptr;
  return fields[static_cast<std::size_t>(index)].get();
}

const CDAnetFieldDef* CCDAnetMsg::findFieldDef(const CDAnetFieldId& id) const {
  // Derived classes may swap dictionary at any time, so the index is rebuilt whenever the pointer
  // changes.
  if (dictionary != indexedDictionary) {
    indexedDictionary = dictionary;
    dictionaryIndex = cdanetDictionaryIndex(dictionary);
  }
  // Without an index the dictionary is searched directly.
  if (dictionaryIndex == nullptr) return cdanetFindFieldDef(dictionary, id);
  // Every identifier of the indexed dictionaries has a key: text without one names no entry.
  const int key = id.key();
  // A negative index entry means the key names no entry of this dictionary.
  if (key == kNoFieldKey || dictionaryIndex[key] < 0) return nullptr;
  return dictionary + dictionaryIndex[key];
}

// --- Errors reported by a carrier -------------------------------------------

void CCDAnetMsg::loadReportedErrors() {
  int count = 0;
  // A missing, non-numeric or non-positive G06 records nothing.
  if (!parseLeadingInt(getFieldValue("G06"), &count) || count <= 0) return;
  // Occurrences past the last G08 read as empty and record nothing.
  int present = 0;
  const CDAnetFieldId g08("G08");
  for (std::size_t i = 0; i < fieldsInUse; ++i) {
    if (fieldMatches(*fields[i], g08)) ++present;
  }
  // A G06 of 3 with two G08 fields records at most two codes.
  const int last = std::min(count, present);
  for (int i = 0; i < last; ++i) {
    int code = 0;
    // A non-numeric G08 is skipped, and its F07 with it.
    if (!parseLeadingInt(getFieldValue("G08", i), &code)) continue;
    int line = 0;
    if (!parseLeadingInt(getFieldValue("F07", i), &line)) line = 0;
    // Reported errors are recorded without priority.
    addErrorCode(code, false, line);
  }
}

int CCDAnetMsg::sourceVersion() const { return source != nullptr ? source->getVersion() : 0; }

bool CCDAnetMsg::isRejectionOfSource() const {
  return source != nullptr && source->errorCount() > 0 && source->getTransactionCode() != transactionCode;
}

// source must be set; callers test isRejectionOfSource first.
void CCDAnetMsg::rejectWithSourceErrors(bool withLines) {
  setFieldValue("G05", "R");
  setFieldInt("G06", source->errorCount());
  for (int i = 0; i < source->errorCount(); ++i) {
    int line = 0;
    // Each error's code and line come in language 'E'.
    const int code = source->errorAt(i, &line, nullptr, nullptr, 'E');
    // Each error appends its F07 before its G08, after every field already present.
    if (withLines) appendField("F07", std::to_string(line));
    appendField("G08", std::to_string(code));
  }
}

// --- Reading primitives -------------------------------------------------------

std::string CCDAnetMsg::readValue(const CDAnetFieldId& id, int occurrence, int width, bool useWidth,
                                  const std::string& defaultValue, bool mandatory, bool recordMissing, bool* known) {
  const CDAnetFieldDef* def = findFieldDef(id);
  if (known != nullptr) *known = def != nullptr;
  // An unknown identifier reads as "", records nothing and leaves readPosition where it was.
  if (def == nullptr) return std::string();
  const std::size_t w = static_cast<std::size_t>(useWidth ? width : def->length);

  // The value is built once, where it is returned.
  int status = kFieldStored;
  const char* raw = nullptr;
  std::size_t rawSize = 0;
  // From a source the value is taken whole, at whatever length it has there.
  if (source != nullptr) {
    const std::string& sourceValue = source->getFieldValue(id, occurrence);
    raw = sourceValue.data();
    rawSize = sourceValue.size();
  } else if (readPosition > text.size() || w > text.size() - readPosition) {
    status = kFieldEmpty;
    // The text ended inside or before this field: nothing after it is read.
    readPosition = text.size();
  } else {
    raw = text.data() + readPosition;
    rawSize = w;
  }
  // raw is null only when the text ran out, giving an empty value.
  std::string value(raw != nullptr ? raw : "", rawSize);

  // A field is created only on this path, so a read past the end adds no field.
  if (status == kFieldStored) {
    status = addField(def, value, defaultValue, useWidth ? width : -1);
    readPosition += w;
  }

  const int line = (status != kFieldStored && isProcedureLineField(id)) ? occurrence + 1 : 0;
  if (status == kFieldInvalid) {
    addError(id.str(), "Invalid", false, line);
  } else if (status == kFieldEmpty && mandatory && recordMissing) {
    addError(id.str(), "Missing", false, line);
  }
  // Returns the raw text read, not the formatted value stored.
  return value;
}

void CCDAnetMsg::recordInvalid(const CDAnetFieldId& id, int index) {
  const int occurrence = index < 0 ? 0 : index;
  addError(id.str(), "Invalid", false, isProcedureLineField(id) ? occurrence + 1 : 0);
}

std::string CCDAnetMsg::readField(const CDAnetFieldId& id, bool mandatory, int index) {
  return readKnownField(id, mandatory, index, nullptr);
}

std::string CCDAnetMsg::readKnownField(const CDAnetFieldId& id, bool mandatory, int index, bool* known) {
  if (index < 0) {
    // Negating in long long keeps INT_MIN from overflowing: an index of -7 reads occurrence 0 at
    // width 7.
    const long long width = -static_cast<long long>(index);
    const int w = static_cast<int>(std::min<long long>(width, INT_MAX));
    return readValue(id, 0, w, true, kNoValue, mandatory, true, known);
  }
  return readValue(id, index, 0, false, kNoValue, mandatory, true, known);
}

std::string CCDAnetMsg::readFieldWithDefault(const CDAnetFieldId& id, const std::string& defaultValue, int index) {
  if (index < 0) {
    const int w = static_cast<int>(std::min<long long>(-static_cast<long long>(index), INT_MAX));
    // A field with a default is never mandatory and never recorded as Missing.
    return readValue(id, 0, w, true, defaultValue, false, false);
  }
  return readValue(id, index, 0, false, defaultValue, false, false);
}

std::string CCDAnetMsg::readFieldOfLength(const CDAnetFieldId& id, int width, bool mandatory, int index) {
  // Unlike readField, a negative index here means occurrence 0, not a width.
  const int occurrence = index < 0 ? 0 : index;
  if (width < 0) return readValue(id, occurrence, 0, false, kNoValue, mandatory, true);
  return readValue(id, occurrence, width, true, kNoValue, mandatory, true);
}

std::string CCDAnetMsg::readFieldInList(const CDAnetFieldId& id, bool mandatory, CDAnetCodeList list, int index) {
  bool known = false;
  std::string value = readKnownField(id, mandatory, index, &known);
  // An unknown identifier skips the list check as well.
  if (!known) return value;
  // The value without its trailing white space, in place.
  std::size_t size = value.size();
  while (size > 0 && cdanet_text::isSpace(value[size - 1])) --size;
  // A blank optional value needs no list match; a blank mandatory one passes only if some entry is
  // "".
  if (size == 0 && !mandatory) return value;

  const bool hasEntries = list != nullptr && list[0] != nullptr;
  bool valid = false;
  // Per-character mode applies when the trimmed value is longer than the first entry: {"A", "B"}
  // accepts "AB".
  if (hasEntries && std::strlen(list[0]) < size) {
    // Per-character mode: each character must start some entry.
    valid = true;
    for (std::size_t i = 0; i < size; ++i) {
      const char c = value[i];
      bool found = false;
      for (CDAnetCodeList e = list; *e != nullptr; ++e) {
        // Empty entries start no character and are skipped.
        if ((*e)[0] != '\0' && cdanet_text::toUpper((*e)[0]) == cdanet_text::toUpper(c)) {
          found = true;
          break;
        }
      }
      if (!found) {
        valid = false;
        break;
      }
    }
  } else if (hasEntries) {
    // Otherwise the trimmed value must equal an entry, ignoring case.
    for (CDAnetCodeList e = list; *e != nullptr; ++e) {
      if (equalsEntry(value.data(), size, *e)) {
        valid = true;
        break;
      }
    }
  }
  if (!valid) recordInvalid(id, index);
  return value;
}

std::string CCDAnetMsg::readFieldInRange(const CDAnetFieldId& id, bool mandatory, int minimum, int maximum, int index) {
  bool known = false;
  std::string value = readKnownField(id, mandatory, index, &known);
  if (!known) return value;
  // An empty value also counts as all zeros.
  const bool allZeros = value.find_first_not_of('0') == std::string::npos;
  if (allZeros && !mandatory) return value;

  int number = 0;
  bool valid = true;
  // Blanks or letters that do not parse are invalid even in an optional field.
  if (!parseLeadingInt(value, &number)) {
    valid = false;
  } else if (number == 0 && !mandatory) {
    return value;
  } else if (number < minimum || number > maximum) {
    valid = false;
  }
  if (!valid) recordInvalid(id, index);
  return value;
}

std::string CCDAnetMsg::readPostalCode(const CDAnetFieldId& id, const std::string& provinceCode) {
  // Occurrence 0, optional, trailing spaces removed.
  const std::string value = cdanet_text::trimRight(readField(id, false, 0));
  // A blank code is neither checked nor rewritten.
  if (value.empty()) return value;

  bool canadian = std::any_of(std::begin(kCanadianProvinces), std::end(kCanadianProvinces),
                              [&](const char* p) { return equalsNoCase(provinceCode, p); });
  std::string clean;
  for (char c : value) {
    // Any letter makes the code Canadian; an all-digit code under another province is taken as a
    // ZIP code and left unchecked.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) canadian = true;
    if (c != ' ') clean += cdanet_text::toUpper(c);
  }

  if (canadian) {
    // Six characters remain once spaces are removed, and the first is not W or Z.
    bool formOk = clean.size() == 6 && clean[0] != 'W' && clean[0] != 'Z';
    if (formOk) {
      for (std::size_t i = 0; i < 6; i += 2) {
        // Positions 0, 2 and 4 must be letters outside DFIOQU.
        if (!isUpperLetter(clean[i]) || std::strchr("DFIOQU", clean[i]) != nullptr) {
          formOk = false;
          break;
        }
      }
    }
    if (!formOk) {
      addError(id.str(), "", false, 0);
    } else {
      for (std::size_t i = 1; i < 6; i += 2) {
        // Positions 1, 3 and 5 must be digits; the first failure records a single error.
        if (!isDigit(clean[i])) {
          addError(id.str(), "", false, 0);
          break;
        }
      }
      if (!isBlank(provinceCode)) {
        const char* letters = postalLettersOf(provinceCode);
        // "k1a 0b1" with "ON" gives "K1A0B1", and K is in "KLMNP", so no error.
        if (letters[0] != '\0' && std::strchr(letters, clean[0]) == nullptr) addError(id.str(), "", false, 0);
      }
    }
  }

  // Lower case or spaces in the code make the stored field hold the cleaned form.
  if (clean != value) setFieldValue(id, clean, 0);
  return clean;
}

// --- Helpers ------------------------------------------------------------------

bool CCDAnetMsg::isProcedureLineField(const CDAnetFieldId& id) {
  // F07-F13, F16, F17 and F34-F36.
  constexpr int kF00 = cdanetFieldKey("F00", 3);
  // The key offset from F00 is relied on as the field number; other letters fall outside the
  // range.
  if (id.key() < kF00 || id.key() >= kF00 + 100) return false;
  switch (id.key() - kF00) {
    case 7: case 8: case 9: case 10: case 11: case 12: case 13:
    case 16: case 17: case 34: case 35: case 36:
      return true;
    default:
      return false;
  }
}

// Both helpers measure against cdanetToday, so their results change with the current date.
int CCDAnetMsg::ageInYears(const std::string& date) { return cdanetAgeInYears(date, cdanetToday()); }

int CCDAnetMsg::daysBeforeToday(const std::string& date) { return cdanetDaysBefore(date, cdanetToday()); }
