// The three CDAnet field dictionaries. Their invariants (entry count, ascending
// identifier order, the empty terminator) are checked at compile time below.
#include "cdanet/field_dictionary.h"

namespace {

// Uppercases only a to z, leaving every other byte as is, so identifiers compare without the
// locale; it is constexpr so the compile-time checks below can call it.
constexpr char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Case-insensitive comparison of two identifiers, usable in constant expressions.
constexpr int compareIds(const char* a, const char* b) {
  // Walks both texts together until the uppercased characters differ or both end; a text ending
  // first compares lower against ASCII because its NUL sorts first. Example: "A09" against "a10"
  // agrees on A, then '0' < '1' gives -1; "A01" against "a01" reaches both NULs and gives 0.
  for (;; ++a, ++b) {
    const char ca = upperAscii(*a);
    const char cb = upperAscii(*b);
    if (ca != cb) return ca < cb ? -1 : 1;
    // Reached only when ca equals cb, so a NUL here means both texts end together.
    if (ca == '\0') return 0;
  }
}

// The terminator test: all three texts empty and a zero length. wellFormed requires the last array
// element to pass it.
constexpr bool isEmptyEntry(const CDAnetFieldDef& d) {
  return d.id[0] == '\0' && d.name[0] == '\0' && d.format[0] == '\0' && d.length == 0;
}

// kNoKey marks text that has no key and kKeyCount sizes the index; both come from the header so
// the compile-time checks match the run-time lookups.
constexpr int kNoKey = kNoFieldKey;
constexpr int kKeyCount = kFieldKeyCount;
// Must be usable in constant expressions, since both wellFormed and buildIndex call it at compile
// time.
constexpr int idKey(const char* id, std::size_t length) { return cdanetFieldKey(id, length); }

// Counts up to the NUL in a constant expression, because idKey takes an explicit length.
constexpr std::size_t idLength(const char* id) {
  std::size_t n = 0;
  while (id[n] != '\0') ++n;
  return n;
}

// True when entries [0, n) are non-empty, keyed, strictly ascending and entry n is empty.
template <std::size_t N>
constexpr bool wellFormed(const CDAnetFieldDef (&dict)[N]) {
  // Each element before the last must have an identifier and a format, and a length of at least
  // zero. A length of zero, as for G40 in version 4, therefore passes.
  for (std::size_t i = 0; i + 1 < N; ++i) {
    if (dict[i].id[0] == '\0' || dict[i].format[0] == '\0' || dict[i].length < 0) return false;
    // Every identifier must have a key, because the indexed lookups find entries only by key; an
    // identifier without one could never be found there.
    if (idKey(dict[i].id, idLength(dict[i].id)) == kNoKey) return false;
    // Failing on >= 0 rejects both misordered and duplicate identifiers, including ones differing
    // only in case, which would otherwise share a key and leave buildIndex with only the later
    // position.
    if (i > 0 && compareIds(dict[i - 1].id, dict[i].id) >= 0) return false;
  }
  // The last element must be the empty terminator, which searchEntries stops at.
  return isEmptyEntry(dict[N - 1]);
}

}  // namespace

