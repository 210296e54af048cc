// CCDAnetMsg: one CDAnet message in memory -- its text, version, direction,
// transaction code, fields in wire order and recorded errors.
//
// A message reads its text field by field: parseHeader reads A01-A04, then the
// layout operation that the transaction code selects reads the rest through
// the reading primitives. The same layouts build a message from a message of
// another version (translateFrom): every read then takes the field of the same
// identifier and occurrence from the source. getText writes the fields back.
//
// Writing a version layout: derive from the version class, override layoutNN,
// and read each field in wire order with readField, readFieldWithDefault,
// readFieldInList, readFieldInRange, readFieldOfLength or readPostalCode. Each
// primitive formats and stores the field, records "Missing"/"Invalid" errors
// and returns the raw text read. Return errorCount() at the end.
//
// No operation throws for bad input: every problem becomes a recorded error.
// A message is used by one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cdanet/cdanet_date.h"
#include "cdanet/cdanet_errors.h"
#include "cdanet/cdanet_field.h"
#include "cdanet/field_dictionary.h"

class CCDAnetMsg {
 public:
  virtual ~CCDAnetMsg();
  CCDAnetMsg(const CCDAnetMsg&) = delete;
  CCDAnetMsg& operator=(const CCDAnetMsg&) = delete;

  // --- Text --------------------------------------------------------------

  // Stores the text, deletes all fields and errors and forgets the source.
  // The text is not parsed until parse or process runs.
  void setText(const std::string& text);

  // Makes message the source of the next process (borrowed: it must outlive
  // every read on this object; null for none); deletes fields and errors and
  // empties the text.
  void setSource(const CCDAnetMsg* message);

  // Parses text (or, without an argument, the stored text again). Returns
  // the error count.
  int parse(const std::string& text);
  int parse();

  // Builds this message from message, a message of any version, then sets
  // A07 to the computed length, at the width A07 was read with; when the
  // layout reads no A07, one of the dictionary width is appended first and
  // counts in the length. Returns the error count of process.
  int translateFrom(const CCDAnetMsg* message);

  // The text rebuilt from the fields (when there are any); also turns the
  // reported error fields (G06, G08, F07) into recorded errors.
  const std::string& getText();

  // Sum of the field widths, or the text length when there are no fields.
  int computedLength() const;

  // Reads the header and the layout, checks A07 against the text length,
  // loads the reported errors. Returns the error count.
  int process();

  // --- Settings made before parsing ----------------------------------------

  // "REQUEST" gives -1, "RESPONSE" 1 (case-insensitive), anything else 0.
  void setDirection(const std::string& name);
  // Accepts -1 and 1; stores 0 for any other number.
  void setDirection(int direction);
  int getDirection() const { return direction; }

  // Version digits that A03 may carry (the first three characters count).
  void setValidVersions(const std::string& digits) { validVersions = digits; }
  const std::string& getValidVersions() const { return validVersions; }

  // Stores code when it is a request or response code, else 0. A preset
  // code overrides A04 in every later parse until it is changed.
  void setTransactionCode(int code);
  // As above with the decimal integer that starts text (0 when none).
  void setTransactionCode(const std::string& text);

  int getVersion() const { return version; }
  int getTransactionCode() const { return transactionCode; }
  const CCDAnetMsg* getSource() const { return source; }

  // --- Field access ---------------------------------------------------------

  // The occurrence-th field (from 0, in list order) with identifier id
  // (case-insensitive), or null.
  // Identifiers are taken as CDAnetFieldId: a literal or a std::string, no
  // string built.
  CCDAnetFld* findField(const CDAnetFieldId& id, int occurrence = 0);
  const CCDAnetFld* findField(const CDAnetFieldId& id, int occurrence = 0) const;
  // The stored value of that field, or "" (a reference valid until the field
  // changes or the message is parsed again).
  const std::string& getFieldValue(const CDAnetFieldId& id, int occurrence = 0) const;
  bool hasField(const CDAnetFieldId& id, int occurrence = 0) const;

