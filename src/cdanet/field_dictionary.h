// CDAnet field dictionaries of versions 2, 3 and 4, and the code lists that
// the message layouts check field values against.
//
// A dictionary is a constant array of CDAnetFieldDef sorted by identifier
// (case-insensitive) and ended by an entry whose members are all empty. The
// message engine looks fields up by identifier only, so the same identifier
// may carry a different width, format or name in another version.
#pragma once

#include <cstddef>
#include <string>

struct CDAnetFieldDef {
  const char* id;      // three characters, upper case; "" ends the dictionary
  const char* name;    // descriptive only; no behaviour depends on it
  const char* format;  // format code: N, D, A, AN, AE, AEN or a "%" pattern
  int length;          // width on the wire; 0 means the layout gives the width
};

// A code list: values a field may take, ended by a null pointer.
using CDAnetCodeList = const char* const*;

// The contents of the code lists, shared by every version that has them.
// Layouts name them through the version namespaces below, which hold exactly
// the lists of their version.
namespace cdanet_codes {
inline constexpr const char* SexCodes[] = {"M", "F", nullptr};
inline constexpr const char* LanguageCodes[] = {"E", "A", "F", nullptr};
inline constexpr const char* PlacementAnswers[] = {"Y", "N", "O", "X", nullptr};
inline constexpr const char* YesNoOther[] = {"Y", "N", "O", nullptr};
inline constexpr const char* ToothSurfaceLetters[] = {"M", "O", "I", "D", "B", "L", "V", nullptr};
inline constexpr const char* ProcedureTypeLetters[] = {" ", "A", "B", "C", "E", "L", "S", "X", nullptr};
inline constexpr const char* AttachmentSources[] = {"I", "U", nullptr};
inline constexpr const char* AttachmentTypes[] = {"JPG", "DIC", "TXT", "DOC", nullptr};
// Canadian provinces and territories first (16), then the 51 United States codes.
inline constexpr const char* ProvinceStateCodes[] = {
    "AB", "BC", "LB", "MB", "NB", "NF", "NL", "NS", "NT", "NU", "ON", "PE", "PQ", "QC", "SK", "YT",
    "AL", "AK", "AR", "AZ", "CA", "CO", "CT", "DE", "DC", "FL", "GA", "HI", "ID", "IL", "IN", "IA",
    "KS", "KY", "LA", "ME", "MD", "MA", "MI", "MN", "MS", "MO", "MT", "NE", "NV", "NH", "NJ", "NM",
    "NC", "ND", "NY", "OH", "OK", "OR", "PA", "RI", "SC", "SD", "TN", "TX", "UT", "VT", "VA", "WA",
    "WV", "WI", "WY", nullptr};
}  // namespace cdanet_codes

// Number of values in a code list (the terminating null not counted).
std::size_t cdanetCodeListSize(CDAnetCodeList list);

namespace cdanet2 {
constexpr std::size_t DictionarySize = 84;             // entries without the terminator
extern const CDAnetFieldDef Dictionary[DictionarySize + 1];
inline constexpr CDAnetCodeList SexCodes = cdanet_codes::SexCodes;
inline constexpr CDAnetCodeList LanguageCodes = cdanet_codes::LanguageCodes;
inline constexpr CDAnetCodeList PlacementAnswers = cdanet_codes::PlacementAnswers;
inline constexpr CDAnetCodeList YesNoOther = cdanet_codes::YesNoOther;
inline constexpr CDAnetCodeList ToothSurfaceLetters = cdanet_codes::ToothSurfaceLetters;
inline constexpr CDAnetCodeList ProvinceStateCodes = cdanet_codes::ProvinceStateCodes;
}  // namespace cdanet2

namespace cdanet3 {
constexpr std::size_t DictionarySize = 70;
extern const CDAnetFieldDef Dictionary[DictionarySize + 1];
inline constexpr CDAnetCodeList SexCodes = cdanet_codes::SexCodes;
inline constexpr CDAnetCodeList LanguageCodes = cdanet_codes::LanguageCodes;
inline constexpr CDAnetCodeList PlacementAnswers = cdanet_codes::PlacementAnswers;
inline constexpr CDAnetCodeList YesNoOther = cdanet_codes::YesNoOther;
inline constexpr CDAnetCodeList ToothSurfaceLetters = cdanet_codes::ToothSurfaceLetters;
inline constexpr CDAnetCodeList ProcedureTypeLetters = cdanet_codes::ProcedureTypeLetters;
inline constexpr CDAnetCodeList ProvinceStateCodes = cdanet_codes::ProvinceStateCodes;
}  // namespace cdanet3