namespace cdanet4 {
// The version 4 table lists identifier, name, format and length for each field, in ascending
// identifier order, sized DictionarySize + 1 for the terminator. Identifiers absent here, such as
// F14 and G09, which version 2 has, find no entry for version 4 messages.
constexpr CDAnetFieldDef Dictionary[DictionarySize + 1] = {
    {"A01", "Transaction Prefix", "AN", 12},
    {"A02", "Office Sequence Number", "N", 6},
    {"A03", "Format Version Number", "N", 2},
    {"A04", "Transaction Code", "N", 2},
    {"A05", "Carrier Identification Number", "N", 6},
    {"A06", "Software System ID", "%AAN", 3},
    {"A07", "Message Length", "N", 5},
    {"A08", "Materials Forwarded", "AN", 1},
    {"A09", "Carrier Transaction Counter", "N", 5},
    {"A10", "Encryption Method", "N", 1},
    {"A11", "Mailbox Indicator", "A", 1},
    {"B01", "CDA Provider Number", "AN", 9},
    {"B02", "Provider Office Number", "AN", 4},
    {"B03", "Billing Provider Number", "AN", 9},
    {"B04", "Billing Office Number", "AN", 4},
    {"B05", "Referring Provider Number", "AN", 10},
    {"B06", "Referral Reason Code", "N", 2},
    {"B07", "Receiving Provider Number", "AN", 9},
    {"B08", "Receiving Office Number", "AN", 4},
    {"C01", "Primary Policy/Plan Number", "AN", 12},
    {"C02", "Subscriber Identification Number", "AN", 12},
    {"C03", "Relationship Code", "N", 1},
    {"C04", "Patient's Sex", "A", 1},
    {"C05", "Patient's Birthday", "N", 8},
    {"C06", "Patient's Last Name", "AE", 25},
    {"C07", "Patient's First Name", "AE", 15},
    {"C08", "Patient's Middle Initial", "AE", 1},
    {"C09", "Eligibility Exception Code", "N", 1},
    {"C10", "Name of School", "AEN", 25},
    {"C11", "Primary Division/Section Number", "AN", 10},
    {"C12", "Plan Flag", "A", 1},
    {"C13", "Band Number", "N", 3},
    {"C14", "Family Number", "N", 5},
    {"C15", "Missing Teeth", "A", 11},
    {"C16", "Eligibility Date", "N", 8},
    {"C17", "Primary Dependant Code", "N", 2},
    {"C18", "Plan Record Count", "N", 1},
    {"C19", "Plan Record", "AN", 30},
    {"D01", "Subscriber's Birthday", "N", 8},
    {"D02", "Subscriber's Last Name", "AE", 25},
    {"D03", "Subscriber's First Name", "AE", 15},
    {"D04", "Subscriber's Middle Initial", "AE", 1},
    {"D05", "Subscriber's Address Line 1", "AEN", 30},
    {"D06", "Subscriber's Address Line 2", "AEN", 30},
    {"D07", "Subscriber's City", "AEN", 20},
    {"D08", "Subscriber's Province/State Code", "A", 2},
    {"D09", "Subscriber's Postal/ZIP Code", "AN", 9},
    {"D10", "Language of Insured", "A", 1},
    {"D11", "Card Sequence/Version Number", "N", 2},
    {"E01", "Secondary Carrier ID Number", "N", 6},
    {"E02", "Secondary Policy/Plan Number", "AN", 12},
    {"E03", "Secondary Plan Subscriber ID", "AN", 12},
    {"E04", "Secondary Subscriber's Birthday", "N", 8},
    {"E05", "Secondary Division/Section Number", "AN", 10},
    {"E06", "Secondary Relationship Code", "N", 1},
    {"E07", "Secondary Card Sequence/Version Number", "N", 2},
    {"E08", "Secondary Subscriber's Last Name", "AE", 25},
    {"E09", "Secondary Subscriber's First Name", "AE", 15},
    {"E10", "Secondary Subscriber's Middle Initial", "AE", 1},
    {"E11", "Secondary Subscriber's Address Line 1", "AEN", 30},
    {"E12", "Secondary Subscriber's Address Line 2", "AEN", 30},
    {"E13", "Secondary Subscriber's City", "AEN", 20},
    {"E14", "Secondary Subscriber's Province/State Code", "A", 2},
    {"E15", "Secondary Subscriber's Postal/ZIP Code", "AN", 9},
    {"E16", "Secondary Language", "A", 1},
    {"E17", "Secondary Dependant Code", "N", 2},
    {"E18", "Secondary Coverage Flag", "A", 1},
    {"E19", "Secondary Carrier Transaction Counter", "N", 6},
    {"E20", "Secondary Record Count", "N", 1},
    {"F01", "Payee Code", "N", 1},
    {"F02", "Accident Date", "N", 8},
    {"F03", "Predetermination Number", "AN", 14},
    {"F04", "Date of Initial Placement Upper", "N", 8},
    {"F05", "Treatment Required for Orthodontic Purposes", "A", 1},
    {"F06", "Number of Procedures Performed", "N", 1},
    {"F07", "Procedure Line Number", "N", 1},
    {"F08", "Procedure Code", "AN", 5},
    {"F09", "Date of Service", "N", 8},
    {"F10", "International Tooth, Sextant, Quad or Arch", "N", 2},
    {"F11", "Tooth Surface", "A", 5},
    {"F12", "Dentist's Fee Claimed", "D", 6},
    {"F13", "Lab Procedure Fee #1", "D", 6},
    {"F15", "Is this an Initial Placement Upper", "A", 1},
    {"F16", "Procedure Type Codes", "A", 5},
    {"F17", "Remarks Code", "N", 2},
    {"F18", "Is this an Initial Placement Lower", "A", 1},
    {"F19", "Date of Initial Placement Lower", "N", 8},
    {"F20", "Maxillary Prosthesis Material", "N", 1},
    {"F21", "Mandibular Prosthesis Material", "N", 1},
    {"F22", "Extracted Teeth Count", "N", 2},
    {"F23", "Extracted Tooth Number", "N", 2},
    {"F24", "Extraction Date", "N", 8},
    {"F25", "Orthodontic Record Flag", "N", 1},
    {"F26", "First Examination Fee", "D", 6},
    {"F27", "Diagnostic Phase Fee", "D", 6},
    {"F28", "Initial Payment", "D", 6},
    {"F29", "Payment Mode", "N", 1},
    {"F30", "Treatment Duration", "N", 2},
    {"F31", "Number of Anticipated Payments", "N", 2},
    {"F32", "Anticipated Payment Amount", "D", 6},
    {"F33", "Reconciliation Date", "N", 8},
    {"F34", "Lab Procedure Code #1", "AN", 5},
    {"F35", "Lab Procedure Code #2", "AN", 5},
    {"F36", "Lab Procedure Fee #2", "D", 6},
    {"F37", "Estimated Treatment Start Date", "N", 8},
    {"F38", "Current Reconciliation Page Number", "N", 1},
    {"F39", "Diagnostic Code", "AN", 6},
    {"F40", "Institution Code", "AN", 6},
    {"F41", "Original Office Sequence Number", "N", 6},
    {"F42", "Original Transaction Reference Number", "AN", 14},
    {"F43", "Attachment Source", "A", 1},
    {"F44", "Attachment Count", "N", 2},
    {"F45", "Attachment Type", "AN", 3},
    {"F46", "Attachment Length", "N", 7},
    {"F47", "Attachment", "AN", 1},
    {"F48", "Attachment File Date", "N", 8},
    {"F49", "Attachment Number", "N", 2},
    {"G01", "Transaction Reference Number", "AN", 14},
    {"G02", "Eligible Amount for Lab Procedure Code #2", "D", 6},
    {"G03", "Expected Payment Date", "N", 8},
    {"G04", "Total Amount of Service", "D", 7},
    {"G05", "Response Status", "A", 1},
    {"G06", "Number of Error Codes", "N", 2},
    {"G07", "Disposition Message", "AEN", 75},
    {"G08", "Error Code", "N", 3},
    {"G10", "Number of Carrier Issued Procedure Codes", "N", 1},
    {"G11", "Number of Note Lines", "N", 2},
    {"G12", "Eligible Amount", "D", 6},
    {"G13", "Deductible Amount", "D", 5},
    {"G14", "Eligible Percentage", "N", 3},
    {"G15", "Benefit Amount for the Procedure", "D", 6},
    {"G16", "Explanation Note 1", "N", 2},
    {"G17", "Explanation Note 2", "N", 2},
    {"G18", "Reference to Line of Submitted Procedure", "N", 7},
    {"G19", "Additional Procedure Code", "AN", 5},
    {"G20", "Eligible Amount for Additional Procedure", "D", 6},
    {"G21", "Deductible for Additional Procedure", "D", 5},
    {"G22", "Eligible Percentage for Additional Procedure", "N", 3},
    {"G23", "Benefit Amount for Additional Procedure", "D", 6},
    {"G24", "Explanation Note 1 for Additional Procedure", "N", 2},
    {"G25", "Explanation Note 2 for Additional Procedure", "N", 2},
    {"G26", "Note Text", "AEN", 75},
    {"G27", "Language of the Insured", "A", 1},
    {"G28", "Total Benefit Amount", "D", 7},
    {"G29", "Deductible Amount - Unallocated", "D", 6},
    {"G30", "Transaction Validation Code", "AN", 10},
    {"G31", "Display Message Count", "N", 2},
    {"G32", "Display Message", "AEN", 75},
    {"G33", "Payment Adjustment Amount", "D", 7},
    {"G34", "Payment Reference", "AN", 10},
    {"G35", "Payment Date", "N", 8},
    {"G36", "Payment Amount", "D", 7},
    {"G37", "Payment Detail Count", "N", 3},
    {"G38", "Transaction Payment", "D", 7},
    {"G39", "Embedded Transation Length", "N", 4},
    {"G40", "Embedded Transaction", "AEN", 0},
    {"G41", "Message Output Flag", "N", 1},
    {"G42", "Form ID", "N", 2},
    {"G43", "Eligible Amount for Lab Procedure Code #1", "D", 6},
    {"G44", "Eligible Amount for Additional Procedure", "D", 6},
    {"G45", "Note Number", "N", 3},
    {"G46", "Current Predetermination Page Number", "N", 1},
    {"G47", "Last Predetermination Page Number", "N", 1},
    {"G48", "Email Office Number", "AN", 4},
    {"G49", "Email To", "AEN", 60},
    {"G50", "Email From", "AEN", 60},
    {"G51", "Email Subject", "AEN", 60},
    {"G52", "Number of Email Note Lines", "N", 2},
    {"G53", "Email Note Line", "AEN", 75},
    {"G54", "Email Reference Number", "AN", 10},
    {"G55", "Total Payable", "D", 7},
    {"G56", "Deductible Amount for Lab Procedure #1", "D", 5},
    {"G57", "Eligible Percentage for Lab Procedure #1", "N", 3},
    {"G58", "Benefit Amount for Lab Procedure #1", "D", 6},
    {"G59", "Deductible Amount for Lab Procedure #2", "D", 5},
    {"G60", "Eligible Percentage for Lab Procedure #2", "N", 3},
    {"G61", "Benefit Amount for Lab Procedure #2", "D", 6},
    {"G62", "Last Reconciliation Page Number", "N", 1},
    {"P18", "Plan Record 18 blanks", "A", 18},
    {"P22", "Plan Record 22 Blanks", "A", 22},
    {"R01", "For Future Use", "AEN", 6},
    {"", "", "", 0},
};
// Stops the build if an edit leaves this table out of order, adds an empty or unkeyed entry before
// the end, or leaves the last element non-empty.
static_assert(wellFormed(Dictionary), "version 4 dictionary: sorted, 181 entries, empty terminator");
}  // namespace cdanet4