  // Stores value in that field at its dictionary width; when the occurrence
  // does not exist a new field is appended at the end of the list. Returns
  // the setValue status; -1 and no change for an identifier this version's
  // dictionary lacks.
  int setFieldValue(const CDAnetFieldId& id, const std::string& value, int occurrence = 0);
  int setFieldInt(const CDAnetFieldId& id, long long number, int occurrence = 0);

  // Dictionary width of id, 0 when unknown.
  int fieldDefLength(const CDAnetFieldId& id) const;

  // Creates a field at the end of the list; returns its setValue status, -1
  // when the identifier is unknown.
  int appendField(const CDAnetFieldId& id, const std::string& value, const std::string& defaultValue = std::string(),
                  int lengthOverride = -1);

  int fieldCount() const { return static_cast<int>(fieldsInUse); }
  // The field at position index in wire order, or null.
  const CCDAnetFld* fieldAt(int index) const;

  // Dictionary entry of id (case-insensitive), null when this version does
  // not know id. A direct index over the dictionary, so the order in which
  // identifiers are asked for does not matter.
  const CDAnetFieldDef* findFieldDef(const CDAnetFieldId& id) const;

  // --- Errors -----------------------------------------------------------------

  int errorCount() const { return errors.errorCount(); }
  int errorAt(int index, int* line, std::string* text, std::string* fieldIds, char language) const {
    return errors.errorAt(index, line, text, fieldIds, language);
  }
  void addError(const std::string& id, const std::string& keyword, bool priority, int line) {
    errors.addError(id, keyword, priority, line);
  }
  void addErrorCode(int code, bool priority, int line) { errors.addErrorCode(code, priority, line); }
  void clearErrors() { errors.clearErrors(); }

  // Records the errors a carrier reports: G06 counts them, G08 occurrence i
  // holds the code and F07 occurrence i the procedure line.
  void loadReportedErrors();

  // --- Transaction codes and hooks -----------------------------------------

  // Requests only for a request message, else requests and responses.
  virtual bool isValidTransactionCode(int code) const;
  // A code of 0 stands for the current transaction code. Requests: 1-9.
  virtual bool isRequestCode(int code = 0) const;
  // Responses: 11-16, 18, 19, 21, 23, 24.
  virtual bool isResponseCode(int code = 0) const;
  // Hook given to every field created from now on (null for none; not owned).
  virtual void setFieldValidator(fieldValidator fn) { validator = fn; }

  // --- Helpers for the layouts' rules ---------------------------------------

  // True for the fields of a procedure line (F07-F13, F16, F17, F34-F36).
  static bool isProcedureLineField(const CDAnetFieldId& id);
  // Age in years on today of a YYYYMMDD birth date (see cdanetAgeInYears).
  static int ageInYears(const std::string& date);
  // Days from a YYYYMMDD date to today, kCDAnetInvalidDate when invalid.
  static int daysBeforeToday(const std::string& date);

 protected:
  CCDAnetMsg();
  explicit CCDAnetMsg(const std::string& text);

  // Layouts, one per transaction code. Each returns errorCount(). The base
  // versions of 01-09 and 19 record error 124 (transaction not supported) as
  // a priority error; the others read nothing.
  virtual int layout01();
  virtual int layout02();
  virtual int layout03();
  virtual int layout04();
  virtual int layout05();
  virtual int layout06();
  virtual int layout07();
  virtual int layout08();
  virtual int layout09();
  virtual int layout11();
  virtual int layout12();
  virtual int layout13();
  virtual int layout14();
  virtual int layout15();
  virtual int layout16();
  virtual int layout18();
  virtual int layout19();
  virtual int layout21();
  virtual int layout23();
  virtual int layout24();

  // Reads A01-A04, checks the version and the transaction code.
  void parseHeader();