namespace cdanet4 {
constexpr std::size_t DictionarySize = 181;
extern const CDAnetFieldDef Dictionary[DictionarySize + 1];
inline constexpr CDAnetCodeList SexCodes = cdanet_codes::SexCodes;
inline constexpr CDAnetCodeList LanguageCodes = cdanet_codes::LanguageCodes;
inline constexpr CDAnetCodeList PlacementAnswers = cdanet_codes::PlacementAnswers;
inline constexpr CDAnetCodeList YesNoOther = cdanet_codes::YesNoOther;
inline constexpr CDAnetCodeList ToothSurfaceLetters = cdanet_codes::ToothSurfaceLetters;
inline constexpr CDAnetCodeList ProcedureTypeLetters = cdanet_codes::ProcedureTypeLetters;
inline constexpr CDAnetCodeList AttachmentSources = cdanet_codes::AttachmentSources;
inline constexpr CDAnetCodeList AttachmentTypes = cdanet_codes::AttachmentTypes;
inline constexpr CDAnetCodeList ProvinceStateCodes = cdanet_codes::ProvinceStateCodes;
}  // namespace cdanet4

// Identifiers of the dictionaries are a letter and two digits, which makes a
// small number of them: letter index * 100 + the two digits, the same for
// either case of the letter. kNoFieldKey for any other text.
constexpr int kNoFieldKey = -1;
constexpr int kFieldKeyCount = 26 * 100;
constexpr int cdanetFieldKey(const char* id, std::size_t length) {
  if (length != 3) return kNoFieldKey;
  const char letter = (id[0] >= 'a' && id[0] <= 'z') ? static_cast<char>(id[0] - 'a' + 'A') : id[0];
  if (letter < 'A' || letter > 'Z' || id[1] < '0' || id[1] > '9' || id[2] < '0' || id[2] > '9') return kNoFieldKey;
  return (letter - 'A') * 100 + (id[1] - '0') * 10 + (id[2] - '0');
}

// Identifiers are mostly literals: made inline at the call, their length and key
// are constants of the compiled code.
#if defined(__GNUC__)
#define CDANET_ID_INLINE __attribute__((always_inline)) inline
#else
#define CDANET_ID_INLINE inline
#endif

// A field identifier as the engine looks it up: a view of the text (which must
// outlive the object: it is only ever a parameter) and its key, worked out
// once. Made from a literal or a std::string without building a string.
class CDAnetFieldId {
 public:
  CDANET_ID_INLINE CDAnetFieldId(const char* id)  // NOLINT: implicit on purpose, identifiers are written as literals
      : text_(id), length_(std::char_traits<char>::length(id)), key_(cdanetFieldKey(text_, length_)) {}
  CDANET_ID_INLINE CDAnetFieldId(const std::string& id)  // NOLINT: as above
      : text_(id.data()), length_(id.size()), key_(cdanetFieldKey(text_, length_)) {}

  const char* data() const { return text_; }
  std::size_t size() const { return length_; }
  int key() const { return key_; }
  std::string str() const { return std::string(text_, length_); }

 private:
  const char* text_;
  std::size_t length_;
  int key_;
};

// The entry of dictionary whose identifier equals id[0, length) ignoring ASCII
// case, or null. The three version dictionaries are looked up through an
// index built at compile time; any other dictionary in the same form is
// searched entry by entry. dictionary may be null (no entry).
const CDAnetFieldDef* cdanetFindFieldDef(const CDAnetFieldDef* dictionary, const char* id, std::size_t length);
// As above with the key already worked out.
const CDAnetFieldDef* cdanetFindFieldDef(const CDAnetFieldDef* dictionary, const CDAnetFieldId& id);

// The index of one of the three version dictionaries: kFieldKeyCount
// positions, by key, of the entry with that key (-1 where there is none); null
// for any other dictionary.
const short* cdanetDictionaryIndex(const CDAnetFieldDef* dictionary);

// The dictionary of a version (2, 3 or 4), or null for any other number.
const CDAnetFieldDef* cdanetDictionary(int version);

// Number of entries (terminator not counted) of a version's dictionary, 0 for
// an unknown version.
std::size_t cdanetDictionarySize(int version);