namespace cdanet2 {
// The version 2 table follows the same layout and rules as version 4, but some fields differ. For
// example, A07 is 4 long here against 5 in version 4, and F08 has format N here against AN there.
constexpr CDAnetFieldDef Dictionary[DictionarySize + 1] = {
    {"A01", "Transaction Prefix", "AN", 12},
    {"A02", "Office Sequence Number", "N", 6},
    {"A03", "Format Version Number", "N", 2},
    {"A04", "Transaction Code", "N", 2},
    {"A05", "Carrier Identification Number", "N", 6},
    {"A06", "Software System ID", "%AAN", 3},
    {"A07", "Message Length", "N", 4},
    {"A08", "Email Flag", "AN", 1},
    {"A09", "Carrier Transaction Counter", "N", 5},
    {"A11", "Mailbox Indicator", "N", 1},
    {"B01", "CDA Provider Number", "AN", 9},
    {"B02", "Provider Office Number", "AN", 4},
    {"C01", "Primary Policy/Plan Number", "AN", 8},
    {"C02", "Subscriber Identification Number", "AN", 11},
    {"C03", "Relationship Code", "N", 1},
    {"C04", "Patient's Sex", "A", 1},
    {"C05", "Patient's Birthday", "N", 8},
    {"C06", "Patient's Last Name", "AE", 25},
    {"C07", "Patient's First Name", "AE", 15},
    {"C08", "Patient's Middle Initial", "AE", 1},
    {"C09", "Eligibility Exception Code", "N", 1},
    {"C10", "Name of School", "AEN", 25},
    {"C11", "Primary Division/Section Number", "AN", 10},
    {"D01", "Subscriber's Birthday", "N", 8},
    {"D02", "Subscriber's Last Name", "AE", 25},
    {"D03", "Subscriber's First Name", "AE", 15},
    {"D04", "Subscriber's Middle Initial", "AE", 1},
    {"D05", "Subscriber's Address Line 1", "AEN", 30},
    {"D06", "Subscriber's Address Line 2", "AEN", 30},
    {"D07", "Subscriber's City", "AEN", 20},
    {"D08", "Subscriber's Province Code", "A", 2},
    {"D09", "Subscriber's Postal Code", "AN", 6},
    {"D10", "Subscriber's Language", "A", 1},
    {"E01", "Secondary Carrier ID Number", "N", 6},
    {"E02", "Secondary Policy/Plan Number", "AN", 8},
    {"E03", "Secondary Plan Subscriber ID", "AN", 11},
    {"E04", "Spouse/Significant Other Birthday", "N", 8},
    {"E05", "Secondary Division/Section Number", "AN", 10},
    {"E06", "Secondary Relationship Code", "N", 1},
    {"F01", "Payee Code", "N", 1},
    {"F02", "Accident Date", "N", 8},
    {"F03", "Predetermination Number", "AN", 14},
    {"F04", "Date of Initial Placement", "N", 8},
    {"F05", "Treatment Required for Orthodontic Purposes", "A", 1},
    {"F06", "Number of Procedures Performed", "N", 1},
    {"F07", "Procedure Line Number", "N", 1},
    {"F08", "Procedure Code", "N", 5},
    {"F09", "Date of Service", "N", 8},
    {"F10", "International Tooth", "N", 2},
    {"F11", "Tooth Surface", "A", 5},
    {"F12", "Dentist's Fee Claimed", "D", 6},
    {"F13", "Lab Fee", "D", 6},
    {"F14", "Unit of Time", "D", 4},
    {"F15", "Is this an Initial Placement", "A", 1},
    {"G01", "Transaction Reference Number", "AN", 14},
    {"G02", "Employer Certified Flag", "A", 1},
    {"G03", "Expected Payment Date", "N", 8},
    {"G04", "Total Amount of Service", "D", 7},
    {"G05", "Response Status", "A", 1},
    {"G06", "Number of Error Codes", "N", 2},
    {"G07", "Disposition Message", "AEN", 75},
    {"G08", "Error Code", "N", 3},
    {"G09", "Email Flag", "A", 1},
    {"G10", "Number of Carrier Issued Procedure Codes", "N", 1},
    {"G11", "Number of Note Lines", "N", 2},
    {"G12", "Eligible Amount", "D", 6},
    {"G13", "Deductible Amount", "D", 5},
    {"G14", "Eligible Percentage", "N", 3},
    {"G15", "Benefit Amount for the Procedure", "D", 6},
    {"G16", "Explanation Note 1", "N", 2},
    {"G17", "Explanation Note 2", "N", 2},
    {"G18", "Reference to Line of Submitted Procedure", "N", 7},
    {"G19", "Additional Procedure Code", "N", 5},
    {"G20", "Eligible Amount for Additional Procedure", "D", 6},
    {"G21", "Deductible for Additional Procedure", "D", 5},
    {"G22", "Eligible Percentage for Additional Procedure", "N", 3},
    {"G23", "Benefit Amount for Additional Procedure", "D", 6},
    {"G24", "Explanation Note 1 for Additional Procedure", "N", 2},
    {"G25", "Explanation Note 2 for Additional Procedure", "N", 2},
    {"G26", "Note Text", "A", 75},
    {"G27", "Language of the Insured", "A", 1},
    {"G28", "Total Benefit Amount", "D", 7},
    {"G29", "Deductible Amount - Unallocated", "D", 6},
    {"G30", "Transaction Validation Code", "AN", 10},
    {"", "", "", 0},
};
// Any edit to this table, as to the others, must keep the identifiers in ascending
// case-insensitive order or the build stops here.
static_assert(wellFormed(Dictionary), "version 2 dictionary: sorted, 84 entries, empty terminator");
}  // namespace cdanet2

