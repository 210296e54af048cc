// The bilingual CDAnet error table and the list of errors recorded on one
// message. A check names an error by field identifier and keyword; the list
// keeps at most ten records, and priority errors always reach its front.
// Texts are Windows-1252 bytes (the typographic apostrophe is 0x92).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct CDAnetErrorDef {
  int code;              // error number of the standard; 0 ends the table
  const char* english;
  const char* french;
  const char* fieldIds;  // comma-separated identifiers, "" when tied to no field
};

constexpr std::size_t kCDAnetErrorCount = 156;  // entries without the terminator
extern const CDAnetErrorDef cdanetErrorTable[kCDAnetErrorCount + 1];

// The table entry with that code, or null (code 0 is the terminator, not an entry).
const CDAnetErrorDef* cdanetFindError(int code);

// One recorded error. The texts point into the static table.
struct CDAnetErrInstanceDef {
  int code = 0;
  int line = 0;  // procedure line number (1-based) or 0
  const char* english = nullptr;
  const char* french = nullptr;
  const char* fieldIds = nullptr;
};

class CCDAnetErrorList {
 public:
  static constexpr std::size_t kMaxErrors = 10;

  // Records the first table entry whose field identifiers name id and, when
  // keyword is not empty, whose English text contains it (case-insensitive);
  // without such an entry the keyword is dropped and the search repeated. A
  // record with the same code and line is never added twice. A full list
  // takes no more ordinary errors; a priority error pushes records out of the
  // end and goes to the front.
  void addError(const std::string& id, const std::string& keyword, bool priority, int line);

  // Records the entry with that code as addError does, but only while the
  // list is not full (also for priority errors). Unknown codes are ignored.
  void addErrorCode(int code, bool priority, int line);

  int errorCount() const { return static_cast<int>(records_.size()); }

  // The code of the record at index (0 outside the list, outputs untouched).
  // Fills the outputs given: line, text in language 'E' (English) or 'F'
  // (French), empty for any other letter, and the field identifiers.
  int errorAt(int index, int* line, std::string* text, std::string* fieldIds, char language) const;

  bool hasCode(int code) const;
  void clearErrors() { records_.clear(); }

 private:
  void record(const CDAnetErrorDef& entry, bool priority, int line);

  std::vector<CDAnetErrInstanceDef> records_;
};