  // Reading primitives. Each reads the next field at readPosition (or takes
  // occurrence index from the source), stores it formatted and returns the
  // raw text read. index is the occurrence inside a repeating group (0
  // outside one) and gives the procedure line index + 1 of errors on
  // procedure line fields. An identifier this version lacks reads as "" and
  // records nothing. A field beyond the end of the text creates no field,
  // and every later read finds the text exhausted.

  // A negative index means occurrence 0 read -index characters wide.
  std::string readField(const CDAnetFieldId& id, bool mandatory, int index = 0);
  // An empty field takes defaultValue; only "Invalid" is recorded.
  std::string readFieldWithDefault(const CDAnetFieldId& id, const std::string& defaultValue, int index = 0);
  // The trimmed value must equal an entry of list, or, when it is longer than
  // the first entry, consist of characters that start entries.
  std::string readFieldInList(const CDAnetFieldId& id, bool mandatory, CDAnetCodeList list, int index = 0);
  // A non-empty, non-zero value must be a number in [minimum, maximum].
  std::string readFieldInRange(const CDAnetFieldId& id, bool mandatory, int minimum, int maximum, int index = 0);
  // Reads width characters (a negative width means the dictionary width).
  std::string readFieldOfLength(const CDAnetFieldId& id, int width, bool mandatory, int index = 0);
  // Reads a postal or ZIP code, checks a Canadian one against provinceCode,
  // stores it upper case without spaces and returns that form.
  std::string readPostalCode(const CDAnetFieldId& id, const std::string& provinceCode);

  // Creates a field from a dictionary entry and appends it whatever the status.
  int addField(const CDAnetFieldDef* definition, const std::string& value, const std::string& defaultValue,
               int lengthOverride);

  // Deletes fields and errors and rewinds the reading position.
  void clearContent();

  // Version of the source being translated from, 0 when reading a text.
  int sourceVersion() const;
  // True when this response is built from a request that has recorded errors
  // (and another transaction code): it answers with those errors.
  bool isRejectionOfSource() const;
  // Makes this response that rejection: G05 R, G06 the source's error count,
  // and for each error F07 (its line, when withLines) and G08 (its code).
  void rejectWithSourceErrors(bool withLines);

  int version = 0;           // 2, 3 or 4: set by the derived class
  int direction = 0;         // -1 request, 1 response, 0 not set
  int transactionCode = 0;   // A04 as a number, 0 when none is known
  std::size_t readPosition = 0;
  std::size_t textLength = 0;
  std::string text;
  std::string validVersions = "234";
  const CCDAnetMsg* source = nullptr;                 // not owned
  const CDAnetFieldDef* dictionary = nullptr;         // set by the derived class
  CCDAnetErrorList errors;
  fieldValidator validator = nullptr;

 private:
  // The message's fields are fields[0, fieldsInUse), in wire order. clearContent only forgets
  // them: the field objects stay, with their storage, for the next parse of this message
  // (messages are often reused for one text after another), and the field at each position is
  // mostly the same field again. Fields past fieldsInUse are never visible through the field
  // access operations.
  std::vector<std::unique_ptr<CCDAnetFld>> fields;
  std::size_t fieldsInUse = 0;

  // The index of the dictionary last looked up in (see findFieldDef); derived classes set
  // dictionary directly, so it is checked at every lookup.
  mutable const CDAnetFieldDef* indexedDictionary = nullptr;
  mutable const short* dictionaryIndex = nullptr;

  // *known (when given) tells whether this version's dictionary has id.
  std::string readValue(const CDAnetFieldId& id, int occurrence, int width, bool useWidth,
                        const std::string& defaultValue, bool mandatory, bool recordMissing, bool* known = nullptr);
  // readField that also tells whether the dictionary has id.
  std::string readKnownField(const CDAnetFieldId& id, bool mandatory, int index, bool* known);
  // The readers' check of a value against a list or range failed: records "Invalid".
  void recordInvalid(const CDAnetFieldId& id, int index);
  int dispatchLayout();
};