namespace cdanet3 {
// The version 3 table ends at G08, so lookups of later G fields such as G09 or G30 give null for
// version 3.
constexpr CDAnetFieldDef Dictionary[DictionarySize + 1] = {
    {"A01", "Transaction Prefix", "AN", 12},
    {"A02", "Office Sequence Number", "N", 6},
    {"A03", "Format Version Number", "N", 2},
    {"A04", "Transaction Code", "N", 2},
    {"A05", "Carrier Identification Number", "N", 6},
    {"A06", "Software System ID", "%AAN", 3},
    {"A07", "Message Length", "N", 4},
    {"A08", "Email Flag", "A", 1},
    {"B01", "CDA Provider Number", "AN", 9},
    {"B02", "Provider Office Number", "AN", 4},
    {"B03", "Billing Provider Number", "AN", 9},
    {"B04", "Billing Office Number", "AN", 4},
    {"B05", "Referring Provider Number", "AN", 10},
    {"B06", "Referral Reason Code", "N", 2},
    {"C01", "Primary Policy/Plan Number", "AN", 8},
    {"C02", "Subscriber Identification Number", "AN", 12},
    {"C03", "Relationship Code", "N", 1},
    {"C04", "Patient's Sex", "A", 1},
    {"C05", "Patient's Birthday", "N", 8},
    {"C06", "Patient's Last Name", "AE", 25},
    {"C07", "Patient's First Name", "AE", 15},
    {"C08", "Patient's Middle Initial", "AE", 1},
    {"C09", "Eligibility Exception Code", "N", 1},
    {"C10", "Name of School", "AEN", 25},
    {"C11", "Primary Division/Section Number", "AN", 10},
    {"C12", "Plan Flag", "A", 1},
    {"C13", "Band Number", "N", 3},
    {"C14", "Family Number", "N", 5},
    {"C15", "Missing Teeth", "A", 11},
    {"D01", "Subscriber's Birthday", "N", 8},
    {"D02", "Subscriber's Last Name", "AE", 25},
    {"D03", "Subscriber's First Name", "AE", 15},
    {"D04", "Subscriber's Middle Initial", "AE", 1},
    {"D05", "Subscriber's Address Line 1", "AEN", 30},
    {"D06", "Subscriber's Address Line 2", "AEN", 30},
    {"D07", "Subscriber's City", "AEN", 20},
    {"D08", "Subscriber's Province/State Code", "A", 2},
    {"D09", "Subscriber's Postal/ZIP Code", "AN", 9},
    {"D10", "Language of Insured", "A", 1},
    {"E01", "Secondary Carrier ID Number", "N", 6},
    {"E02", "Secondary Policy/Plan Number", "AN", 8},
    {"E03", "Secondary Plan Subscriber ID", "AN", 12},
    {"E04", "Secondary Subscriber's Birthday", "N", 8},
    {"E05", "Secondary Division/Section Number", "AN", 10},
    {"E06", "Secondary Relationship Code", "N", 1},
    {"F01", "Payee Code", "N", 1},
    {"F02", "Accident Date", "N", 8},
    {"F03", "Predetermination Number", "AN", 14},
    {"F04", "Date of Initial Placement", "N", 8},
    {"F05", "Treatment Required for Orthodontic Purposes", "A", 1},
    {"F06", "Number of Procedures Performed", "N", 1},
    {"F07", "Procedure Line Number", "N", 1},
    {"F08", "Procedure Code", "AN", 5},
    {"F09", "Date of Service", "N", 8},
    {"F10", "International Tooth, Sextant, Quad or Arch", "N", 2},
    {"F11", "Tooth Surface", "A", 5},
    {"F12", "Dentist's Fee Claimed", "D", 6},
    {"F13", "Lab Procedure Fee", "D", 6},
    {"F14", "Unit of Time", "D", 4},
    {"F15", "Initial Placement", "A", 1},
    {"F16", "Procedure Type Codes", "A", 5},
    {"F17", "Tooth Range", "N", 2},
    {"G01", "Transaction Reference Number", "AN", 14},
    {"G02", "Employer Certified Flag", "A", 1},
    {"G03", "Expected Payment Date", "N", 8},
    {"G04", "Total Amount of Service", "D", 7},
    {"G05", "Response Status", "A", 1},
    {"G06", "Number of Error Codes", "N", 2},
    {"G07", "Disposition Message", "AEN", 75},
    {"G08", "Error Code", "N", 3},
    {"", "", "", 0},
};
static_assert(wellFormed(Dictionary), "version 3 dictionary: sorted, 70 entries, empty terminator");
}  // namespace cdanet3

namespace {

// Position of every identifier in a dictionary by key, -1 where there is none.
struct CDictionaryIndex {
  // Has one slot per possible key, each holding an entry position or -1; a short is wide enough
  // for the positions of these tables.
  short position[kKeyCount];
};

// Builds the index at compile time. It is value-initialized first, since a constant expression may
// not read an uninitialized member; every slot is then set to -1 and each entry's slot to its
// position. Example: A07 is version 4's seventh entry, so its slot holds 6.
template <std::size_t N>
constexpr CDictionaryIndex buildIndex(const CDAnetFieldDef (&dict)[N]) {
  CDictionaryIndex index{};
  for (int k = 0; k < kKeyCount; ++k) index.position[k] = -1;
  // Stops before the terminator, so only real entries get slots; wellFormed has already rejected
  // identifiers without a key, so nothing is written under kNoKey.
  for (std::size_t i = 0; i + 1 < N; ++i) index.position[idKey(dict[i].id, idLength(dict[i].id))] = static_cast<short>(i);
  return index;
}

// These indexes are constants with static storage, so the pointer cdanetDictionaryIndex returns
// stays valid for the life of the program.
constexpr CDictionaryIndex kIndex2 = buildIndex(cdanet2::Dictionary);
constexpr CDictionaryIndex kIndex3 = buildIndex(cdanet3::Dictionary);
constexpr CDictionaryIndex kIndex4 = buildIndex(cdanet4::Dictionary);
// Checks that "a01" and "A07" reach the same positions as their uppercase forms in the table, so
// lookups need not uppercase identifiers first.
static_assert(kIndex4.position[idKey("A07", 3)] == 6 && kIndex4.position[idKey("a01", 3)] == 0,
              "the index finds identifiers in either case");

}  // namespace

namespace {

// Matches by address, so only the three tables themselves are indexed. Any other pointer,
// including one into the middle of a table, gets nullptr and falls back to the linear search.
const CDictionaryIndex* indexOf(const CDAnetFieldDef* dictionary) {
  if (dictionary == cdanet4::Dictionary) return &kIndex4;
  if (dictionary == cdanet2::Dictionary) return &kIndex2;
  if (dictionary == cdanet3::Dictionary) return &kIndex3;
  return nullptr;
}

// The entry of an indexed dictionary by key. Every identifier of these dictionaries has a key:
// text without one names no entry.
const CDAnetFieldDef* entryByKey(const CDAnetFieldDef* dictionary, const CDictionaryIndex& index, int key) {
  // Testing kNoKey before indexing keeps unkeyed text from being used as a position. A -1 slot is
  // a key this table has no entry for, such as F14 in version 4.
  if (key == kNoKey || index.position[key] < 0) return nullptr;
  return dictionary + index.position[key];
}

// A linear, case-insensitive scan for tables without an index, stopping at the first entry whose
// identifier is empty. It reads only id[0, length), so id need not be NUL-terminated.
const CDAnetFieldDef* searchEntries(const CDAnetFieldDef* dictionary, const char* id, std::size_t length) {
  for (const CDAnetFieldDef* d = dictionary; d->id[0] != '\0'; ++d) {
    std::size_t i = 0;
    while (i < length && d->id[i] != '\0' && upperAscii(d->id[i]) == upperAscii(id[i])) ++i;
    // A match needs all length characters used up and the entry's identifier ending at the same
    // point. "A0" (length 2) fails against "A01" because d->id[2] is '1'; "A011" stops at i == 3
    // where "A01" ends, short of 4. A length of 0 matches nothing, since each scanned entry has an
    // identifier.
    if (i == length && d->id[i] == '\0') return d;
  }
  return nullptr;
}

}  // namespace

// A null dictionary gives null. One of the three built-in tables is looked up through its index,
// and any other table is scanned and must end with the empty terminator.
const CDAnetFieldDef* cdanetFindFieldDef(const CDAnetFieldDef* dictionary, const char* id, std::size_t length) {
  if (dictionary == nullptr) return nullptr;
  if (const CDictionaryIndex* index = indexOf(dictionary)) return entryByKey(dictionary, *index, idKey(id, length));
  return searchEntries(dictionary, id, length);
}

// The same lookup for a CDAnetFieldId; the indexed path uses the key the id supplies instead of
// computing one from its text.
const CDAnetFieldDef* cdanetFindFieldDef(const CDAnetFieldDef* dictionary, const CDAnetFieldId& id) {
  if (dictionary == nullptr) return nullptr;
  if (const CDictionaryIndex* index = indexOf(dictionary)) return entryByKey(dictionary, *index, id.key());
  return searchEntries(dictionary, id.data(), id.size());
}

// Exposes the raw key-to-position slots (kKeyCount shorts, -1 where absent) of a built-in table. A
// null or any other dictionary gives null, so callers must check before reading.
const short* cdanetDictionaryIndex(const CDAnetFieldDef* dictionary) {
  const CDictionaryIndex* index = indexOf(dictionary);
  return index != nullptr ? index->position : nullptr;
}

// Counts pointers before the first null, and a null list counts 0. The list must end with a null
// pointer or the loop runs past it.
std::size_t cdanetCodeListSize(CDAnetCodeList list) {
  std::size_t n = 0;
  while (list != nullptr && list[n] != nullptr) ++n;
  return n;
}

// Any version other than 2, 3 or 4 gives null, which cdanetFindFieldDef turns into a null result
// for every identifier.
const CDAnetFieldDef* cdanetDictionary(int version) {
  switch (version) {
    case 2: return cdanet2::Dictionary;
    case 3: return cdanet3::Dictionary;
    case 4: return cdanet4::Dictionary;
    default: return nullptr;
  }
}

// Counts the entries without the terminator, so dictionary[size] is the empty entry. An unknown
// version gives 0, matching the null from cdanetDictionary, so a loop over the entries does
// nothing.
std::size_t cdanetDictionarySize(int version) {
  switch (version) {
    case 2: return cdanet2::DictionarySize;
    case 3: return cdanet3::DictionarySize;
    case 4: return cdanet4::DictionarySize;
    default: return 0;
  }
}
